// The lantern keeper: a figure on the hill built as a clip by script. The
// clip resource holds keyed channels; channel controllers copy them into the
// parts (a robe, a head, two arms, a lantern on a stick and its light); a
// command channel calls back twice a swing. The resource is registered as
// "clip_demo_figure" in g_clip_resource_defs, so anything that plays clips
// by name can play it: the game's scene shows it with
// SceneObject.play_clip("clip_demo_figure", true).

// The handler that the clip's commands run on (their `this`): it counts the
// swings, and the game may set `on_swing` to hear them.
::clip_demo_swings <- { count = 0, on_swing = null };

// Channels: 0, 1 head position; 2 lantern turn; 3 front arm turn; 4 back arm
// turn; 5, 6, 7 light colour; 8 light alpha; 9 the swing command. Five key
// frames over 1.6 seconds: the lantern swings out and back twice.
local res = ::ClipResource();
res.set_duration_in_milliseconds(1600);
res.init_channels(5, 10, 6);
res.set_float_channel_data(0, -1, [0.0]);
res.set_float_channel_data(1, 0, [-31.0, -33.0, -31.0, -33.0, -31.0]);
res.set_float_channel_data(2, 1, [0.035, -0.035, 0.035, -0.035, 0.035]);
res.set_float_channel_data(3, 2, [0.02, -0.03, 0.02, -0.03, 0.02]);
res.set_float_channel_data(4, 3, [-0.02, 0.02, -0.02, 0.02, -0.02]);
res.set_float_channel_data(5, -1, [1.0]);
res.set_float_channel_data(6, -1, [0.8]);
res.set_float_channel_data(7, -1, [0.4]);
res.set_float_channel_data(8, 4, [0.45, 0.7, 0.45, 0.7, 0.45]);
res.set_int_channel_data(9, 5, [-1, 0, -1, 0, -1]);
res.set_sprite_names(["keeper_body", "keeper_head", "keeper_arm", "lantern", "glow"]);
res.set_commands([function() {
    count++;
    if (on_swing != null) on_swing(count);
}]);

// Builds a playable figure from the resource. The clip's origin is the
// middle of the robe.
res.set_instantiator(function(resource) {
    local clip = ::Clip();
    clip.init(resource);
    clip.set_looping(true);
    clip.set_command_handler(::clip_demo_swings);
    local part = function(name, sprite, x, y, z) {
        local o = ::ClipObject();
        o.set_name(name);
        o.set_sprite(sprite);
        o.set_position(x, y);
        o.set_z_order(z);
        clip.add_child(o);
        return o;
    };
    local light = part("light", "glow", 31, 8, -1);
    light.set_scale(1.6, 1.6);
    local back_arm = part("back_arm", "keeper_arm", -10, -14, 0);
    local body = part("body", "keeper_body", 0, 0, 1);
    local head = part("head", "keeper_head", 0, -31, 2);
    local lantern = part("lantern", "lantern", 9, 6, 3);
    local front_arm = part("front_arm", "keeper_arm", 9, -14, 4);
    clip.add_controller(::ClipTransformChannelController(clip, head, 0, -1, -1));
    clip.add_controller(::ClipTransformChannelController(clip, lantern, -1, 2, -1));
    clip.add_controller(::ClipTransformChannelController(clip, front_arm, -1, 3, -1));
    clip.add_controller(::ClipTransformChannelController(clip, back_arm, -1, 4, -1));
    clip.add_controller(::ClipColorChannelController(clip, light, 5, 8));
    clip.add_controller(::ClipCommandsChannelController(clip, body, 9));
    return clip;
});
res.finish();
g_clip_resource_defs["clip_demo_figure"] <- { _clip_resource = res };

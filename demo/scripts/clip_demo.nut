// A clip built by script: a little figure made of parts (a body, a head and
// two arms cut from the demo's sprite sheet) that walks in place. The clip
// resource holds the keyed channels; controllers copy them into the parts;
// a command on the middle frames counts the steps. The resource is defined
// as "clip_demo_figure" in g_clip_resource_defs, so anything that plays
// clips by name (scene objects) can play it too.
//
// System.run_script("scripts/clip_demo.nut") returns a player of one figure;
// call its update(step) and render() from the game's callbacks.

g_sprite_defs["clip_demo_body"] <- { texture = "sheet", frame = 0, pivot = "center" };
g_sprite_defs["clip_demo_limb"] <- { texture = "sheet", frame = 1, pivot = "center" };

::clip_demo_steps <- { count = 0 };

// Channels: 0, 1 head position; 2 left arm turn; 3 right arm turn;
// 4, 5, 6 body colour; 7 the step command.
local res = ::ClipResource();
res.set_duration_in_milliseconds(800);
res.init_channels(5, 8, 8);
res.set_float_channel_data(0, -1, [0.0]);
res.set_float_channel_data(1, 1, [-40.0, -46.0, -40.0, -46.0, -40.0]);
res.set_float_channel_data(2, 2, [0.08, -0.08, 0.08, -0.08, 0.08]);
res.set_float_channel_data(3, 3, [-0.08, 0.08, -0.08, 0.08, -0.08]);
res.set_float_channel_data(4, 4, [1.0, 0.7, 1.0, 0.7, 1.0]);
res.set_float_channel_data(5, 5, [1.0, 0.9, 1.0, 0.9, 1.0]);
res.set_float_channel_data(6, -1, [1.0]);
res.set_int_channel_data(7, 7, [-1, 0, -1, 0, -1]);
res.set_sprite_names(["clip_demo_body", "clip_demo_limb"]);
res.set_commands([function() {
    count++;
    if (count % 4 == 0) print("the clip figures took " + count + " steps");
}]);

// Builds a playable figure from the resource.
res.set_instantiator(function(resource) {
    local clip = ::Clip();
    clip.init(resource);
    clip.set_looping(true);
    clip.set_command_handler(::clip_demo_steps);
    local part = function(name, sprite, x, y, z) {
        local o = ::ClipObject();
        o.set_name(name);
        o.set_sprite(sprite);
        o.set_position(x, y);
        o.set_z_order(z);
        clip.add_child(o);
        return o;
    };
    local body = part("body", "clip_demo_body", 0, 0, 0);
    local head = part("head", "clip_demo_body", 0, -40, 1);
    head.set_scale(0.6, 0.6);
    local left = part("left", "clip_demo_limb", -18, -10, -1);
    local right = part("right", "clip_demo_limb", 18, -10, -1);
    clip.add_controller(::ClipTransformChannelController(clip, head, 0, -1, -1));
    clip.add_controller(::ClipTransformChannelController(clip, left, -1, 2, -1));
    clip.add_controller(::ClipTransformChannelController(clip, right, -1, 3, -1));
    clip.add_controller(::ClipColorChannelController(clip, body, 4, -1));
    clip.add_controller(::ClipCommandsChannelController(clip, body, 7));
    return clip;
});
res.finish();
g_clip_resource_defs["clip_demo_figure"] <- { _clip_resource = res };

class ClipDemo {
    view = null;
    clip = null;

    constructor(resource) {
        local size = ::System.get_screen_size();
        view = ::View2d();
        view.set_viewport_size(size[0], size[1]);
        view.set_canvas_size(size[0], size[1]);
        clip = resource.get_instantiator().call(::getroottable(), resource);
        clip.set_position(size[0] * 0.5, size[1] * 0.6);
        clip.set_scale(2.0, 2.0);
    }

    function update(step) { clip.advance_in_time((step * CLIP_TICKS_PER_SECOND).tointeger()); }
    function render() { clip.render_to_view(view); }
}

return ClipDemo(res);

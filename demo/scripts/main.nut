// The demo game: one application object whose callbacks the engine calls.
//
// A small catching game on a scene: arrows or WASD (or a mouse click) move
// the player; blinking stars wander by move tweens, and a star the player
// touches fades away in a burst of sparks and scores; the score is text on the scene.
// Q / E shift the clear colour's hue, the mouse wheel changes its
// brightness, F1 / F2 / F3 switch windowed / fullscreen / borderless,
// Space picks a random colour (with a blip), a click clicks from its side of
// the window, M stops or restarts the music, - and = set its volume, Escape
// quits. The demo quits by itself after demo::run_seconds (boot.config) or $TESSAVEL_DEMO_SECONDS when set.
//
// Two players: with network::mode 1 the demo hosts on network::port, with 2
// it joins network::host there (demo/net-host and demo/net-join hold the two
// set-ups, with their own node ids and save folders). Each side sends its
// colour a few times a second; hold Tab to see the other player's colour.
//
// On the screen, all scene objects: the backdrop picture, a row of walkers
// (an animated sprite of the sheet's two frames) marching by move tweens,
// the stars and the player, and text in a bitmap font with colour codes and
// word wrap; and in the top-right corner a panel of widgets
// (scripts/hud.nut): buttons for a random colour, brighter and darker,
// driven by the mouse; H hides and shows the panel.

::System.run_script("scripts/hud.nut");

// The demo's pictures, loaded through texture definitions (files under data/).
g_texture_defs["backdrop"] <- { file = "pictures/backdrop.jpg", mipmaps = false, clampuv = true };
// Two 16 x 16 frames on a transparent background, split by a magenta column
// that the frame scan cuts along and the mask colour makes transparent.
g_texture_defs["sheet"] <- { file = "pictures/sheet.png", mipmaps = false, mask_color = true,
                             extract_frames = true, filtering = "nearest" };
// The font's page: fonts/demo.fnt uses the texture named fonts/demo.png.
g_texture_defs["fonts/demo.png"] <- { mipmaps = false, filtering = "nearest" };
g_font_defs["demo"] <- { file = "fonts/demo.fnt" };

g_sprite_defs["backdrop"] <- { texture = "backdrop", pivot = "center" };
// The walkers stand on the bottom middle of the sheet's extracted frames.
g_sprite_defs["walker_0"] <- { texture = "sheet", frame = 0, pivot = "bottom" };
g_sprite_defs["walker_1"] <- { texture = "sheet", frame = 1, pivot = "bottom" };
g_sprite_defs["walker"] <- { frames = ["walker_0", "walker_1"], duration = 0.4, loop = true };
g_sprite_defs["walker_slow"] <- { frames = [["walker_0", 0.5], ["walker_1", 0.2, 0.6]], loop = true };

// The canvas the demo draws on, letterboxed into the window.
const CANVAS_W = 640;
const CANVAS_H = 360;
const STAR_COUNT = 10;

// The stars blink between the sheet's two frames.
g_sprite_defs["sheet0"] <- { texture = "sheet", frame = 0, pivot = "center" };
g_sprite_defs["sheet1"] <- { texture = "sheet", frame = 1, pivot = "center" };
g_sprite_defs["blink"] <- { frames = [["sheet0", 0.2], ["sheet1", 0.2]] };

// Sparks: one burst of small white squares, thrown out, pulled down and
// fading from yellow to red.
g_sprite_defs["spark"] <- { texture = "_white_", pivot = "center" };
g_emitter_defs["sparks"] <- {
    pulse_count = 1, pulse_particle_count = [14, 20],
    area = { type = "box", size = [6, 6] },
    particle = { sprite = "spark", direction = [0, 360], speed = [60, 160], gravity = 220,
                 duration = [0.4, 0.8], angle = [0, 360], rotation_speed = 360,
                 alpha_run = [1, 0], color_run = [[1, 1, 0.6], [1, 0.3, 0]], scale_run = [[4, 4], [1, 1]] }
};

function random_between(a, b) { return a + ::System.get_random_float() * (b - a); }

// A star wanders from point to point; caught, it fades out and comes back
// somewhere else.
class Star extends SceneObject {
    game = null;
    caught = false;
    constructor(g) {
        base.constructor();
        game = g;
        set_sprite("blink");
        set_looping(true);
        play_random();
        set_scale(1.5, 1.5);
        set_layer(1);
        add_collision_circle([0, 0], 10);
        set_collision_bits(0, 1);
        rotate(random_between(-90, 90));
        set_position(random_between(30, CANVAS_W - 30), random_between(70, CANVAS_H - 30));
        wander();
    }
    function wander() {
        move_to([random_between(30, CANVAS_W - 30), random_between(70, CANVAS_H - 30)], random_between(40, 120));
    }
    function on_move_end() { if (!caught) wander(); }
    function on_collision(other) {
        if (caught) return;
        caught = true;
        stop_move();
        fade_alpha_to(0, 0.4);
        game.star_caught(this);
    }
    function on_fade_alpha_end() {
        if (!caught) return;
        caught = false;
        set_position(random_between(30, CANVAS_W - 30), random_between(70, CANVAS_H - 30));
        fade_alpha_to(1, 0.6);
        wander();
    }
}

// The player keeps to its area: leaving it puts it back on the edge.
class Player extends SceneObject {
    function on_out_of_area() {
        local p = get_position();
        stop_move();
        set_position(p[0] < 16 ? 16 : (p[0] > CANVAS_W - 16 ? CANVAS_W - 16 : p[0]),
                     p[1] < 16 ? 16 : (p[1] > CANVAS_H - 16 ? CANVAS_H - 16 : p[1]));
    }
}

// A walker marches to the right edge by a move tween and starts again on
// the left.
class Walker extends SceneObject {
    speed = 0;
    function march() {
        local p = get_position();
        if (p[0] >= CANVAS_W + 32) set_position(-32, p[1]);
        move_to(CANVAS_W + 32, get_position()[1], speed);
    }
    function on_move_end() { march(); }
}

// Sound effects, and music in category 1.
g_sound_defs.click <- { files = ["sounds/click.wav"], mingap = 0.05 };
g_sound_defs.blip <- { files = ["sounds/blip.wav"], pitch_variation = 20, category = 0 };
g_sound_defs.music <- { files = ["sounds/music.ogg"], streaming = true, category = 1 };
const MUSIC_CATEGORY = 1;

class DemoApp {
    frames = 0;
    elapsed = 0.0;
    run_seconds = 0.0;
    hue = 0.0;
    brightness = 0.6;
    started_ms = 0;
    peer = null;
    peer_hue = 0.0;
    peer_brightness = 0.0;
    last_sent_ms = 0;
    view = null;
    hud = null;
    scene = null;
    player = null;
    objects = null;
    score = 0;
    score_text = null;
    fps_text = null;
    clip_demo = null;

    function preinit() {
        print(DEMO_NAME + ": preinit");
    }

    function preinit_render() {
        ::System.set_clear_screen(true);
        ::System.set_clear_color(0.1, 0.1, 0.1, 1.0);
    }

    function init() {
        started_ms = ::System.get_system_milliseconds();
        run_seconds = ::System.get_cvar_float("demo::run_seconds");
        local env = ::getenv("TESSAVEL_DEMO_SECONDS");
        if (env != null && env != "") run_seconds = env.tofloat();
        local size = ::System.get_screen_size();
        print(format("%s: init, screen %dx%d, %s", DEMO_NAME, size[0], size[1],
                     run_seconds > 0 ? "quitting after " + run_seconds + " s" : "running until closed"));
        local launches = ::System.get_cvar_integer("demo::launches") + 1;
        ::System.set_cvar("demo::launches", launches);
        print("launch number " + launches + " (kept in game_config.txt)");
        foreach (name in ["backdrop", "sheet"]) ::System.cache_resource("texture", name);
        ::System.set_text_color(1, [255, 210, 80, 255]);
        ::System.set_text_color(2, [120, 220, 255, 255]);
        view = ::View2d();
        view.set_viewport_size(CANVAS_W, CANVAS_H);
        view.set_canvas_size(CANVAS_W, CANVAS_H);
        view.fit_viewport_to_screen();
        start_game();
        hud = ::DemoHud(this);
        clip_demo = ::System.run_script("scripts/clip_demo.nut");
        // A second walking figure, played by a scene object from the clip's name.
        local figure = SceneObject();
        figure.play_clip("clip_demo_figure", true);
        figure.set_position(CANVAS_W - 90, 110);
        figure.set_layer(1);
        figure.set_scene(scene);
        objects.append(figure);
        start_network();
        ::System.set_music_sound_category(MUSIC_CATEGORY);
        start_music();
    }

    // --- the game ------------------------------------------------------------------

    function start_game() {
        scene = Scene();
        scene.set_view(view);
        objects = [];

        local back = SceneObject();
        back.set_sprite("backdrop");
        back.set_position(CANVAS_W * 0.5, CANVAS_H * 0.5);
        back.set_scale(6, 6);
        back.set_color(1, 1, 1, 0.6);
        back.set_layer(-16);
        back.set_scene(scene);
        objects.append(back);

        for (local i = 0; i < 8; i += 1) {
            local w = Walker();
            w.set_sprite(i % 2 == 0 ? "walker" : "walker_slow");
            w.play_random();
            w.set_scale(2, 2);
            w.set_position(i * 80 - 32, 250 + (i % 3) * 30);
            w.set_layer(-1);
            w.set_scene(scene);
            w.speed = 40 + i * 15;
            w.march();
            objects.append(w);
        }
        // Walkers further down are drawn later.
        scene.sort_layer(-1);

        player = Player();
        player.set_texture("sheet");
        player.set_frame(0);
        player.set_scale(2.5, 2.5);
        player.set_position(CANVAS_W / 2, CANVAS_H / 2);
        player.add_collision_circle([8, 8], 16);
        player.set_collision_bits(1, 0);
        player.set_area([16, 16], [CANVAS_W - 16, CANVAS_H - 16]);
        player.set_layer(2);
        player.set_scene(scene);
        // The player arrives in a burst of sparks.
        sparks_at(CANVAS_W / 2, CANVAS_H / 2);

        for (local i = 0; i < STAR_COUNT; ++i) {
            local star = Star(this);
            star.set_scene(scene);
            objects.append(star);
        }

        local intro = SceneObject();
        intro.set_font("demo");
        intro.set_text("^1Catch the stars!^0 ^2Arrows^0 or a ^2click^0 move you, "
                       + "^2Q^0 / ^2E^0 the colour, the ^2wheel^0 its brightness.");
        intro.set_text_width(CANVAS_W * 0.6);
        intro.set_position(20, 20);
        intro.set_layer(16);
        intro.set_scene(scene);
        objects.append(intro);

        score_text = SceneObject();
        score_text.set_font("demo");
        score_text.set_font_scale(1.5);
        score_text.set_text_align("r");
        score_text.set_position(CANVAS_W - 20, CANVAS_H - 34);
        score_text.set_color(1, 0.85, 0.3, 1);
        score_text.set_layer(16);
        score_text.set_scene(scene);
        fps_text = SceneObject();
        fps_text.set_font("demo");
        fps_text.set_font_scale(0.8);
        fps_text.set_position(20, CANVAS_H - 30);
        fps_text.set_layer(16);
        fps_text.set_scene(scene);
        show_score();
    }

    function show_score() { score_text.set_text("Score " + score); }

    // A burst of sparks at a canvas point. The sparks object belongs to the
    // scene until its last particle is gone, then it destroys itself.
    function sparks_at(x, y) {
        local sparks = SceneObject();
        sparks.set_emitter("sparks");
        sparks.set_position(x, y);
        sparks.set_layer(2);
        sparks.set_auto_destroy(true);
        sparks.set_scene(scene);
        sparks.set_owner(scene);
    }

    function star_caught(star) {
        local p = star.get_position();
        sparks_at(p[0], p[1]);
        ++score;
        show_score();
        play_effect("blip", 0.0);
        print("caught a star, score " + score);
    }

    function move_player(step) {
        local dx = 0, dy = 0;
        if (::System.is_key_down(KEY_RIGHT) || ::System.is_key_down(KEY_D)) dx += 1;
        if (::System.is_key_down(KEY_LEFT) || ::System.is_key_down(KEY_A)) dx -= 1;
        if (::System.is_key_down(KEY_DOWN) || ::System.is_key_down(KEY_S)) dy += 1;
        if (::System.is_key_down(KEY_UP) || ::System.is_key_down(KEY_W)) dy -= 1;
        if (dx == 0 && dy == 0) return;
        player.stop_move();
        local p = player.get_position();
        player.set_position(p[0] + dx * 240 * step, p[1] + dy * 240 * step);
    }

    // --- sound -------------------------------------------------------------------

    function start_music() {
        local music = ::SoundChannel();
        music.set_sound("music");
        music.set_looping(1);  // keeps playing with no owner: it is music
        music.play();
    }

    function play_effect(name, pan) {
        local ch = ::SoundChannel();
        ch.set_sound(name);
        ch.play();
        ch.set_panning(pan);  // applies once playing
    }

    function change_music_volume(delta) {
        local v = ::System.get_sound_category_volume(MUSIC_CATEGORY) + delta;
        ::System.set_sound_category_volume(MUSIC_CATEGORY, v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v));
        print(format("music volume %.2f", ::System.get_sound_category_volume(MUSIC_CATEGORY)));
    }

    // --- two players ---------------------------------------------------------

    function start_network() {
        local mode = ::System.get_cvar_integer("network::mode");
        if (mode == 0) return;
        ::Network.init_default_handler();
        local port = ::System.get_cvar_integer("network::port");
        if (mode == 1) {
            print("hosting on port " + port + ": " + (::Network.listen(port) ? "listening" : "failed"));
        } else {
            local host = ::System.get_cvar("network::host");
            print("joining " + host + ":" + port + ": " + (::Network.connect(host, port, DEMO_PROTOCOL) ? "connected" : "failed"));
        }
    }

    function send_colour() {
        if (peer == null) return;
        local now = ::System.get_system_milliseconds();
        if (now - last_sent_ms < 100) return;
        last_sent_ms = now;
        if (!::Network.create_oneshot_message(peer, ::Network.type_from_string("PLYR"))) return;
        ::Network.write_int32(peer, (hue * 1000000).tointeger());
        ::Network.write_uint8(peer, (brightness * 255).tointeger());
        ::Network.send_message(peer);
    }

    function handle_connect(node) {
        if (peer != null) return 4;  // two players at most
        if (::Network.get_connection_version(node) != DEMO_PROTOCOL) return 5;
        peer = node;
        print("player " + node + " is here");
        return 0;
    }

    function handle_connect_failure() { print("could not join the host"); }

    function handle_disconnect(node) {
        if (node == peer) peer = null;
        print("player " + node + " left");
    }

    function handle_message(node) {
        if (::Network.get_read_type(node) != ::Network.type_from_string("PLYR")) return;
        peer_hue = ::Network.read_int32(node) / 1000000.0;
        peer_brightness = ::Network.read_uint8(node) / 255.0;
    }

    function update(step) {
        frames += 1;
        elapsed += step;
        // Polling: held keys move the hue every frame.
        move_player(step);
        if (::System.is_key_down(KEY_E)) hue += step * 0.5;
        if (::System.is_key_down(KEY_Q)) hue -= step * 0.5;
        if (::System.was_key_pressed(KEY_SPACE)) pick_random_colour();
        if (hud != null) hud.update(step);
        send_colour();
        if (scene != null) {
            scene.update(step);
            if (frames % 30 == 0)
                fps_text.set_text(format("%.1f fps, %d triangles", ::System.get_fps(),
                                         ::System.get_rendered_triangle_count()));
        }
        clip_demo.update(step);
        if (frames % 120 == 0)
            print(format("frame %d, %.1f s, %.1f fps, %d triangles", frames, elapsed, ::System.get_fps(),
                         ::System.get_rendered_triangle_count()));
        if (run_seconds > 0 && (::System.get_system_milliseconds() - started_ms) >= run_seconds * 1000) {
            print(DEMO_NAME + ": time is up");
            ::System.request_quit();
        }
    }

    function render() {
        local showing_peer = peer != null && ::System.is_key_down(KEY_TAB);
        local shown = showing_peer ? peer_hue : hue;
        local light = showing_peer ? peer_brightness : brightness;
        local h = shown - floor(shown);
        local r = fabs(h * 6.0 - 3.0) - 1.0;
        local g = 2.0 - fabs(h * 6.0 - 2.0);
        local b = 2.0 - fabs(h * 6.0 - 4.0);
        ::System.set_clear_color(clamp01(r) * light, clamp01(g) * light, clamp01(b) * light, 1.0);
        if (scene != null) scene.render_2d();
        clip_demo.render();
        if (hud != null) hud.render();
    }

    function pick_random_colour() {
        hue = ::System.get_random_float();
        play_effect("blip", 0.0);
    }

    function change_brightness(delta) {
        brightness += delta;
        if (brightness > 1.0) brightness = 1.0;
        if (brightness < 0.05) brightness = 0.05;
    }

    function clamp01(x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

    function key_down(code) {
        print("key_down " + code);
        // Clicks on the widget panel stop there.
        if (hud != null && hud.key_down(code)) return;
        switch (code) {
            case KEY_ESC: ::System.request_quit(); break;
            case KEY_F1: set_window_mode(WINDOWED); break;
            case KEY_F2: set_window_mode(FULLSCREEN); break;
            case KEY_F3: set_window_mode(BORDERLESS); break;
            case MOUSE_WHEEL_UP: brightness = brightness < 0.95 ? brightness + 0.05 : 1.0; break;
            case MOUSE_WHEEL_DOWN: brightness = brightness > 0.1 ? brightness - 0.05 : 0.05; break;
            case MOUSE_LEFT:
                local p = ::System.get_mouse_position();
                print(format("click at %d, %d", p[0], p[1]));
                local w = ::System.get_screen_size()[0];
                play_effect("click", w > 0 ? p[0] * 2.0 / w - 1.0 : 0.0);
                if (player != null) {
                    local c = view.screen_to_canvas(p);
                    player.move_to(c, 300);
                    sparks_at(c[0], c[1]);
                }
                break;
            case KEY_H: if (hud != null) hud.toggle(); break;
            case KEY_M:
                if (::System.is_music_playing()) ::System.stop_music();
                else start_music();
                break;
            case KEY_MINUS: change_music_volume(-0.1); break;
            case KEY_EQUALS: change_music_volume(0.1); break;
        }
    }

    function key_up(code) {
        print("key_up " + code);
        if (hud != null) hud.key_up(code);
    }

    function set_window_mode(mode) {
        print("window mode " + mode);
        ::System.set_cvar("system::window_mode", mode);
        ::System.change_video_mode();
    }

    function screen_resolution_changed() {
        local size = ::System.get_screen_size();
        print(format("screen_resolution_changed: %dx%d", size[0], size[1]));
        if (view != null) view.fit_viewport_to_screen();
        if (hud != null) hud.build();
    }

    function application_will_terminate() {
        print("application_will_terminate after " + frames + " frames");
    }
}

return DemoApp();

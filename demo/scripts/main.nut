// Star Catcher, the demo game: one application object whose callbacks the
// engine calls.
//
// Stars fall through the night sky; the player, a mint sprout, catches them
// and dodges the meteors that cross it. A round lasts demo::round_seconds
// (boot.config) or until three meteors hit; the best score is kept in
// game_config.txt.
//
// Arrows or WASD move the player, and so does holding the left mouse button
// (it moves toward the pointer). Enter, Space or a click starts a round from
// the title and the end screen; P pauses, M turns the music off and on, - and
// = set its volume, H hides the buttons, F1 / F2 / F3 switch windowed /
// fullscreen / borderless, Escape quits.
//
// Unattended runs: with TESSAVEL_DEMO_SECONDS set (tools/run-demo without a
// display does that) the game plays itself and quits after that many
// seconds of play; TESSAVEL_DEMO_AUTOPLAY=1 (or demo::autoplay) only plays
// itself, and TESSAVEL_DEMO_ROUND shortens the rounds.
//
// What it shows of the engine: textures (a JPEG backdrop, a PNG atlas cut
// into frames, a sheet cut along magenta lines), animated sprites, text in
// three bitmap fonts with colour codes, two scenes (the world, which shakes,
// and the bar and messages in front of it) with move, rotate and fade
// tweens, collisions, area and animation events, particle emitters, a clip
// played by a scene object, widgets with pointer capture (scripts/hud.nut),
// sound effects and streamed music in their own volume categories,
// configuration variables, and two players over the network (scripts/net.nut).

::System.run_script("scripts/resources.nut");
::System.run_script("scripts/actors.nut");
::System.run_script("scripts/clip_demo.nut");
::System.run_script("scripts/hud.nut");
::System.run_script("scripts/net.nut");

const READY_SECONDS = 1.3;
const GO_SECONDS = 0.6;
const HEARTS = 3;
const PLAYER_SPEED = 330;
const AUTOPLAY_SPEED = 300;
const MOUSE_SPEED = 460;

// Reads a number from the environment, or returns `otherwise`.
function env_number(name, otherwise) {
    local text = ::getenv(name);
    return text != null && text != "" ? text.tofloat() : otherwise;
}

class StarCatcher {
    // Settings.
    round_seconds = 60.0;
    autoplay = false;
    run_seconds = 0.0;
    // The round.
    state = "title";
    state_time = 0.0;
    paused = false;
    music_on = true;
    round = 0;
    score = 0;
    best = 0;
    hearts = HEARTS;
    time_left = 0.0;
    last_whole_second = -1;
    pace = 1.0;
    star_timer = 0.0;
    meteor_timer = 0.0;
    shake = 0.0;
    steering_by_mouse = false;
    elapsed = 0.0;
    frames = 0;
    // Scenes: the world (stars, player, ...) and, in front of it, the bar
    // and the messages, under a view of their own that does not shake.
    world_view = null;
    front_view = null;
    world = null;
    front = null;
    player = null;
    you_label = null;
    actors = null;
    decor = null;
    // The bar.
    heart_icons = null;
    info_text = null;
    timer_text = null;
    score_text = null;
    bar_shown = null;
    // Title, count-down, pause and end screens.
    title_texts = null;
    center_text = null;
    end_panel = null;
    end_texts = null;
    hud = null;
    net = null;

    function preinit() {
        print(DEMO_NAME + ": preinit");
    }

    function preinit_render() {
        ::System.set_clear_screen(true);
        ::System.set_clear_color(0.027, 0.04, 0.11, 1.0);
    }

    function init() {
        round_seconds = env_number("TESSAVEL_DEMO_ROUND", ::System.get_cvar_float("demo::round_seconds"));
        if (round_seconds <= 0) round_seconds = 60.0;
        run_seconds = env_number("TESSAVEL_DEMO_SECONDS", ::System.get_cvar_float("demo::run_seconds"));
        autoplay = ::getenv("TESSAVEL_DEMO_SECONDS") != null || env_number("TESSAVEL_DEMO_AUTOPLAY", 0) != 0
                   || ::System.get_cvar_integer("demo::autoplay") != 0;
        best = ::System.get_cvar_integer("demo::best_score");
        // An unset variable reads as 0: the music is on unless turned off.
        music_on = ::System.get_cvar("demo::music") != "0";
        local launches = ::System.get_cvar_integer("demo::launches") + 1;
        ::System.set_cvar("demo::launches", launches);
        local size = ::System.get_screen_size();
        print(format("%s: init, screen %dx%d, rounds of %g s%s%s, launch %d (kept in game_config.txt)", DEMO_NAME,
                     size[0], size[1], round_seconds, autoplay ? ", playing itself" : "",
                     run_seconds > 0 ? ", quitting after " + run_seconds + " s" : "", launches));

        foreach (name in ["backdrop", "sprites", "sheet"]) ::System.cache_resource("texture", name);
        ::System.set_text_color(TEXT_GOLD, [255, 209, 102, 255]);
        ::System.set_text_color(TEXT_ICE, [143, 240, 255, 255]);
        ::System.set_text_color(TEXT_EMBER, [255, 122, 84, 255]);
        ::System.set_text_color(TEXT_MINT, [94, 242, 194, 255]);

        world_view = make_view();
        front_view = make_view();
        world = ::Scene();
        world.set_view(world_view);
        front = ::Scene();
        front.set_view(front_view);
        actors = [];
        net = ::NetLink(this);
        net.show_ghost(world);
        build_world();
        build_bar();
        build_screens();
        hud = ::DemoHud(this);
        ::System.set_music_sound_category(MUSIC_CATEGORY);
        if (music_on) start_music();
        show_title();
    }

    function make_view() {
        local view = ::View2d();
        view.set_viewport_size(CANVAS_W, CANVAS_H);
        view.set_canvas_size(CANVAS_W, CANVAS_H);
        view.fit_viewport_to_screen();
        return view;
    }

    // --- building the screen -------------------------------------------------

    function build_world() {
        decor = [];
        local back = ::SceneObject();
        back.set_sprite("backdrop");
        back.set_layer(-16);
        back.set_scene(world);
        decor.append(back);
        for (local i = 0; i < 10; ++i) decor.append(::Twinkle(world));
        // Hedgehogs on the hill, between the keeper and the buttons.
        foreach (i, pace in [38, 55, 30]) decor.append(::Walker(world, 200 + i * 170, GROUND_Y + 46, 150, 640, pace));
        // The lantern keeper: a clip played by a scene object.
        local keeper = ::SceneObject();
        keeper.play_clip("clip_demo_figure", true);
        keeper.set_position(64, GROUND_Y + 18);
        keeper.set_layer(-3);
        keeper.set_scene(world);
        decor.append(keeper);
        ::clip_demo_swings.on_swing = function(count) {
            // Every other swing the lantern lets a few sparks go.
            if (count % 2 == 0) ::burst(world, "lantern_sparks", 98, GROUND_Y + 26, -2);
        }.bindenv(this);

        player = ::Player(world);
        you_label = make_text(world, "small", -60, -58, 120, "c", 5);
        you_label.set_text(net.active() ? "you, node " + net.node : "you");
        you_label.set_color(0.37, 0.95, 0.76, 1);
        you_label.set_parent(player);
    }

    function build_bar() {
        local bar = ::SceneObject();
        bar.set_texture("_white_");
        bar.set_scale(CANVAS_W, HUD_H);
        bar.set_color(0.035, 0.043, 0.11, 1);
        bar.set_layer(10);
        bar.set_scene(front);
        local edge = ::SceneObject();
        edge.set_texture("_white_");
        edge.set_position(0, HUD_H);
        edge.set_scale(CANVAS_W, 2);
        edge.set_color(0.22, 0.25, 0.55, 1);
        edge.set_layer(10);
        edge.set_scene(front);
        decor.extend([bar, edge]);
        heart_icons = [];
        for (local i = 0; i < HEARTS; ++i) {
            local h = ::SceneObject();
            h.set_sprite("heart_full");
            h.set_scale(0.55, 0.55);
            h.set_position(28 + i * 34, 22);
            h.set_layer(11);
            h.set_scene(front);
            heart_icons.append(h);
        }
        // One line, never wrapped: it says which node this window is when two
        // play over the network.
        info_text = make_text(front, "small", 134, 12, -1, "l", 11);
        info_text.set_color(0.75, 0.78, 1.0, 1);
        timer_text = make_text(front, "hud", 590, 6, 120, "c", 11);
        // The score sits right-aligned in a box that ends 24 units from the
        // right edge: without the box's width the line would start there.
        score_text = make_text(front, "hud", CANVAS_W - 24 - 300, 6, 300, "r", 11);
        score_text.set_color(1.0, 0.82, 0.4, 1);
    }

    function build_screens() {
        title_texts = [];
        local title = make_text(front, "title", 0, 110, CANVAS_W, "c", 14);
        title.set_text("Star Catcher");
        title.set_color(1.0, 0.82, 0.4, 1);
        local lines = [
            ["hud", 200, "Catch the falling ^1stars^0 — an ^2ice star^0 is worth three."],
            ["hud", 236, "Dodge the ^3meteors^0: three hits and the night is over."],
            ["small", 290, "^4Arrows^0 / ^4WASD^0 or hold the ^4mouse button^0 to move  ·  ^4P^0 pause  ·  "
                            + "^4M^0 music  ·  ^4Esc^0 quit"],
        ];
        title_texts.append(title);
        foreach (l in lines) {
            local t = make_text(front, l[0], 0, l[1], CANVAS_W, "c", 14);
            t.set_text(l[2]);
            title_texts.append(t);
        }
        local prompt = ::BlinkingText(front, "hud", 0, 336, CANVAS_W);
        prompt.set_text("Press Enter or click to start");
        title_texts.append(prompt);
        title_texts.append(make_text(front, "small", 0, 378, CANVAS_W, "c", 14));

        center_text = make_text(front, "title", 0, 200, CANVAS_W, "c", 14);

        end_panel = ::SceneObject();
        end_panel.set_sprite("panel");
        end_panel.set_position(CANVAS_W / 2, 282);
        end_panel.set_layer(13);
        end_panel.set_scene(front);
        end_texts = [
            make_text(front, "title", 0, 170, CANVAS_W, "c", 14),
            make_text(front, "hud", 0, 256, CANVAS_W, "c", 14),
            make_text(front, "hud", 0, 294, CANVAS_W, "c", 14),
            ::BlinkingText(front, "hud", 0, 344, CANVAS_W),
        ];
        end_texts[0].set_color(1.0, 0.82, 0.4, 1);
        end_texts[3].set_text("Press Enter or click to play again");
    }

    function show(objects, on) {
        foreach (o in objects) o.set_enabled(on);
    }

    // --- the rounds -------------------------------------------------------------

    function show_title() {
        state = "title";
        state_time = 0.0;
        show(title_texts, true);
        title_texts.top().set_text(best > 0 ? "Best so far: " + best : "");
        show(end_texts, false);
        end_panel.set_enabled(false);
        center_text.set_enabled(false);
        player.set_position(CANVAS_W / 2, PLAY_BOTTOM - 30);
        player.set_collision_bits(0, 0);
        hearts = HEARTS;
        time_left = round_seconds;
        update_bar();
        print("title screen");
    }

    function start_round() {
        // The stars still falling stay; meteors and the rest go.
        foreach (a in actors) if (!(a instanceof ::Star)) a.set_enabled(false);
        actors = actors.filter(@(i, a) a instanceof ::Star);
        round += 1;
        score = 0;
        hearts = HEARTS;
        time_left = round_seconds;
        last_whole_second = -1;
        pace = 1.0;
        star_timer = 0.0;
        meteor_timer = 2.5;
        shake = 0.0;
        paused = false;
        hud.refresh();
        state = "ready";
        state_time = 0.0;
        show(title_texts, false);
        show(end_texts, false);
        end_panel.set_enabled(false);
        center_text.set_enabled(true);
        center_text.stop_fade_alpha();
        center_text.set_color(1, 1, 1, 1);
        center_text.set_text("Ready?");
        player.update_player(1000.0);
        player.set_position(CANVAS_W / 2, PLAY_BOTTOM - 30);
        player.set_collision_bits(0, 0);
        you_label.set_enabled(true);
        update_bar();
        play_effect("tick");
        print("round " + round + ": ready, score " + score);
    }

    function go() {
        state = "play";
        state_time = 0.0;
        center_text.set_text("Go!");
        center_text.set_color(0.37, 0.95, 0.76, 1);
        center_text.fade_alpha_to(0, GO_SECONDS);
        player.set_collision_bits(CATCHES | HURTS, 0);
        you_label.set_enabled(false);
        play_effect("go");
        print("round " + round + ": go");
    }

    function end_round(reason) {
        state = "over";
        state_time = 0.0;
        player.set_collision_bits(0, 0);
        // What is still in the sky breaks up.
        foreach (a in actors) {
            if (a instanceof ::Meteor) {
                local p = a.get_position();
                ::burst(world, "hit_shards", p[0], p[1], 6);
                a.set_enabled(false);
            }
        }
        actors = actors.filter(@(i, a) !(a instanceof ::Meteor));
        local record = score > best;
        if (record) {
            best = score;
            ::System.set_cvar("demo::best_score", best);
            ::System.save_config();
        }
        center_text.set_enabled(false);
        end_panel.set_enabled(true);
        show(end_texts, true);
        end_texts[0].set_text(reason == "time" ? "Time's up!" : "Out of hearts!");
        end_texts[1].set_text("You scored ^1" + score + "^0 " + (score == 1 ? "point" : "points") + ".");
        end_texts[2].set_text(record ? "^4A new best!^0" : "Your best: " + best);
        update_bar();
        play_effect("over");
        print(format("round %d over (%s), score %d", round, reason == "time" ? "time is out" : "no hearts left",
                     score));
    }

    // The Restart button: a new round from wherever the game is.
    function restart() { start_round(); }

    function toggle_pause() {
        if (state != "play" && state != "ready") return;
        paused = !paused;
        center_text.stop_fade_alpha();
        center_text.set_enabled(paused || state == "ready");
        center_text.set_color(1, 1, 1, 1);
        center_text.set_text(paused ? "Paused" : (state == "ready" ? "Ready?" : ""));
        hud.refresh();
        print(paused ? "paused" : "resumed");
    }

    function update_round(step) {
        state_time += step;
        if (state == "title") {
            spawn_stars(step);
            if (autoplay && state_time > 1.5) start_round();
        } else if (state == "ready") {
            if (state_time >= READY_SECONDS) go();
        } else if (state == "play") {
            time_left -= step;
            local progress = 1.0 - clamp(time_left / round_seconds, 0.0, 1.0);
            pace = 1.0 + progress * 0.7;
            spawn_stars(step);
            meteor_timer -= step;
            if (meteor_timer <= 0) {
                actors.append(::Meteor(this, 170 + 170 * progress));
                meteor_timer = random_between(1.4, 2.6) * (1.0 - progress * 0.55);
            }
            local whole = ceil(time_left).tointeger();
            if (whole != last_whole_second) {
                last_whole_second = whole;
                if (whole <= 5 && whole > 0) play_effect("tick");
            }
            move_player(step);
            if (time_left <= 0) {
                time_left = 0;
                end_round("time");
            }
        } else if (state == "over") {
            spawn_stars(step);
            if (autoplay && state_time > 3.0) start_round();
        }
        player.update_player(step);
        update_bar();
    }

    function spawn_stars(step) {
        star_timer -= step;
        if (star_timer > 0) return;
        star_timer = random_between(0.45, 0.85) / pace;
        local falling = 0;
        foreach (a in actors) if (a instanceof ::Star && !a.done) falling += 1;
        if (falling < 10) actors.append(::Star(this, ::System.get_random_float() < 0.1));
    }

    function star_caught(star) {
        local p = star.get_position();
        score += star.value;
        ::burst(world, star.value > 1 ? "bonus_sparkles" : "catch_sparkles", p[0], p[1], 6);
        ::burst(world, "catch_ring", p[0], p[1], 6);
        actors.append(::Gain(this, p[0], p[1], star.value));
        remove_actor(star);
        play_effect(star.value > 1 ? "bonus" : "catch");
        update_bar();
        print("caught a star, score " + score);
    }

    function player_hit(meteor) {
        local p = meteor.get_position();
        ::burst(world, "hit_shards", p[0], p[1], 6);
        remove_actor(meteor);
        hearts -= 1;
        player.hit();
        shake = 0.35;
        play_effect("hit");
        update_bar();
        print("hit by a meteor, hearts " + hearts);
        if (hearts <= 0) end_round("hearts");
    }

    function remove_actor(actor) {
        actor.set_enabled(false);
        local i = actors.find(actor);
        if (i != null) actors.remove(i);
    }

    function update_bar() {
        local whole = ceil(time_left).tointeger();
        local hurry = state == "play" && whole <= 10;
        local info = net.active() ? net.describe() : (autoplay ? "The demo is playing itself" : "");
        // A text is laid out again each time it is set, so the bar is only
        // touched when something on it has changed.
        local shown = format("%d %d %d %d %s", hearts, whole, hurry ? 1 : 0, score, info);
        if (shown == bar_shown) return;
        bar_shown = shown;
        foreach (i, h in heart_icons) h.set_sprite(i < hearts ? "heart_full" : "heart_empty");
        timer_text.set_text(format("%d:%02d", whole / 60, whole % 60));
        if (hurry) timer_text.set_color(1.0, 0.48, 0.33, 1);
        else timer_text.set_color(1, 1, 1, 1);
        score_text.set_text("Score " + score);
        info_text.set_text(info);
    }

    // --- moving the player ----------------------------------------------------

    function move_player(step) {
        local dx = 0.0, dy = 0.0, speed = PLAYER_SPEED;
        if (::System.is_key_down(KEY_RIGHT) || ::System.is_key_down(KEY_D)) dx += 1;
        if (::System.is_key_down(KEY_LEFT) || ::System.is_key_down(KEY_A)) dx -= 1;
        if (::System.is_key_down(KEY_DOWN) || ::System.is_key_down(KEY_S)) dy += 1;
        if (::System.is_key_down(KEY_UP) || ::System.is_key_down(KEY_W)) dy -= 1;
        local p = player.get_position();
        if (dx == 0 && dy == 0 && steering_by_mouse && ::System.is_key_down(MOUSE_LEFT)) {
            local c = world_view.screen_to_canvas(::System.get_mouse_position());
            dx = c[0] - p[0];
            dy = c[1] - p[1];
            speed = MOUSE_SPEED;
        } else if (dx == 0 && dy == 0 && autoplay) {
            local aim = autoplay_aim(p);
            dx = aim[0];
            dy = aim[1];
            speed = AUTOPLAY_SPEED;
        }
        local length = sqrt(dx * dx + dy * dy);
        if (length < 2) {
            player.step_by(0, 0);
            return;
        }
        local reach = speed * step < length ? speed * step : length;
        player.step_by(dx / length * reach, dy / length * reach);
    }

    // The autoplay heads for the nearest star and shies away from meteors.
    function autoplay_aim(p) {
        local best_star = null, best_d = 1e9;
        foreach (a in actors) {
            if (!(a instanceof ::Star) || a.done) continue;
            local q = a.get_position();
            local d = (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]);
            if (d < best_d) {
                best_d = d;
                best_star = q;
            }
        }
        local dx = 0.0, dy = 0.0;
        if (best_star != null) {
            dx = best_star[0] - p[0];
            dy = best_star[1] - p[1];
        }
        foreach (a in actors) {
            if (!(a instanceof ::Meteor)) continue;
            local q = a.get_position();
            local ax = p[0] - q[0], ay = p[1] - q[1];
            local d = sqrt(ax * ax + ay * ay);
            if (d < 130 && d > 0) {
                dx += ax / d * (130 - d) * 4;
                dy += ay / d * (130 - d) * 4;
            }
        }
        return [dx, dy];
    }

    // --- sound ------------------------------------------------------------------

    function start_music() {
        local music = ::SoundChannel();
        music.set_sound("music");
        music.set_looping(1);  // keeps playing with no owner: it is music
        music.play();
    }

    function toggle_music() {
        music_on = !music_on;
        if (music_on) start_music();
        else ::System.stop_music();
        ::System.set_cvar("demo::music", music_on ? 1 : 0);
        hud.refresh();
    }

    function play_effect(name) {
        local channel = ::SoundChannel();
        channel.set_sound(name);
        channel.play();
    }

    function click_sound() { play_effect("click"); }

    function change_music_volume(delta) {
        local v = clamp(::System.get_sound_category_volume(MUSIC_CATEGORY) + delta, 0.0, 1.0);
        ::System.set_sound_category_volume(MUSIC_CATEGORY, v);
        print(format("music volume %.2f", v));
    }

    // --- the engine's callbacks -------------------------------------------------

    function update(step) {
        frames += 1;
        elapsed += step;
        if (hud != null) hud.update(step);
        if (!paused) {
            update_round(step);
            world.update(step);
        }
        front.update(step);
        // A hit shakes the world (the bar stays put).
        if (shake > 0) {
            shake -= step;
            local k = shake > 0 ? shake * 16 : 0;
            world_view.set_camera_position(CANVAS_W / 2 + random_between(-k, k), CANVAS_H / 2 + random_between(-k, k));
        }
        net.update(player);
        if (frames % 300 == 0)
            print(format("frame %d, %.1f s, %.1f fps, %d triangles", frames, elapsed, ::System.get_fps(),
                         ::System.get_rendered_triangle_count()));
        // Seconds of play rather than of the clock, so a slow machine still
        // sees the whole sequence before the end.
        if (run_seconds > 0 && elapsed >= run_seconds) {
            print(DEMO_NAME + ": time is up");
            ::System.request_quit();
        }
    }

    function render() {
        world.render_2d();
        front.render_2d();
        if (hud != null) hud.render();
    }

    function key_down(code) {
        // Clicks on the buttons stop there.
        if (hud != null && hud.key_down(code)) return;
        switch (code) {
            case KEY_ESC: ::System.request_quit(); break;
            case KEY_F1: set_window_mode(WINDOWED); break;
            case KEY_F2: set_window_mode(FULLSCREEN); break;
            case KEY_F3: set_window_mode(BORDERLESS); break;
            case KEY_H: if (hud != null) hud.toggle(); break;
            case KEY_P: toggle_pause(); break;
            case KEY_M: toggle_music(); break;
            case KEY_MINUS: change_music_volume(-0.1); break;
            case KEY_EQUALS: change_music_volume(0.1); break;
            case KEY_ENTER:
            case KEY_NUMPAD_ENTER:
            case KEY_SPACE:
                if (state == "title" || (state == "over" && state_time > 0.6)) start_round();
                break;
            case MOUSE_LEFT:
                if (state == "title" || (state == "over" && state_time > 0.6)) start_round();
                else steering_by_mouse = true;
                break;
        }
    }

    function key_up(code) {
        if (hud != null) hud.key_up(code);
        if (code == MOUSE_LEFT) steering_by_mouse = false;
    }

    function set_window_mode(mode) {
        print("window mode " + mode);
        ::System.set_cvar("system::window_mode", mode);
        ::System.change_video_mode();
    }

    function screen_resolution_changed() {
        local size = ::System.get_screen_size();
        print(format("screen_resolution_changed: %dx%d", size[0], size[1]));
        world_view.fit_viewport_to_screen();
        front_view.fit_viewport_to_screen();
        if (hud != null) hud.build();
    }

    // Network events go to the link.
    function handle_connect(node) { return net.handle_connect(node); }
    function handle_connect_failure() { net.handle_connect_failure(); }
    function handle_disconnect(node) { net.handle_disconnect(node); }
    function handle_message(node) { net.handle_message(node); }

    function application_will_terminate() {
        print("application_will_terminate after " + frames + " frames, best score " + best);
    }
}

return StarCatcher();

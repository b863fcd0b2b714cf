// Bunnymark: N scene objects with a 26 x 37 sprite cross an 800 x 600
// window and bounce at its edges. Set by the environment:
//   BUNNY_COUNT  number of bunnies (default 1000)
//   BUNNY_MODE   "script": the script sets every position every frame;
//                "tween": each bunny moves by a move tween to the next wall
//                and is re-armed when it arrives
//   BUNNY_DRAW   0 leaves the scene undrawn (default 1)
//   BUNNY_WARMUP, BUNNY_SECONDS  warm-up and measured time (2 and 5 s)
// After the measured time one line is printed and the engine quits:
//   bunnymark engine mode=<m> n=<N> draw=<0|1> fps=<f> us_per_bunny=<t>
// where t is the frame time divided by N, in microseconds.

g_texture_defs["bunny"] <- { file = "bunny.png", mipmaps = false };
g_sprite_defs["bunny"] <- { texture = "bunny", pivot = [0, 0] };

function env_number(name, fallback) {
    local v = ::getenv(name);
    return (v == null || v == "") ? fallback : v.tofloat();
}

// A bunny in tween mode: moves in a straight line to the next wall, then
// reflects its velocity there and sets off again.
class TweenBunny extends SceneObject {
    vx = 0.0;
    vy = 0.0;
    x = 0.0;
    y = 0.0;
    function launch() {
        // Time to the first wall on each axis; the nearer one is the target.
        local tx = vx > 0 ? (WIDTH - BUNNY_W - x) / vx : (vx < 0 ? -x / vx : 1e9);
        local ty = vy > 0 ? (HEIGHT - BUNNY_H - y) / vy : (vy < 0 ? -y / vy : 1e9);
        local t = tx < ty ? tx : ty;
        if (t < 0) t = 0;
        x += vx * t;
        y += vy * t;
        if (tx <= ty) vx = -vx;
        if (ty <= tx) vy = -vy;
        move_to(x, y, sqrt(vx * vx + vy * vy));
    }
    function on_move_end() { launch(); }
}

class Bunnymark {
    scene = null;
    view = null;
    bunnies = null;
    xs = null;
    ys = null;
    vxs = null;
    vys = null;
    mode = "script";
    draw = true;
    count = 1000;
    warmup = 2.0;
    seconds = 5.0;
    started = 0;
    measuring = false;
    measure_start = 0;
    frames = 0;

    function preinit_render() {
        ::System.set_clear_screen(true);
        ::System.set_clear_color(0.2, 0.3, 0.4, 1.0);
    }

    function init() {
        count = env_number("BUNNY_COUNT", 1000).tointeger();
        local m = ::getenv("BUNNY_MODE");
        if (m == "tween") mode = "tween";
        draw = env_number("BUNNY_DRAW", 1) != 0;
        warmup = env_number("BUNNY_WARMUP", 2);
        seconds = env_number("BUNNY_SECONDS", 5);
        view = View2d();
        view.set_viewport_size(WIDTH, HEIGHT);
        view.set_canvas_size(WIDTH, HEIGHT);
        scene = Scene();
        scene.set_view(view);
        bunnies = array(count);
        xs = array(count);
        ys = array(count);
        vxs = array(count);
        vys = array(count);
        for (local i = 0; i < count; ++i) {
            local b = mode == "tween" ? TweenBunny() : SceneObject();
            b.set_sprite("bunny");
            b.set_scene(scene);
            local x = ::System.get_random_float() * (WIDTH - BUNNY_W);
            local y = ::System.get_random_float() * (HEIGHT - BUNNY_H);
            local vx = (::System.get_random_float() - 0.5) * 400.0;
            local vy = (::System.get_random_float() - 0.5) * 400.0;
            b.set_position(x, y);
            if (mode == "tween") {
                b.x = x; b.y = y; b.vx = vx; b.vy = vy;
                b.launch();
            }
            bunnies[i] = b;
            xs[i] = x; ys[i] = y; vxs[i] = vx; vys[i] = vy;
        }
        started = ::System.get_system_milliseconds();
    }

    function update(step) {
        if (mode == "script") {
            local xs = xs, ys = ys, vxs = vxs, vys = vys, bunnies = bunnies;
            local maxx = WIDTH - BUNNY_W, maxy = HEIGHT - BUNNY_H;
            for (local i = 0; i < count; ++i) {
                local x = xs[i] + vxs[i] * step;
                local y = ys[i] + vys[i] * step;
                if (x < 0) { x = -x; vxs[i] = -vxs[i]; }
                else if (x > maxx) { x = 2 * maxx - x; vxs[i] = -vxs[i]; }
                if (y < 0) { y = -y; vys[i] = -vys[i]; }
                else if (y > maxy) { y = 2 * maxy - y; vys[i] = -vys[i]; }
                xs[i] = x;
                ys[i] = y;
                bunnies[i].set_position(x, y);
            }
        }
        scene.update(step);
        local now = ::System.get_system_milliseconds();
        if (!measuring) {
            if (now - started >= warmup * 1000) {
                measuring = true;
                measure_start = now;
                frames = 0;
            }
            return;
        }
        ++frames;
        local elapsed = (now - measure_start) / 1000.0;
        if (elapsed >= seconds) {
            local fps = frames / elapsed;
            print(format("bunnymark engine mode=%s n=%d draw=%d fps=%.1f us_per_bunny=%.4f", mode, count,
                         draw ? 1 : 0, fps, 1000000.0 / fps / count));
            ::System.request_quit();
        }
    }

    function render() {
        if (draw) scene.render_2d();
    }
}

return Bunnymark();

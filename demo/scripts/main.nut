// The demo game: one application object whose callbacks the engine calls.
class DemoApp {
    frames = 0;
    elapsed = 0.0;

    function preinit() { print(DEMO_NAME + ": preinit"); }
    function preinit_render() { print(DEMO_NAME + ": preinit_render"); }
    function init() { print(DEMO_NAME + ": init"); }

    function update(step) {
        frames += 1;
        elapsed += step;
        if (frames == 1 || frames % 60 == 0)
            print(format("update: frame %d, %.2f s", frames, elapsed));
    }

    function render() {}

    function key_down(code) { print("key_down " + code); }
    function key_up(code) { print("key_up " + code); }
    function screen_resolution_changed() { print("screen_resolution_changed"); }
    function application_will_terminate() { print("application_will_terminate after " + frames + " frames"); }
}

return DemoApp();

// Helpers shared by the platform tests: a recording application script
// object, synthetic SDL events and a display check.
#pragma once
#include <SDL.h>

#include <memory>
#include <string>

#include "app/dispatcher.h"
#include "platform/platform.h"
#include "support/script_fixture.h"

namespace me::test {

// A script fixture with a platform object (no window) and an application
// script object that records every key and resolution callback.
class PlatformFixture : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        platform = std::make_unique<Platform>();
        RunResult r = run(
            "class Recorder {\n"
            "  calls = null;\n"
            "  constructor() { calls = []; }\n"
            "  function key_down(code) { calls.append(\"down \" + code); }\n"
            "  function key_up(code) { calls.append(\"up \" + code); }\n"
            "  function screen_resolution_changed() { calls.append(\"resized\"); }\n"
            "}\n"
            "::recorder <- Recorder();\n"
            "return ::recorder;\n");
        ASSERT_TRUE(r.ok) << r.error;
        g_dispatcher->script_object = r.value;
    }
    void TearDown() override {
        platform.reset();
        if (g_dispatcher) g_dispatcher->script_object.release();
        ScriptFixture::TearDown();
    }

    // The recorded calls joined by commas; the record starts over.
    std::string calls() {
        return run_string(
            "local s = \"\";\n"
            "foreach (c in ::recorder.calls) s += (s.len() ? \",\" : \"\") + c;\n"
            "::recorder.calls.clear();\n"
            "return s;\n");
    }

    static SDL_Event key_event(SDL_Scancode scancode, bool down, bool repeat = false) {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = scancode;
        return e;
    }
    static SDL_Event window_event(Uint8 which) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_WINDOWEVENT;
        e.window.event = which;
        return e;
    }
    void send(const SDL_Event& e) { platform->handle_event(e); }

    std::unique_ptr<Platform> platform;
};

// Whether an X display can be opened (GL and window tests skip without one).
inline bool can_open_window() {
    const char* display = SDL_getenv("DISPLAY");
    if (!display || !*display) return false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

}  // namespace me::test

// Widget-toolkit tests: a 640 x 480 screen, two layers "base" (`lower`, at the
// bottom) and "top" (`upper`), and a recording widget class whose script methods append to a log.
#pragma once
#include <string>

#include "core/app_state.h"
#include "simpleui/simpleui.h"
#include "support/script_fixture.h"

namespace me::test {

class SimpleUIFixture : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        g_app->screen_width = 640;
        g_app->screen_height = 480;
        ok(R"(
            events <- [];
            class Rec extends SimpleUIWidget {
                tag = "";
                function on_key_down(k) { ::events.append(tag + ":down" + k); }
                function on_key_up(k) { ::events.append(tag + ":up" + k); }
                function on_hovered(p, f) { ::events.append(tag + ":hover" + p + (f ? "+" : "-")); }
            }
            class Upd extends SimpleUIWidget {
                tag = "";
                function on_update(dt) { ::events.append(tag + ":update" + dt); }
            }
            function make(cls, tag, x, y, w, h) {
                local r = cls(); r.tag = tag; r.set_frame_position(x, y); r.set_frame_size(w, h); return r;
            }
            function take() {
                local s = "";
                foreach (i, e in ::events) s += (i ? " " : "") + e;
                ::events.clear();
                return s;
            }
            ui <- SimpleUI();
            lower <- SimpleUILayer(); lower.set_name("base"); lower.init_screen_canvas(); ui.add_layer(lower);
            upper <- SimpleUILayer(); upper.set_name("top"); upper.init_screen_canvas(); ui.add_layer(upper);
        )");
    }
    void mouse(float x, float y) {
        g_app->mouse_x = x;
        g_app->mouse_y = y;
    }
    // The recorded script calls since the last take, space-separated.
    std::string take() { return run_string("return take()"); }
    // The number of widgets directly under the "base" layer's root.
    int lower_children() {
        return static_cast<int>(native<simpleui::SimpleUILayer>("lower")->root->children.size());
    }
};

}  // namespace me::test

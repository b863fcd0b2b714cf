/*
 * Runs scripts through the fixture's VM and checks the engine's script interface: which standard
 * libraries and key constants exist, which classes exist and how they refuse a wrong `this` or
 * wrong arguments, and how View2d, Camera, SoundChannel and HTTPPost behave. Each test drives
 * state with script text through ok and the run_* helpers. It then reads the engine object behind
 * a root-table global with native<T> to check fields the script can't see. Some tests set the
 * screen size on g_app, or point g_sound at a local SoundSystem, before their scripts run.
 */
#include "core/natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "core/app_state.h"
#include "platform/sound_channel.h"
#include "platform/sound_system.h"
#include "render/camera.h"
#include "render/view2d.h"
#include "script/binding.h"
#include "support/scoped_global.h"
#include "support/script_fixture.h"

namespace me {
namespace {

// Adds native<T> to the script fixture so tests can compare script-visible behaviour with the
// engine fields behind a global.
class ApiTest : public test::ScriptFixture {
protected:
    // The engine object behind the root-table variable `name`.
    template <typename T>
    T* native(const char* name) {
        // Pushes the slot's value so get_instance can read it at the stack top (-1). The pop
        // afterwards puts the VM stack back to its earlier height, so repeated lookups don't pile
        // values up.
        root_table().get_named_slot(name).push(g_vm);
        T* object = get_instance<T>(g_vm, -1);
        sq_pop(g_vm, 1);
        return object;
    }
};

// ---------------------------------------------------------------------------
// Standard libraries and constants

TEST_F(ApiTest, StandardLibrariesWithoutIo) {
    // sqrt, format, blob and clock each come from a different standard library. The three `in`
    // checks below show that the file-loading functions are absent from the root table.
    EXPECT_FLOAT_EQ(run_float("return sqrt(16)"), 4.0f);
    EXPECT_EQ(run_string("return format(\"%d-%s\", 3, \"x\")"), "3-x");
    EXPECT_EQ(run_int("local b = blob(4); return b.len()"), 4);
    EXPECT_EQ(run_string("return typeof clock()"), "float");
    EXPECT_FALSE(run_bool("return \"file\" in getroottable()"));
    EXPECT_FALSE(run_bool("return \"dofile\" in getroottable()"));
    EXPECT_FALSE(run_bool("return \"loadfile\" in getroottable()"));
}

TEST_F(ApiTest, KeyConstantsAreCompileTimeConstants) {
    int count = 0;
    // key_constants returns the table and writes its length into count. The loop checks that every
    // name is unique and that a script compiles each name to the table's value.
    const KeyConstant* keys = key_constants(&count);
    EXPECT_EQ(count, 140);
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(names.insert(keys[i].name).second) << keys[i].name;
        EXPECT_EQ(run_int(std::string("return ") + keys[i].name), keys[i].value) << keys[i].name;
    }
    // Hand-picked codes that pin the layout. KEY_LAST is 212 and KEY_COUNT is one past it at 213,
    // the size the app's key-state table must match below.
    struct {
        const char* name;
        int value;
    } spots[] = {{"KEY_NONE", 0},          {"KEY_ESC", 27},          {"KEY_QUOTE", 39},
                 {"KEY_EQUALS", 61},       {"KEY_BACKQUOTE", 96},    {"KEY_A", 97},
                 {"KEY_Z", 122},           {"KEY_0", 48},            {"KEY_NUMPAD_9", 137},
                 {"KEY_NUMPAD_ENTER", 143}, {"KEY_RIGHT", 147},       {"KEY_PRINT_SCREEN", 154},
                 {"KEY_F1", 155},          {"KEY_F15", 169},         {"KEY_RIGHT_SHIFT", 170},
                 {"KEY_LEFT_ALT", 175},    {"KEY_LEFT_CMD", 176},    {"KEY_RIGHT_CMD", 177},
                 {"MOUSE_LEFT", 178},      {"MOUSE_BUTTON_5", 182},  {"MOUSE_WHEEL_DOWN", 184},
                 {"JOY_0", 185},           {"JOY_19", 204},          {"JOY_PAD_RIGHT", 208},
                 {"TOUCH_0", 209},         {"TOUCH_3", 212},         {"KEY_LAST", 212},
                 {"KEY_COUNT", 213}};
    for (const auto& s : spots) EXPECT_EQ(run_int(std::string("return ") + s.name), s.value) << s.name;
    // Constants live in the constant table, not in the root table.
    EXPECT_FALSE(run_bool("return \"KEY_A\" in getroottable()"));
    EXPECT_TRUE(run_bool("return \"KEY_A\" in getconsttable()"));
    // The state table has one byte per published code.
    EXPECT_EQ(g_app->key_states.count(), run_int("return KEY_COUNT"));
}

// ---------------------------------------------------------------------------
// Classes and parameter checks

TEST_F(ApiTest, EngineClassesDeriveFromEngineObject) {
    // Each of these classes can be built with no arguments and is an instance of EngineObject. The
    // three classes after the loop are only checked to exist, and EngineObject itself has no base.
    for (const char* cls : {"ResourceObject", "SoundChannel", "HTTPPost", "File", "View2d", "Camera", "Curve"}) {
        EXPECT_EQ(run_string(std::string("return typeof ") + cls), "class") << cls;
        EXPECT_TRUE(run_bool(std::string("return ") + cls + "() instanceof EngineObject")) << cls;
    }
    EXPECT_EQ(run_string("return typeof EngineObject"), "class");
    EXPECT_TRUE(run_bool("return EngineObject.getbase() == null"));
    for (const char* cls : {"GameObject", "RandomGenerator", "PerlinNoise"})
        EXPECT_EQ(run_string(std::string("return typeof ") + cls), "class") << cls;
    EXPECT_EQ(run_string("return typeof System"), "table");
    EXPECT_EQ(run_string("return typeof vec2"), "function");
    EXPECT_EQ(run_string("return typeof System.is_xbutton_down"), "function");
}

TEST_F(ApiTest, WrongThisAndWrongArgumentsAreRefused) {
    struct Case {
        const char* call;
        const char* error;  // null: the VM's own parameter-check error
    } cases[] = {
        {"SoundChannel.play.call(View2d())", "Expecting SoundChannel"},
        {"SoundChannel.set_sound.call(Camera(), null)", "Expecting SoundChannel"},
        {"View2d.set_canvas_size.call(Camera(), 1, 2)", "Expecting View2d"},
        {"Camera.get_near_plane.call(View2d())", "Expecting Camera"},
        {"EngineObject.get_owner.call(GameObject())", "Expecting T"},
        {"EngineObject.set_owner.call(RandomGenerator(), null)", "Expecting T"},
        {"SoundChannel().set_sound(5)", "Expecting resource name or null."},
        {"SoundChannel().set_sound([])", "Expecting resource name or null."},
        {"SoundChannel().set_looping(1.5)", nullptr},
        {"SoundChannel().set_category()", nullptr},
        {"SoundChannel().set_volume(\"a\")", nullptr},
        {"SoundChannel().play(1)", nullptr},
        {"Camera().set_near_plane(null)", nullptr},
        {"Camera().set_viewport_position([1, 2])", nullptr},
        {"Camera().screen_to_eye(1, 2)", "Expecting float."},
        {"Camera().screen_to_eye([1, 2], \"x\")", "Expecting float."},
        {"Camera().set_position(1, 2)", "Expecting numeric."},
        {"View2d().set_viewport_size([1])", "Vector array doesn't have right size."},
        {"View2d().screen_to_canvas()", "Expecting numeric."},
        {"HTTPPost().init(1, \"x\")", nullptr},
        {"ResourceObject(1)", nullptr},
    };
    // An unmatched row means the call succeeded, or failed with another text, so the order of
    // checks inside each native is part of what is tested.
    for (const Case& c : cases) {
        const test::RunResult r = run(std::string("return ") + c.call);
        EXPECT_FALSE(r.ok) << c.call;
        if (c.error) {
            EXPECT_EQ(r.error, c.error) << c.call;
        }
    }
    // The other argument forms succeed: set_viewport_size takes an array and set_viewport_position
    // takes two numbers. An array passed to set_viewport_position is refused above.
    EXPECT_TRUE(run("Camera().set_viewport_size([1, 2])").ok);
    EXPECT_TRUE(run("Camera().set_viewport_position(1, 2)").ok);
}

TEST_F(ApiTest, OwnershipThroughEngineObject) {
    // a and b are root-table globals so that native<T> can reach their engine objects; both start
    // with no owner.
    ok("a <- View2d(); b <- Camera()");
    EXPECT_TRUE(run_bool("return a.get_owner() == null"));
    ok("a.set_owner(b)");
    EXPECT_TRUE(run_bool("return a.get_owner() == b"));
    // Script-level equality matches the native pointers: the View2d's owner field points at the
    // Camera's object.
    EXPECT_EQ(native<View2d>("a")->owner, native<Camera>("b"));
    ok("a.set_owner(null)");
    EXPECT_TRUE(run_bool("return a.get_owner() == null"));
    // Only an engine object can own one: anything else clears the owner.
    for (const char* other : {"GameObject()", "RandomGenerator()", "(class {})()", "5", "\"b\""}) {
        // Owning a again first makes each pass start from an owned state, so a null owner
        // afterwards comes from the call with `other`.
        ok("a.set_owner(b)");
        ok(std::string("a.set_owner(") + other + ")");
        EXPECT_TRUE(run_bool("return a.get_owner() == null")) << other;
    }
    // An owner keeps an object alive after the script lets go of it.
    ok("local c = Camera(); c.set_owner(b); c = null");
    // The script's only reference to c is gone, yet b's first_owned is non-null. Owning c does not
    // give b an owner of its own.
    Camera* cam = native<Camera>("b");
    ASSERT_NE(cam->first_owned, nullptr);
    EXPECT_TRUE(run_bool("return b.get_owner() == null"));
    // Clears both globals so the test ends with no script references to a or b.
    ok("b = null; a = null");
}

TEST_F(ApiTest, SecondConstructorCallChangesNothing) {
    ok("v <- View2d(); v.set_canvas_size(4, 2)");
    View2d* before = native<View2d>("v");
    // Calling constructor again on a live instance keeps the same native object and its canvas
    // width of 4, instead of building a fresh one.
    ok("v.constructor()");
    EXPECT_EQ(native<View2d>("v"), before);
    EXPECT_EQ(before->canvas_width, 4.0f);
}

TEST_F(ApiTest, SoundChannelSettingsFreezeOncePlayed) {
    SoundSystem sound;
    // g_sound points at the local SoundSystem for the rest of this test.
    test::ScopedGlobal<SoundSystem> use_sound(g_sound, &sound);
    // Volume 2 comes back as 1 while panning -0.5 is kept. Later, panning 7 also comes back as 1,
    // so both values are held to an upper bound of 1.
    ok("ch <- SoundChannel(); ch.set_category(3); ch.set_looping(1); ch.set_volume(2); ch.set_panning(-0.5)");
    SoundChannel* ch = native<SoundChannel>("ch");
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->category, 3);
    EXPECT_EQ(ch->looping, 1);
    EXPECT_EQ(ch->volume, 1.0f);  // clamped
    EXPECT_EQ(ch->panning, -0.5f);
    // A name that cannot be had leaves the channel without a sound (the
    // resource registry logs why once the "sound" kind is linked in).
    ok("ch.set_sound(\"ghost\")");
    // set_sound with an unknown name logs nothing under the SoundChannel prefix; the channel is
    // simply left without a sound.
    EXPECT_EQ(new_log().find("SoundChannel"), std::string::npos);
    EXPECT_FALSE(ch->sound);
    // Moves the log baseline past everything so far, so the next new_log() holds only the messages
    // of the calls after this line.
    log_start_ = log_text().size();
    ok("ch.play()");
    EXPECT_FALSE(run_bool("return ch.is_playing()"));
    EXPECT_EQ(ch->state, SoundChannel::NOT_PLAYED);  // no output device
    // state stays NOT_PLAYED, yet the earlier play() call alone freezes category, looping,
    // stop-on-release and sound, and a second play() is refused. Each refused call logs one line,
    // in call order.
    ok("ch.set_category(2); ch.set_looping(0); ch.stop_on_release(); ch.set_sound(null); ch.play()");
    EXPECT_EQ(ch->category, 3);
    EXPECT_EQ(ch->looping, 1);
    EXPECT_FALSE(ch->stop_on_release);
    EXPECT_EQ(new_log(),
              "error: SoundChannel: Can't set sound category once played.\n"
              "error: SoundChannel: Can't set sound channel looping once played.\n"
              "error: SoundChannel: Can't set sound channel behavior once played.\n"
              "error: SoundChannel: Can't set sound to sound channel once played.\n"
              "error: SoundChannel: Can't play sound channel twice.\n");
    // Volume and panning still apply after play.
    ok("ch.set_volume(0.25); ch.set_panning(7)");
    EXPECT_EQ(ch->volume, 0.25f);
    EXPECT_EQ(ch->panning, 1.0f);
}

TEST_F(ApiTest, HttpPostNeverStarts) {
    // Before init, update returns 0 and no data is held. After init it returns -1 and logs one
    // error, so the post never starts.
    EXPECT_EQ(run_int("p <- HTTPPost(); return p.update()"), 0);
    EXPECT_EQ(run_string("return p.get_received_data()"), "");
    ok("p.init(\"http://example.org\", \"a=1\")");
    EXPECT_EQ(run_int("return p.update()"), -1);
    EXPECT_EQ(run_string("return p.get_received_data()"), "");
    EXPECT_EQ(new_log(), "error: HTTPPost: Not supported.\n");
}

// ---------------------------------------------------------------------------
// View2d and Camera

TEST_F(ApiTest, View2dConvertsBetweenScreenAndCanvas) {
    // set_viewport_size gets two numbers and set_canvas_size gets an array here, so both argument
    // forms are used. An 800x600 viewport over a 400x300 canvas halves screen units: (400,300)
    // maps to (200,150).
    ok("v <- View2d(); v.set_viewport_size(800, 600); v.set_canvas_size([400, 300])");
    EXPECT_EQ(run_string("local p = v.screen_to_canvas(800, 600); return p[0] + \",\" + p[1]"), "400,300");
    EXPECT_EQ(run_string("local p = v.screen_to_canvas([400, 300]); return p[0] + \",\" + p[1]"), "200,150");
    EXPECT_EQ(run_string("local p = v.canvas_to_screen(400, 300); return p[0] + \",\" + p[1]"), "800,600");
    // The expected points fit canvas = camera + (screen - viewport/2) * canvas/viewport / zoom.
    // Screen (0,0) gives 100 + (0 - 400) * 0.5 / 2 = 0 and 100 + (0 - 300) * 0.5 / 2 = 25.
    ok("v.set_camera_zoom(2, 2); v.set_camera_position(100, 100)");
    EXPECT_EQ(run_string("local p = v.screen_to_canvas(400, 300); return p[0] + \",\" + p[1]"), "100,100");
    EXPECT_EQ(run_string("local p = v.screen_to_canvas(0, 0); return p[0] + \",\" + p[1]"), "0,25");
    // The two names of the canvas setter behave the same.
    ok("w <- View2d(); w.set_viewport_size(800, 600); w.set_virtual_resolution(400, 300)");
    EXPECT_EQ(run_string("local p = w.screen_to_canvas(800, 600); return p[0] + \",\" + p[1]"), "400,300");
}

TEST_F(ApiTest, ViewportsFitAndCentreOnTheScreen) {
    // The screen size is set on g_app before the scripts run, because fitting and centring read
    // it.
    g_app->screen_width = 1280;
    g_app->screen_height = 1024;
    // Fitting scales the 320x240 viewport by 4 to 1280x960, the full screen width, and centres it
    // vertically: y = (1024 - 960) / 2 = 32.
    ok("v <- View2d(); v.set_viewport_size(320, 240); v.fit_viewport_to_screen()");
    View2d* v = native<View2d>("v");
    EXPECT_EQ(v->viewport_width, 1280.0f);
    EXPECT_EQ(v->viewport_height, 960.0f);
    EXPECT_EQ(v->viewport_x, 0.0f);
    EXPECT_EQ(v->viewport_y, 32.0f);
    // Centring keeps the 100x100 size: x = (1280 - 100) / 2 = 590 and y = (1024 - 100) / 2 = 462.
    ok("v.set_viewport_size(100, 100); v.center_viewport_on_screen()");
    EXPECT_EQ(v->viewport_x, 590.0f);
    EXPECT_EQ(v->viewport_y, 462.0f);
    // The screen matrices follow the new viewport.
    EXPECT_EQ(run_string("v.set_canvas_size(100, 100); local p = v.screen_to_canvas(590, 462); return p[0] + \",\" + p[1]"),
              "0,0");
    // Camera follows the same fit rule: 1280 wide with a 32-pixel top margin.
    ok("c <- Camera(); c.set_viewport_size(320, 240); c.fit_viewport_to_screen()");
    Camera* c = native<Camera>("c");
    EXPECT_EQ(c->viewport_width, 1280.0f);
    EXPECT_EQ(c->viewport_y, 32.0f);
}

TEST_F(ApiTest, CameraState) {
    ok("c <- Camera()");
    // The default planes are 0.1 and 1000 until they are set.
    EXPECT_FLOAT_EQ(run_float("return c.get_near_plane()"), 0.1f);
    EXPECT_FLOAT_EQ(run_float("return c.get_far_plane()"), 1000.0f);
    ok("c.set_near_plane(2); c.set_far_plane(50)");
    EXPECT_FLOAT_EQ(run_float("return c.get_near_plane()"), 2.0f);
    EXPECT_FLOAT_EQ(run_float("return c.get_far_plane()"), 50.0f);
    ok("c.set_position([1, 2, 3]); c.set_orientation(0, 0, 1, 0)");
    EXPECT_EQ(run_string("local p = c.get_position(); return p[0] + \",\" + p[1] + \",\" + p[2]"), "1,2,3");
    EXPECT_EQ(run_string("local q = c.get_orientation(); return q[0] + \",\" + q[1] + \",\" + q[2] + \",\" + q[3]"),
              "0,0,1,0");
    // After the two plane setters and the two pose setters above, the count stands at 2.
    EXPECT_EQ(native<Camera>("c")->view_changes, 2);
    // A 16:9 viewport derives the vertical angle from the horizontal one.
    ok("c.set_viewport_size(1600, 900); c.set_fov_angles(0.25, 0)");
    Camera* cam = native<Camera>("c");
    EXPECT_FLOAT_EQ(cam->fov_x, 0.25f);
    EXPECT_NEAR(cam->fov_y, 2.0 * std::atan(std::tan(3.14159265 / 4) * 900.0 / 1600.0) / 6.28318531, 1e-6);
    // The viewport centre looks straight ahead; the right edge at depth 1 is
    // tan(fov x / 2) to the side.
    EXPECT_EQ(run_string("local e = c.screen_to_eye(800, 450, 10); return e[0] + \",\" + e[1] + \",\" + e[2]"),
              "0,10,0");
    // Depth runs along y and screen-up along z. At depth 1, the right edge gives x = tan(pi/4) = 1
    // and the top edge gives z = tan(fov_y / 2) = 900/1600 = 0.5625.
    EXPECT_NEAR(run_float("return c.screen_to_eye([1600, 450], 1)[0]"), 1.0, 1e-5);
    EXPECT_NEAR(run_float("return c.screen_to_eye([800, 0], 1)[2]"), 900.0 / 1600.0, 1e-5);
}

}  // namespace
}  // namespace me

/*
 * Runs short script snippets through ScriptFixture's helpers and checks either their values or the
 * exact error text they raise. The cases cover the fixed messages of the System functions'
 * argument checks, the standard libraries that are registered and the file functions that are not,
 * the class tree under EngineObject, the refusal of a wrong `this` or wrong arguments on native
 * methods, and owner links between engine objects. The run and run_error helpers give raw results,
 * while ok and the typed run_ helpers give checked ones, and native<T> reaches the C++ object
 * behind a root-table slot.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/natives.h"
#include "render/camera.h"
#include "render/view2d.h"
#include "support/script_fixture.h"

namespace me {
namespace {

// Adds nothing to the fixture; it only gives the TEST_F cases below a suite name of their own.
class ScriptApiTest : public test::ScriptFixture {};

// Each case checks the exact text, so a reworded message fails here. The cases cover a missing
// argument, null, wrong types, out-of-range indices (10 and -1), a three-element vector where four
// are needed, and min not below max.
TEST_F(ScriptApiTest, ArgumentErrorsUseTheirFixedTexts) {
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"System.set_text_color(\"a\", [1, 1, 1, 1])", "Expecting integer."},
        {"System.set_text_color()", "Expecting integer."},
        {"System.set_text_color(10, [1, 1, 1, 1])", "Invalid text color index 10."},
        {"System.set_text_color(-1, [1, 1, 1, 1])", "Invalid text color index -1."},
        {"System.set_text_color(0, [1, 1, 1])", "Vector array doesn't have right size."},
        {"System.encode_for_url(5)", "Expecting string."},
        {"System.string_to_integer(null)", "Expecting string."},
        {"System.string_to_float(1.5)", "Expecting string."},
        {"System.register_cvar(1, 2)", "Expecting string."},
        {"System.set_cvar(null, 2)", "Expecting string."},
        {"System.get_cvar(1)", "Expecting string."},
        {"System.get_cvar_integer()", "Expecting string."},
        {"System.get_cvar_float([])", "Expecting string."},
        {"System.sleep(\"x\")", "Expecting float."},
        {"System.sleep()", "Expecting float."},
        {"System.get_random_int(1)", "Expecting integer."},
        {"System.get_random_int(\"1\", 2)", "Expecting integer."},
        {"System.get_random_float(1.0)", "Expecting float."},
        {"System.get_random_float(1.0, \"2\")", "Expecting float."},
        {"System.get_random_float(4.0, 3.0)", "Expecting get_random_float( min, max ), min must be < max."},
        {"System.is_key_down(\"a\")", "Expecting integer."},
        {"System.was_key_pressed(null)", "Expecting integer."},
        {"System.was_key_released()", "Expecting integer."},
        {"System.was_key_down([])", "Expecting integer."},
        {"System.get_touch_position(\"0\")", "Expecting integer."},
        {"System.iphone_override_mouse_position(1)", "Expecting numeric."},
        {"System.degrees_to_rotation(\"1\")", "Expecting float."},
        {"System.normalize_rotation()", "Expecting float."},
        {"System.set_sound_category_volume(\"1\", 1.0)", "Expecting integer."},
        {"System.set_sound_category_volume(1, \"1\")", "Expecting float."},
        {"System.get_sound_category_volume(null)", "Expecting integer."},
        {"System.set_music_sound_category(\"a\")", "Expecting integer."},
        {"System.set_clear_color(1, 2, 3)", "Expecting numeric."},
        {"System.open_url(3)", "Expecting string."},
        {"System.cache_resource(\"sprite\")", "Expecting string."},
        {"System.load_script(\"missing.nut\")", "Can't load 'missing.nut' file."},
        {"System.run_script(3)", "Can't load '' file."},
        {"System.message({}.setdelegate({ function _tostring() { throw \"boom\" } }))", "boom"},
    };
    // Prefixing "return " makes the call the snippet's result, and streaming the call text names
    // the failing case in the report.
    for (const Case& c : cases) EXPECT_EQ(run_error(std::string("return ") + c.call), c.error) << c.call;
}

// sqrt, format, blob and clock each come from a different standard library, so one call per
// library shows it is registered.
TEST_F(ScriptApiTest, StandardLibrariesWithoutIo) {
    EXPECT_FLOAT_EQ(run_float("return sqrt(16)"), 4.0f);
    EXPECT_EQ(run_string("return format(\"%d-%s\", 3, \"x\")"), "3-x");
    EXPECT_EQ(run_int("local b = blob(4); return b.len()"), 4);
    EXPECT_EQ(run_string("return typeof clock()"), "float");
    // The root table must not hold the file class or the functions that load files from disk, so
    // scripts have no file access through the standard libraries.
    EXPECT_FALSE(run_bool("return \"file\" in getroottable()"));
    EXPECT_FALSE(run_bool("return \"dofile\" in getroottable()"));
    EXPECT_FALSE(run_bool("return \"loadfile\" in getroottable()"));
}

// Calling each class with no arguments must succeed, because the instanceof check needs a real
// instance.
TEST_F(ScriptApiTest, EngineClassesDeriveFromEngineObject) {
    for (const char* cls : {"ResourceObject", "SoundChannel", "HTTPPost", "File", "View2d", "Camera", "Curve"}) {
        EXPECT_EQ(run_string(std::string("return typeof ") + cls), "class") << cls;
        EXPECT_TRUE(run_bool(std::string("return ") + cls + "() instanceof EngineObject")) << cls;
    }
    EXPECT_EQ(run_string("return typeof EngineObject"), "class");
    // A null base makes EngineObject the top of the engine's class tree.
    EXPECT_TRUE(run_bool("return EngineObject.getbase() == null"));
    // These three are only checked to be classes; the refusal cases below use GameObject and
    // RandomGenerator as a `this` that EngineObject's methods reject.
    for (const char* cls : {"GameObject", "RandomGenerator", "PerlinNoise"})
        EXPECT_EQ(run_string(std::string("return typeof ") + cls), "class") << cls;
    EXPECT_EQ(run_string("return typeof System"), "table");
    // vec2 is a plain function, not a class, so scripts call it without constructing anything.
    EXPECT_EQ(run_string("return typeof vec2"), "function");
    EXPECT_EQ(run_string("return typeof System.is_xbutton_down"), "function");
}

// `.call(x)` runs the method with x as `this`, so the native type check is what refuses it: class
// methods report "Expecting <class>", and EngineObject's report "Expecting T". For the null
// entries only the failure is checked.
TEST_F(ScriptApiTest, WrongThisAndWrongArgumentsAreRefused) {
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
    for (const Case& c : cases) {
        const test::RunResult r = run(std::string("return ") + c.call);
        EXPECT_FALSE(r.ok) << c.call;
        // A null error means the message comes from the VM, so its wording is not pinned down.
        if (c.error) {
            EXPECT_EQ(r.error, c.error) << c.call;
        }
    }
    // Camera takes its viewport size as a two-element array and its viewport position as two
    // numbers, while the array form of the position is refused above.
    EXPECT_TRUE(run("Camera().set_viewport_size([1, 2])").ok);
    EXPECT_TRUE(run("Camera().set_viewport_position(1, 2)").ok);
}

TEST_F(ScriptApiTest, OwnershipThroughEngineObject) {
    ok("a <- View2d(); b <- Camera()");
    EXPECT_TRUE(run_bool("return a.get_owner() == null"));
    ok("a.set_owner(b)");
    EXPECT_TRUE(run_bool("return a.get_owner() == b"));
    // The script-level owner link must be the same link the C++ objects hold.
    EXPECT_EQ(native<View2d>("a")->owner(), native<Camera>("b"));
    ok("a.set_owner(null)");
    EXPECT_TRUE(run_bool("return a.get_owner() == null"));
    // Only an engine object can own one: anything else clears the owner.
    for (const char* other : {"GameObject()", "RandomGenerator()", "(class {})()", "5", "\"b\""}) {
        ok("a.set_owner(b)");
        ok(std::string("a.set_owner(") + other + ")");
        EXPECT_TRUE(run_bool("return a.get_owner() == null")) << other;
    }
    // An owner keeps an object alive after the script lets go of it.
    ok("local c = Camera(); c.set_owner(b); c = null");
    // c is no longer reachable from the script, yet b still lists an owned object, so the owner
    // holds the only reference.
    Camera* cam = native<Camera>("b");
    ASSERT_NE(cam->first_owned(), nullptr);
    // Owning another object gives b no owner of its own.
    EXPECT_TRUE(run_bool("return b.get_owner() == null"));
    // Releases the script's hold on both objects before the test ends.
    ok("b = null; a = null");
}

}  // namespace
}  // namespace me

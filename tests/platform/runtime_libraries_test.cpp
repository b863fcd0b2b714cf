// The leak checker names the library of every frame by what is mapped when
// it runs, at exit. A library named by a leak suppression must therefore not
// be unmapped before then, whatever else the machine has loaded. The dynamic
// loader's own trace tells when the last dlopen reference to a library goes
// away and when a library is unmapped; neither may happen to a suppressed
// library. Then the run passes the leak check (a game that drew used to end
// with status 1: two blocks of the GL driver, unloaded with the display).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// The library names of the "leak:" lines of a suppression text.
std::set<std::string> suppressed_libraries(const std::string& text) {
    std::set<std::string> names;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("leak:", 0) == 0) names.insert(line.substr(5));
    }
    return names;
}

TEST(RuntimeLibraries, SuppressedLibrariesStayMappedUntilExit) {
    if (!me::test::display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    const std::string source = me::test::source_dir();
    ASSERT_FALSE(source.empty()) << "the source folder is unknown";
    std::set<std::string> libraries = suppressed_libraries(me::test::read_file(source + "/tools/lsan.supp"));
    ASSERT_TRUE(libraries.count("libdbus")) << "the suppression file names libdbus";
    ASSERT_TRUE(libraries.count("swrast_dri")) << "the suppression file names the GL driver";
    libraries.insert("libdbus-1.so");  // the platform's built-in suppression

    me::test::TempDir dir;
    dir.write("boot.config", "system::save_dir = \"root:save\"\n");
    dir.write("scripts/constants.nut", "");
    // The GL driver is unloaded with the display only after something was
    // drawn: one object, for a few frames.
    dir.write("scripts/main.nut",
              "class Game {\n"
              "    scene = null; frames = 0;\n"
              "    function init() {\n"
              "        scene = Scene(); scene.set_view(View2d());\n"
              "        local o = SceneObject(); o.set_sprite(\"_white_\"); o.set_position(10, 10); o.set_scene(scene);\n"
              "        ::g_drawn <- o;\n"
              "    }\n"
              "    function update(step) { scene.update(step); if (++frames == 5) ::System.request_quit(); }\n"
              "    function render() { scene.render_2d(); }\n"
              "}\n"
              "return Game();\n");
    me::test::Process p(me::test::engine_binary(), dir.path(), {{"LD_DEBUG", "files"}});
    ASSERT_TRUE(p.wait(60)) << p.err();
    EXPECT_EQ(p.exit_code(), 0) << p.err();

    const std::string trace = p.err();
    ASSERT_NE(trace.find("calling init:"), std::string::npos) << "the loader's trace is missing";
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        // The last reference going, or (when the loader does not name the
        // file in that line, as for the GL driver) the module being unmapped.
        const bool last_close =
            line.find("closing file=") != std::string::npos && line.find("direct_opencount=0") != std::string::npos;
        if (!last_close && line.find("destroying link map") == std::string::npos) continue;
        for (const std::string& name : libraries)
            EXPECT_EQ(line.find(name), std::string::npos) << "unloaded before the leak check: " << line;
    }
}

}  // namespace

// The leak checker names the library of every frame by what is mapped when
// it runs, at exit. A library named by a leak suppression must therefore not
// be unmapped before then, whatever else the machine has loaded. The dynamic
// loader's own trace tells when the last dlopen reference to a library goes
// away; that must never happen to a suppressed library.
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
        if (line.rfind("leak:lib", 0) == 0) names.insert(line.substr(5));
    }
    return names;
}

TEST(RuntimeLibraries, SuppressedLibrariesStayMappedUntilExit) {
    if (!me::test::display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    const std::string source = me::test::source_dir();
    ASSERT_FALSE(source.empty()) << "the source folder is unknown";
    std::set<std::string> libraries = suppressed_libraries(me::test::read_file(source + "/tools/lsan.supp"));
    ASSERT_TRUE(libraries.count("libdbus")) << "the suppression file names libdbus";
    libraries.insert("libdbus-1.so");  // the platform's built-in suppression

    me::test::TempDir dir;
    dir.write("boot.config", "system::save_dir = \"root:save\"\n");
    dir.write("scripts/constants.nut", "");
    dir.write("scripts/main.nut",
              "class Game { frames = 0; function update(step) { if (++frames == 3) ::System.request_quit(); } }\n"
              "return Game();\n");
    me::test::Process p(me::test::engine_binary(), dir.path(), {{"LD_DEBUG", "files"}});
    ASSERT_TRUE(p.wait(60)) << p.err();
    ASSERT_EQ(p.exit_code(), 0) << p.err();

    const std::string trace = p.err();
    ASSERT_NE(trace.find("calling init:"), std::string::npos) << "the loader's trace is missing";
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("closing file=") == std::string::npos || line.find("direct_opencount=0") == std::string::npos)
            continue;
        for (const std::string& name : libraries)
            EXPECT_EQ(line.find(name), std::string::npos) << "unloaded before the leak check: " << line;
    }
}

}  // namespace

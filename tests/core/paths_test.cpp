/*
 * Tests the path helpers against the fixture's temporary directory, which the expectations treat
 * as the home folder. The tests cover normalising and joining, the "user:" and "root:" prefixes,
 * the save folder driven by the system::save_dir variable, and creating parent directories. They
 * also cover finding the documents folder from the user-dirs file. Tests that need a different
 * environment override HOME or XDG_CONFIG_HOME through ScopedEnv for their own scope.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/cvar.h"
#include "core/paths.h"
#include "support/script_fixture.h"

using me::String;
using me::test::str;

namespace {


// True only when stat succeeds and the entry is a directory; a missing path or a plain file both
// give false.
bool is_dir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

class PathsTest : public me::test::ScriptFixture {
protected:
    // The documents folder the expectations look for under the fixture's directory.
    std::string docs() const { return dir().path() + "/Documents"; }
};

TEST_F(PathsTest, NormaliseAndJoin) {
    EXPECT_EQ(str(me::normalize_path("a/b//")), "a/b");
    // A path of only separators keeps both slashes. A leading double slash survives normalising,
    // while backslashes after it become forward slashes and the trailing one is dropped.
    EXPECT_EQ(str(me::normalize_path("//")), "//");
    EXPECT_EQ(str(me::normalize_path("//net\\share\\")), "//net/share");
    EXPECT_EQ(str(me::join_path("data", "a.png")), "data/a.png");
    // A trailing slash on the first part is not doubled, and an empty first part yields the second
    // part unchanged.
    EXPECT_EQ(str(me::join_path("data/", "sub/a.png")), "data/sub/a.png");
    EXPECT_EQ(str(me::join_path("", "a.png")), "a.png");
    EXPECT_EQ(str(me::data_folder()), "data");
}

TEST_F(PathsTest, ResolvePathPrefix) {
    // "user:" maps onto the documents folder, and "root:" is stripped, leaving the rest as given
    // whether absolute or relative. Text without a known prefix passes through untouched.
    EXPECT_EQ(str(me::resolve_path_prefix("user:saves/x.txt")), docs() + "/saves/x.txt");
    EXPECT_EQ(str(me::resolve_path_prefix("root:C:/games")), "C:/games");
    EXPECT_EQ(str(me::resolve_path_prefix("root:data/a.png")), "data/a.png");
    EXPECT_EQ(str(me::resolve_path_prefix("C:/games")), "C:/games");
    EXPECT_EQ(str(me::resolve_path_prefix("saves")), "saves");
    EXPECT_EQ(str(me::resolve_path_prefix("User:x")), "User:x");  // compared case-sensitively
    struct stat st;
    // Resolving a user path has the side effect of creating the documents folder.
    EXPECT_EQ(stat(docs().c_str(), &st), 0) << "the documents folder is created";
}

TEST_F(PathsTest, UserPrefixWithoutDocumentsFolderFallsBackToHome) {
    // HOME is a plain file here, so no Documents folder can be made in it.
    const std::string home = dir().write("not_a_folder", "x");
    me::test::ScopedEnv env("HOME", home.c_str());
    // The user path still resolves, but against HOME itself, and the failure is logged.
    EXPECT_EQ(str(me::resolve_path_prefix("user:game/save.txt")), home + "/game/save.txt");
    EXPECT_TRUE(log_has("error: Failed to obtain My Documents directory.\n"));
}

TEST_F(PathsTest, SaveFolderFollowsTheVariable) {
    // At its default the variable gives a relative folder name. Setting it to a prefixed path
    // makes save_folder resolve the prefix and drop the trailing slash.
    EXPECT_EQ(str(me::save_folder()), "Tessavel Engine");
    EXPECT_EQ(str(me::save_path("game_config.txt")), "Tessavel Engine/game_config.txt");
    me::g_cvars->set_text("system::save_dir", "user:My Game/");
    EXPECT_EQ(str(me::save_folder()), docs() + "/My Game");
    EXPECT_EQ(str(me::save_path("game_log.txt")), docs() + "/My Game/game_log.txt");
    // "root:" with an absolute path gives that path directly.
    me::g_cvars->set_text("system::save_dir", "root:/tmp/x");
    EXPECT_EQ(str(me::save_path("a.txt")), "/tmp/x/a.txt");
}

TEST_F(PathsTest, CreateParentDirectoriesMakesEveryFolderButTheFile) {
    // Only the folders are made; the last component is taken as a file name and is not created.
    me::create_parent_directories(String((dir().path() + "/a/b/c/file.txt").c_str()));
    struct stat st;
    EXPECT_EQ(stat((dir().path() + "/a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(stat((dir().path() + "/a/b/c/file.txt").c_str(), &st), 0);
    // A second call on folders that already exist must not fail.
    me::create_parent_directories(String((dir().path() + "/a/b/c/file.txt").c_str()));  // exists: fine
}

// ---------------------------------------------------------------------------
// Home and documents folders

TEST_F(PathsTest, DocumentsFolderDefaultsToHomeDocuments) {
    // With no user-dirs file, the folder is HOME/Documents, created on demand.
    EXPECT_EQ(str(me::get_documents_folder()), dir().path() + "/Documents");
    EXPECT_TRUE(is_dir(dir().path() + "/Documents")) << "created when missing";
}

TEST_F(PathsTest, DocumentsFolderFromUserDirs) {
    // The cases show the parsing rules. Comments and other keys are skipped, spaces round '=' are
    // allowed, escaped quotes are unescaped, a trailing slash is dropped and $HOME expands.
    // Absolute paths are kept, and relative or unterminated values fall back to HOME/Documents.
    struct Case {
        std::string line;
        std::string expected;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", dir().path() + "/Docs"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Files\\\"/\"\n",
         dir().path() + "/My \"Files\""},
        {"XDG_DOCUMENTS_DIR=\"" + dir().path() + "/abs/docs\"\n", dir().path() + "/abs/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", dir().path()},
        {"XDG_DOCUMENTS_DIR=\"relative/path\"\n", dir().path() + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated\n", dir().path() + "/Documents"},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same user-dirs file, so every case sees only its own line.
        dir().write(".config/user-dirs.dirs", c.line);
        EXPECT_EQ(str(me::get_documents_folder()), c.expected) << c.line;
        // Every result, fallbacks included, exists as a folder after the call.
        EXPECT_TRUE(is_dir(c.expected));
    }
}

TEST_F(PathsTest, DocumentsFolderHonoursXdgConfigHome) {
    // The file lies outside HOME/.config, so it can only be found through XDG_CONFIG_HOME.
    dir().write("elsewhere/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Other\"\n");
    me::test::ScopedEnv env("XDG_CONFIG_HOME", (dir().path() + "/elsewhere").c_str());
    EXPECT_EQ(str(me::get_documents_folder()), dir().path() + "/Other");
}

TEST_F(PathsTest, DocumentsFolderThatCannotBeMade) {
    const std::string home = dir().write("plain_file", "");
    me::test::ScopedEnv env("HOME", home.c_str());
    // The failure gives an empty string, while the home folder still reports HOME as set.
    EXPECT_EQ(str(me::get_documents_folder()), "");
    EXPECT_TRUE(log_has("error: Failed to obtain My Documents directory.\n"));
    EXPECT_EQ(str(me::get_home_folder()), home);
}

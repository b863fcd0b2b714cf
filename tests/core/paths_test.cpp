#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/cvar.h"
#include "core/paths.h"
#include "support/script_fixture.h"

using me::String;

namespace {

std::string str(const String& s) { return std::string(s.c_str(), s.length()); }

}  // namespace

class PathsTest : public me::test::ScriptFixture {
protected:
    bool log_has(const std::string& text) { return log_text().find(text) != std::string::npos; }
    std::string docs() const { return dir().path() + "/Documents"; }
};

TEST_F(PathsTest, NormaliseAndJoin) {
    EXPECT_EQ(str(me::normalize_path("a/b//")), "a/b");
    EXPECT_EQ(str(me::normalize_path("//")), "//");
    EXPECT_EQ(str(me::normalize_path("//net\\share\\")), "//net/share");
    EXPECT_EQ(str(me::join_path("data", "a.png")), "data/a.png");
    EXPECT_EQ(str(me::join_path("data/", "sub/a.png")), "data/sub/a.png");
    EXPECT_EQ(str(me::join_path("", "a.png")), "a.png");
    EXPECT_EQ(str(me::data_folder()), "data");
}

TEST_F(PathsTest, ResolvePathPrefix) {
    EXPECT_EQ(str(me::resolve_path_prefix("user:saves/x.txt")), docs() + "/saves/x.txt");
    EXPECT_EQ(str(me::resolve_path_prefix("root:C:/games")), "C:/games");
    EXPECT_EQ(str(me::resolve_path_prefix("root:data/a.png")), "data/a.png");
    EXPECT_EQ(str(me::resolve_path_prefix("C:/games")), "C:/games");
    EXPECT_EQ(str(me::resolve_path_prefix("saves")), "saves");
    EXPECT_EQ(str(me::resolve_path_prefix("User:x")), "User:x");  // compared case-sensitively
    struct stat st;
    EXPECT_EQ(stat(docs().c_str(), &st), 0) << "the documents folder is created";
}

TEST_F(PathsTest, UserPrefixWithoutDocumentsFolderFallsBackToHome) {
    // HOME is a plain file here, so no Documents folder can be made in it.
    const std::string home = dir().write("not_a_folder", "x");
    me::test::ScopedEnv env("HOME", home.c_str());
    EXPECT_EQ(str(me::resolve_path_prefix("user:game/save.txt")), home + "/game/save.txt");
    EXPECT_TRUE(log_has("error: Failed to obtain My Documents directory.\n"));
}

TEST_F(PathsTest, SaveFolderFollowsTheVariable) {
    EXPECT_EQ(str(me::save_folder()), "Tessavel Engine");
    EXPECT_EQ(str(me::save_path("game_config.txt")), "Tessavel Engine/game_config.txt");
    me::g_cvars->set_text("system::save_dir", "user:My Game/");
    EXPECT_EQ(str(me::save_folder()), docs() + "/My Game");
    EXPECT_EQ(str(me::save_path("game_log.txt")), docs() + "/My Game/game_log.txt");
    me::g_cvars->set_text("system::save_dir", "root:/tmp/x");
    EXPECT_EQ(str(me::save_path("a.txt")), "/tmp/x/a.txt");
}

TEST_F(PathsTest, CreateParentDirectoriesMakesEveryFolderButTheFile) {
    me::create_parent_directories(String((dir().path() + "/a/b/c/file.txt").c_str()));
    struct stat st;
    EXPECT_EQ(stat((dir().path() + "/a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(stat((dir().path() + "/a/b/c/file.txt").c_str(), &st), 0);
    me::create_parent_directories(String((dir().path() + "/a/b/c/file.txt").c_str()));  // exists: fine
}

// Files the engine rewrites are replaced whole: until the new contents are
// complete and on the disk, the old file stays as it was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "core/atomic_file.h"
#include "core/cvar.h"
#include "support/script_fixture.h"

using Fault = me::AtomicFileWriter::Fault;
using me::String;

namespace {

class AtomicFileTest : public me::test::ScriptFixture {
protected:
    void TearDown() override {
        // Clearing the injected fault here keeps a failing test from leaving later tests unable to
        // write.
        me::AtomicFileWriter::set_fault(Fault::NONE);
        ScriptFixture::TearDown();
    }
    // The sorted names in a folder of the test directory, "." entries left out.
    std::string names(const std::string& folder) const {
        // A set gives a sorted listing, so the expected strings don't depend on directory order.
        std::set<std::string> found;
        DIR* d = opendir(dir().file(folder).c_str());
        // A missing folder yields a marker that no expected listing equals.
        if (!d) return "<no folder>";
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') found.insert(e->d_name);
        closedir(d);
        std::string out;
        for (const std::string& n : found) out += (out.empty() ? "" : ",") + n;
        return out;
    }
};

TEST_F(AtomicFileTest, ReplacesOnlyWhenComplete) {
    const std::string path = dir().write("f/data.txt", "old");
    // A mode other than the default lets the final check tell whether the replacement carried it
    // over.
    chmod(path.c_str(), 0640);
    me::AtomicFileWriter w;
    ASSERT_TRUE(w.open(String(path.c_str())));
    ASSERT_TRUE(w.write("new ", 4));
    ASSERT_TRUE(w.write("contents", 8));
    // Two writes have gone out, yet the path still holds the old bytes.
    EXPECT_EQ(dir().read("f/data.txt"), "old") << "nothing changes before the commit";
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(dir().read("f/data.txt"), "new contents");
    // A single name in the folder means the temporary file that took the writes is gone after the
    // commit.
    EXPECT_EQ(names("f"), "data.txt");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
}

TEST_F(AtomicFileTest, FailuresKeepTheOldFileAndLeaveNoTemporaryFile) {
    // Each fault makes a different stage fail: the data write, the flush to disk, or the final
    // rename.
    for (Fault fault : {Fault::WRITE, Fault::SYNC, Fault::RENAME}) {
        dir().write("f/data.txt", "old");
        me::AtomicFileWriter::set_fault(fault);
        EXPECT_FALSE(me::write_file_atomically(String(dir().file("f/data.txt").c_str()), "new", 3));
        // The fault is cleared before the checks so that reading and listing work normally.
        me::AtomicFileWriter::set_fault(Fault::NONE);
        EXPECT_EQ(dir().read("f/data.txt"), "old") << static_cast<int>(fault);
        EXPECT_EQ(names("f"), "data.txt") << static_cast<int>(fault);
    }
    // Dropped without a commit: the same.
    {
        me::AtomicFileWriter w;
        ASSERT_TRUE(w.open(String(dir().file("f/data.txt").c_str())));
        w.write("new", 3);
    }
    // The writer above ended at its closing brace without a commit, which must discard its
    // temporary file and leave the target as it was.
    EXPECT_EQ(dir().read("f/data.txt"), "old");
    EXPECT_EQ(names("f"), "data.txt");
}

TEST_F(AtomicFileTest, TemporariesOfEndedProcessesAreRemovedAtTheNextSave) {
    // Left by a process killed while saving (no such process id can run),
    // by one that still runs (process 1), and files that only look alike.
    dir().write("f/data.txt", "old");
    // Temporary names take the form "<target>.<process id>.tmp"; this id is too large for any
    // running process.
    dir().write("f/data.txt.999999999.tmp", "half");
    dir().write("f/data.txt.1.tmp", "busy");
    dir().write("f/data.txt.x.tmp", "other");
    dir().write("f/other.txt.999999999.tmp", "other");
    ASSERT_TRUE(me::write_file_atomically(String(dir().file("f/data.txt").c_str()), "new", 3));
    // Only the temporary of the ended process is gone; the one of process 1, which is always
    // running, the one with a non-numeric id, and the one of another target all remain.
    EXPECT_EQ(names("f"), "data.txt,data.txt.1.tmp,data.txt.x.tmp,other.txt.999999999.tmp");
}

TEST_F(AtomicFileTest, LinksStayLinksAndFoldersAreRefused) {
    const std::string real = dir().write("f/real.txt", "old");
    // Writing through the link must change the file it points to, not replace the link.
    ASSERT_EQ(symlink(real.c_str(), dir().file("f/link.txt").c_str()), 0);
    ASSERT_TRUE(me::write_file_atomically(String(dir().file("f/link.txt").c_str()), "new", 3));
    struct stat st;
    ASSERT_EQ(lstat(dir().file("f/link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(dir().read("f/real.txt"), "new");

    dir().write("f/folder/inside", "x");
    // A folder at the path makes the write fail and leaves what is inside alone.
    EXPECT_FALSE(me::write_file_atomically(String(dir().file("f/folder").c_str()), "new", 3));
    EXPECT_EQ(dir().read("f/folder/inside"), "x");
}

TEST_F(AtomicFileTest, DevicesAreWrittenInPlace) {
    // A device can't be replaced by a file (and must not be).
    if (access("/dev/null", W_OK) != 0) GTEST_SKIP() << "no /dev/null";
    // The bytes go straight into the device, which is still a character device afterward.
    EXPECT_TRUE(me::write_file_atomically(String("/dev/null"), "x", 1));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(AtomicFileTest, ScriptFileReplacesTheOldOneAtClose) {
    // Script files in the "save" area land under the save folder, "Tessavel Engine" by default,
    // and each written line ends in CRLF.
    dir().write("Tessavel Engine/save.txt", "old\r\n");
    // The File sits in a root-table slot so that it stays open between this run and the one that
    // closes it.
    EXPECT_TRUE(run_bool(R"(
        ::f <- File();
        ::f.open("save.txt", "w", "save");
        return ::f.write_line("new");
    )"));
    EXPECT_EQ(dir().read("Tessavel Engine/save.txt"), "old\r\n") << "a kill now would keep the old save";
    // For a script file, close is the point where the new contents replace the old.
    run("::f.close();");
    EXPECT_EQ(dir().read("Tessavel Engine/save.txt"), "new\r\n");
    EXPECT_EQ(names("Tessavel Engine"), "save.txt");
}

TEST_F(AtomicFileTest, ScriptFileThatFailsToWriteKeepsTheOldOne) {
    dir().write("Tessavel Engine/save.txt", "old\r\n");
    me::AtomicFileWriter::set_fault(Fault::WRITE);
    // With writes failing, write_line reports false, and the close that follows must not replace
    // the old save.
    EXPECT_FALSE(run_bool(R"(
        local f = File();
        f.open("save.txt", "w", "save");
        local ok = f.write_line("new");
        f.close();
        return ok;
    )"));
    EXPECT_EQ(dir().read("Tessavel Engine/save.txt"), "old\r\n");
    EXPECT_EQ(names("Tessavel Engine"), "save.txt");
}

TEST_F(AtomicFileTest, ScriptFileLeftOpenIsCompletedAtANormalExit) {
    // EXPECT_EXIT runs the block in a child process; std::exit(0) is a normal exit, so exit-time
    // handlers and static destructors run while the file is still open, and the parent then checks
    // the disk.
    EXPECT_EXIT(
        {
            run("::kept <- File(); ::kept.open(\"open.txt\", \"w\", \"save\"); ::kept.write_line(\"written\");");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The child's changes to the disk are visible here because only the process was separate.
    EXPECT_EQ(dir().read("Tessavel Engine/open.txt"), "written\r\n");
    EXPECT_EQ(names("Tessavel Engine"), "open.txt");
}

}  // namespace

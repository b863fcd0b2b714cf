/*
 * Drives the script File class through ScriptFixture's run helpers and checks the files it leaves
 * on disk. The third open argument picks where a relative path lands: "save" goes under the folder
 * named by system::save_dir ("Tessavel Engine" when not set here), while no argument or "other"
 * goes under data. write_line ends each line with CR LF, read_line strips line ends and gives null
 * at the end, and failures come back as false or null with errors in the log.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/cvar.h"
#include "core/file_object.h"
#include "support/script_fixture.h"

using me::String;

class FileObjectTest : public me::test::ScriptFixture {};

// save_dir "user:My Game" puts the save folder in the Documents folder under the fixture's
// directory. Reading back with "home" reaches the same file, and the empty middle line comes back
// as "", so the joined result shows two bars in a row.
TEST_F(FileObjectTest, ScriptWritesAndReadsBackLinesInTheSaveFolder) {
    me::g_cvars->set_text("system::save_dir", "user:My Game");
    EXPECT_TRUE(run_bool(R"(
        local f = File();
        if (!f.open("saves/notes.txt", "w", "save")) return false;
        foreach (line in ["first", "", "third line"])
            if (!f.write_line(line)) return false;
        return f.close();
    )"));
    EXPECT_EQ(dir().read("Documents/My Game/saves/notes.txt"), "first\r\n\r\nthird line\r\n");
    EXPECT_EQ(run_string(R"(
        local f = File();
        if (!f.open("saves/notes.txt", "r", "home")) return "open failed";
        local lines = [];
        local line;
        while ((line = f.read_line()) != null) lines.append(line);
        f.close();
        return lines.reduce(@(a, b) a + "|" + b);
    )"),
              "first||third line");
}

// The file mixes CR LF and bare LF endings and ends without one; read_line returns each line
// either way, then null on the fourth call.
TEST_F(FileObjectTest, ScriptFileInTheDataFolder) {
    dir().write("data/levels/a.txt", "a\r\n\nlast");
    EXPECT_EQ(run_string(R"(
        local f = File();
        if (!f.open("levels/a.txt", "r")) return "open failed";
        local out = "";
        for (local i = 0; i < 4; ++i) {
            local line = f.read_line();
            out += "[" + (line == null ? "null" : line) + "]";
        }
        return out;
    )"),
              "[a][][last][null]");
    // With "other" the path also lands under data, and the missing out folder is created when
    // writing.
    EXPECT_TRUE(run_bool(R"(
        local f = File();
        return f.open("out/b.txt", "w", "other") && f.write_line("x") && f.close();
    )"));
    EXPECT_EQ(dir().read("data/out/b.txt"), "x\r\n");
}

// Misuse of an open or closed File returns false or null, while a non-string path or a wrong this
// raises a script error.
TEST_F(FileObjectTest, ScriptFileFailures) {
    // Unknown mode.
    EXPECT_FALSE(run_bool(R"(return File().open("a.txt", "a", "save");)"));
    // Missing file.
    EXPECT_FALSE(run_bool(R"(return File().open("missing.txt", "r");)"));
    // A path without a root is looked up under data, so the log names data/missing.txt.
    EXPECT_TRUE(log_has("error: Can't open file 'data/missing.txt' for reading.\nerror: Can't read file 'data/missing.txt'.\n"));
    // Not open for writing.
    EXPECT_FALSE(run_bool(R"(return File().write_line("x");)"));
    dir().write("data/r.txt", "line");
    EXPECT_FALSE(run_bool(R"(local f = File(); f.open("r.txt", "r"); return f.write_line("x");)"));
    // Reading a file open for writing, or a closed one.
    EXPECT_EQ(run(R"(local f = File(); f.open("w.txt", "w"); return f.read_line();)").value.type(), OT_NULL);
    EXPECT_EQ(run(R"(return File().read_line();)").value.type(), OT_NULL);
    // Closing a closed file succeeds.
    EXPECT_TRUE(run_bool(R"(return File().close();)"));
    // Argument errors.
    EXPECT_NE(run_error(R"(File().open(1, "r");)").find("string"), std::string::npos);
    // open called on an object that is not a File is rejected with exactly this message.
    EXPECT_EQ(run_error(R"(File.open.call(EngineObject(), "a", "r");)"), "Expecting File");
}

// With save_dir "root:/dev", the name "full" in the save folder is /dev/full, which opens but
// fails writes that reach it. Returning true when open fails makes the EXPECT_FALSE catch that
// case.
TEST_F(FileObjectTest, ScriptFileReportsWriteAndCloseFailures) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    me::g_cvars->set_text("system::save_dir", "root:/dev");
    EXPECT_FALSE(run_bool(R"(
        local f = File();
        if (!f.open("full", "w", "save")) return true;
        f.write_line("short");
        return f.close();
    )"));
    // The short line only reaches the device when close flushes it, so close is where the failure
    // shows.
    EXPECT_TRUE(log_has("error: Error closing file. Disk full?\n"));
    // Doubling from one byte reaches 16384, and a line that long makes write_line itself fail; the
    // logged count is the text alone, without the two line-end bytes.
    EXPECT_FALSE(run_bool(R"(
        local f = File();
        if (!f.open("full", "w", "save")) return true;
        local s = "x";
        while (s.len() < 16384) s += s;
        local ok = f.write_line(s);
        f.close();
        return ok;
    )"));
    EXPECT_TRUE(log_has("error: Error writing 16384 bytes to the file.\n"));
}

// A second open on the same File first closes the file it holds, flushing "kept" into a.txt.
TEST_F(FileObjectTest, ReopeningClosesTheOpenFile) {
    EXPECT_TRUE(run_bool(R"(
        local f = File();
        f.open("a.txt", "w", "save");
        f.write_line("kept");
        f.open("b.txt", "w", "save");
        f.write_line("b");
        return f.close();
    )"));
    EXPECT_EQ(dir().read("Tessavel Engine/a.txt"), "kept\r\n");
    EXPECT_EQ(dir().read("Tessavel Engine/b.txt"), "b\r\n");
}

// Dropping the last reference to an open File closes it, so the buffered line still reaches the
// disk.
TEST_F(FileObjectTest, DroppingAnOpenFileFlushesIt) {
    EXPECT_TRUE(run_bool(R"(
        local f = File();
        f.open("dropped.txt", "w", "save");
        f.write_line("still written");
        f = null;
        return true;
    )"));
    EXPECT_EQ(dir().read("Tessavel Engine/dropped.txt"), "still written\r\n");
}

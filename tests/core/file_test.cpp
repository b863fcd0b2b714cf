/*
 * Tests the file layer: path normalising, joining and prefix resolution, the save folder driven by
 * system::save_dir, the StdFile wrapper, whole-file reads with size limits, XML parsing with a
 * nesting limit, text helpers and the script File class. Tests run with the fixture's directory as
 * the working folder, so relative paths land in dir(), and errors are checked through the captured
 * log. Large inputs are built in memory or as sparse files so that limits can be crossed cheaply.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/cvar.h"
#include "core/file.h"
#include "core/file_object.h"
#include "core/log.h"
#include "support/script_fixture.h"

using me::String;
using me::WideString;

namespace {

// Copies length bytes rather than stopping at the first zero, so embedded zero bytes survive.
std::string str(const String& s) { return std::string(s.c_str(), s.length()); }

// A sparse file of `size` bytes.
void make_sized_file(const std::string& path, off_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Extends the file to size without writing any data.
    ASSERT_EQ(ftruncate(fileno(f), size), 0);
    std::fclose(f);
}

}  // namespace

class FileTest : public me::test::ScriptFixture {
protected:
    // True when text occurs anywhere in the log captured so far.
    bool log_has(const std::string& text) { return log_text().find(text) != std::string::npos; }
    // The Documents folder under the fixture directory, where the "user:" prefix resolves.
    std::string docs() const { return dir().path() + "/Documents"; }
};

// ---------------------------------------------------------------------------
// Paths

TEST_F(FileTest, NormaliseAndJoin) {
    // Trailing slashes go and backslashes become slashes, but a leading double slash is kept, even
    // on its own.
    EXPECT_EQ(str(me::normalize_path("a/b//")), "a/b");
    EXPECT_EQ(str(me::normalize_path("//")), "//");
    EXPECT_EQ(str(me::normalize_path("//net\\share\\")), "//net/share");
    // Joining adds a slash only when the first part lacks one; an empty first part yields the
    // second unchanged.
    EXPECT_EQ(str(me::join_path("data", "a.png")), "data/a.png");
    EXPECT_EQ(str(me::join_path("data/", "sub/a.png")), "data/sub/a.png");
    EXPECT_EQ(str(me::join_path("", "a.png")), "a.png");
    EXPECT_EQ(str(me::data_folder()), "data");
}

TEST_F(FileTest, ResolvePathPrefix) {
    // "user:" maps into Documents and "root:" is simply stripped; paths with no prefix,
    // drive-letter ones included, pass through as given.
    EXPECT_EQ(str(me::resolve_path_prefix("user:saves/x.txt")), docs() + "/saves/x.txt");
    EXPECT_EQ(str(me::resolve_path_prefix("root:C:/games")), "C:/games");
    EXPECT_EQ(str(me::resolve_path_prefix("root:data/a.png")), "data/a.png");
    EXPECT_EQ(str(me::resolve_path_prefix("C:/games")), "C:/games");
    EXPECT_EQ(str(me::resolve_path_prefix("saves")), "saves");
    EXPECT_EQ(str(me::resolve_path_prefix("User:x")), "User:x");  // compared case-sensitively
    struct stat st;
    EXPECT_EQ(stat(docs().c_str(), &st), 0) << "the documents folder is created";
}

TEST_F(FileTest, UserPrefixWithoutDocumentsFolderFallsBackToHome) {
    // HOME is a plain file here, so no Documents folder can be made in it.
    const std::string home = dir().write("not_a_folder", "x");
    me::test::ScopedEnv env("HOME", home.c_str());
    // Without a Documents folder the user path falls back to HOME itself, and the failure is
    // logged.
    EXPECT_EQ(str(me::resolve_path_prefix("user:game/save.txt")), home + "/game/save.txt");
    EXPECT_TRUE(log_has("error: Failed to obtain My Documents directory.\n"));
}

TEST_F(FileTest, SaveFolderFollowsTheVariable) {
    // By default the save folder is a relative name; a "user:" value with a trailing slash
    // resolves into Documents without that slash, and "root:" gives the folder as written.
    EXPECT_EQ(str(me::save_folder()), "Tessavel Engine");
    EXPECT_EQ(str(me::save_path("game_config.txt")), "Tessavel Engine/game_config.txt");
    me::g_cvars->set_text("system::save_dir", "user:My Game/");
    EXPECT_EQ(str(me::save_folder()), docs() + "/My Game");
    EXPECT_EQ(str(me::save_path("game_log.txt")), docs() + "/My Game/game_log.txt");
    me::g_cvars->set_text("system::save_dir", "root:/tmp/x");
    EXPECT_EQ(str(me::save_path("a.txt")), "/tmp/x/a.txt");
}

TEST_F(FileTest, CreateParentDirectoriesMakesEveryFolderButTheFile) {
    // Only the folders up to the last slash are made; a second call on folders that already exist
    // must also succeed.
    me::create_parent_directories(String((dir().path() + "/a/b/c/file.txt").c_str()));
    struct stat st;
    EXPECT_EQ(stat((dir().path() + "/a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(stat((dir().path() + "/a/b/c/file.txt").c_str(), &st), 0);
    me::create_parent_directories(String((dir().path() + "/a/b/c/file.txt").c_str()));  // exists: fine
}

// ---------------------------------------------------------------------------
// StdFile

TEST_F(FileTest, StdFileOpenModes) {
    me::StdFile f;
    // Modes 0 and 0x1c are refused and logged in hex; a write inside a missing folder fails
    // because no folders are made, and a folder cannot be opened for reading.
    EXPECT_FALSE(f.open(String("x.bin"), 0));
    EXPECT_TRUE(log_has("error: Invalid StdFile open mode 0.\n"));
    EXPECT_FALSE(f.open(String("x.bin"), 0x1c));
    EXPECT_TRUE(log_has("error: Invalid StdFile open mode 1c.\n"));
    EXPECT_FALSE(f.open(String("missing.bin"), me::StdFile::READ));
    EXPECT_TRUE(log_has("error: Can't open file 'missing.bin' for reading.\n"));
    EXPECT_FALSE(f.open(String("missing/x.bin"), me::StdFile::WRITE));
    EXPECT_TRUE(log_has("error: Can't open file 'missing/x.bin' for writing.\n"));
    mkdir("folder", 0777);
    EXPECT_FALSE(f.open(String("folder"), me::StdFile::READ));
    EXPECT_TRUE(log_has("error: Can't open file 'folder' for reading.\n"));

    ASSERT_TRUE(f.open(String("x.bin"), me::StdFile::WRITE));
    EXPECT_TRUE(f.write("hello", 5));
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(f.close());  // closing a closed file succeeds
    // READ|WRITE keeps the existing "hello". seek(-1) goes to the end: the result is "hello!", not
    // "hell!", and size counts the appended byte.
    ASSERT_TRUE(f.open(String("x.bin"), me::StdFile::READ | me::StdFile::WRITE));
    EXPECT_TRUE(f.seek(-1));
    EXPECT_TRUE(f.write("!", 1));
    EXPECT_EQ(f.size(), 6);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(dir().read("x.bin"), "hello!");
}

TEST_F(FileTest, StdFileReadSeekTell) {
    dir().write("d.bin", "0123456789");
    me::StdFile f;
    ASSERT_TRUE(f.open(String("d.bin"), me::StdFile::READ));
    EXPECT_EQ(f.size(), 10);
    EXPECT_EQ(f.tell(), 0) << "size() seeks back";
    char buf[16] = {};
    // A zero-byte read succeeds; after reading 3 bytes from offset 4 the position is 7, so asking
    // for 10 more fails and logs.
    EXPECT_TRUE(f.read(buf, 0));
    EXPECT_TRUE(f.seek(4));
    EXPECT_TRUE(f.read(buf, 3));
    EXPECT_EQ(std::string(buf, 3), "456");
    EXPECT_EQ(f.tell(), 7);
    EXPECT_FALSE(f.read(buf, 10));
    EXPECT_TRUE(log_has("error: Error reading 10 bytes from the file.\n"));
}

// Offsets of 2^31 and beyond are refused and the position stays at 3, while 2^31 - 1 is accepted
// even far past the 10-byte end.
TEST_F(FileTest, SeekBeyondTwoGigabytesFailsWithoutMoving) {
    dir().write("d.bin", "0123456789");
    me::StdFile f;
    ASSERT_TRUE(f.open(String("d.bin"), me::StdFile::READ));
    ASSERT_TRUE(f.seek(3));
    EXPECT_FALSE(f.seek(int64_t(1) << 31));
    EXPECT_TRUE(log_has("error: Error seeking the file, invalid offset.\n"));
    EXPECT_EQ(f.tell(), 3);
    EXPECT_FALSE(f.seek(int64_t(1) << 40));
    EXPECT_EQ(f.tell(), 3);
    EXPECT_TRUE(f.seek((int64_t(1) << 31) - 1));  // the largest offset allowed
}

TEST_F(FileTest, StdFileOnAClosedHandle) {
    me::StdFile f;
    char c = 0;
    // Reading 0 bytes succeeds without a handle; each of the five other calls fails and logs the
    // invalid-handle error once, hence a count of 5.
    EXPECT_TRUE(f.read(&c, 0));
    EXPECT_FALSE(f.read(&c, 1));
    EXPECT_FALSE(f.write(&c, 1));
    EXPECT_EQ(f.tell(), -1);
    EXPECT_FALSE(f.seek(0));
    EXPECT_EQ(f.size(), -1);
    const std::string log = log_text();
    size_t count = 0;
    for (size_t at = log.find("Invalid file handle."); at != std::string::npos; at = log.find("Invalid file handle.", at + 1))
        ++count;
    EXPECT_EQ(count, 5u);
}

TEST_F(FileTest, CloseReportsAFailedFlush) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    me::StdFile f;
    ASSERT_TRUE(f.open(String("/dev/full"), me::StdFile::WRITE));
    EXPECT_TRUE(f.write("x", 1));  // buffered
    // The byte is only flushed at close, which fails on the full device yet still leaves the file
    // closed.
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(log_has("error: Error closing file. Disk full?\n"));
    EXPECT_FALSE(f.is_open());
}

// ---------------------------------------------------------------------------
// Whole-file reads

TEST_F(FileTest, WholeFileReads) {
    // The same reads through read_binary_file and read_text_file; read_text_file returns an empty
    // string on failure instead of a flag.
    dir().write("data/sub/a.bin", std::string("a\0b", 3));
    me::ByteBlock block;
    ASSERT_TRUE(me::read_data_file(String("sub/a.bin"), block));
    ASSERT_EQ(block.size, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data), 3), std::string("a\0b", 3));
    ASSERT_TRUE(me::read_binary_file(String("data/sub/a.bin"), block));
    EXPECT_EQ(block.size, 3);

    dir().write("empty.txt", "");
    ASSERT_TRUE(me::read_binary_file(String("empty.txt"), block));
    EXPECT_EQ(block.size, 0);

    dir().write("t.txt", "text");
    EXPECT_EQ(str(me::read_text_file(String("t.txt"))), "text");
    EXPECT_EQ(str(me::read_text_file(String("nope.txt"))), "");
    EXPECT_TRUE(log_has("error: Can't open file 'nope.txt' for reading.\nerror: Can't read file 'nope.txt'.\n"));

    EXPECT_FALSE(me::read_binary_file(String("nope.bin"), block));
    EXPECT_EQ(block.size, 0);
    EXPECT_EQ(block.data, nullptr);
}

// Text may be at most 0x2000000 bytes and binary data at most 0x4000000, each limit inclusive; one
// byte more fails and leaves size and length at 0.
TEST_F(FileTest, SizeLimits) {
    struct Case {
        off_t size;
        bool bytes_ok;
        bool text_ok;
    } cases[] = {
        {0x2000000, true, true},
        {0x2000001, true, false},
        {0x4000000, true, false},
        {0x4000001, false, false},
    };
    for (const Case& c : cases) {
        make_sized_file(dir().file("big.bin"), c.size);
        me::ByteBlock block;
        EXPECT_EQ(me::read_file_bytes(String("big.bin"), block), c.bytes_ok) << c.size;
        EXPECT_EQ(block.size, c.bytes_ok ? c.size : 0);
        block.free();
        String text;
        EXPECT_EQ(me::read_file_text(String("big.bin"), text), c.text_ok) << c.size;
        EXPECT_EQ(text.length(), c.text_ok ? c.size : 0);
    }
    EXPECT_TRUE(log_has("error: File too big.\nerror: Can't read file 'big.bin'.\n"));
}

// ---------------------------------------------------------------------------
// XML

TEST_F(FileTest, LoadXml) {
    dir().write("ok.xml", "<?xml version=\"1.0\"?>\n<root a=\"1\"><child>text</child></root>");
    // load_xml_file returns a document the caller owns, or null with a logged reason when the XML
    // is malformed or the file cannot be read.
    std::unique_ptr<TiXmlDocument> doc(me::load_xml_file(String("ok.xml")));
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->RootElement(), nullptr);
    EXPECT_STREQ(doc->RootElement()->Value(), "root");
    EXPECT_STREQ(doc->RootElement()->Attribute("a"), "1");

    dir().write("bad.xml", "<root><child></root>");
    EXPECT_EQ(me::load_xml_file(String("bad.xml")), nullptr);
    EXPECT_TRUE(log_has("error: Error reading xml: "));

    EXPECT_EQ(me::load_xml_file(String("none.xml")), nullptr);
    EXPECT_TRUE(log_has("error: Can't read file 'none.xml'.\n"));
}

TEST_F(FileTest, XmlNestingIsBounded) {
    // Builds depth copies of the opening tag followed by as many closing tags.
    auto nested = [](int depth, const std::string& open) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open;
        for (int i = 0; i < depth; ++i) s += "</a>";
        return s;
    };
    // Exactly MAX_XML_DEPTH levels parse; one more, and far larger depths, are refused with the
    // nesting error.
    std::unique_ptr<TiXmlDocument> doc(me::parse_xml_text(String(nested(me::MAX_XML_DEPTH, "<a x='1'>").c_str())));
    EXPECT_NE(doc, nullptr);
    for (int depth : {me::MAX_XML_DEPTH + 1, 3000, 1000000}) {
        EXPECT_EQ(me::parse_xml_text(String(nested(depth, "<a x='1'>").c_str())), nullptr) << depth;
    }
    EXPECT_TRUE(log_has("error: Error reading xml: Elements nested too deeply.\n"));
    // Unclosed, and hidden from the first scan: a numeric character
    // reference that swallows the close tags ("&#x</a>x;" is one character
    // to the parser). The parsed depth is measured all the same.
    std::string open;
    // 300000 opening tags that never close are refused too.
    for (int i = 0; i < 300000; ++i) open += "<a>";
    EXPECT_EQ(me::parse_xml_text(String(open.c_str())), nullptr);
    // Each "&#x</a>x;" is text, so nested(n, ...) holds n real levels: 4000 are refused, while 900
    // parse, so MAX_XML_DEPTH is at least 900.
    EXPECT_EQ(me::parse_xml_text(String(nested(4000, "<a>&#x</a>x;").c_str())), nullptr);
    doc.reset(me::parse_xml_text(String(nested(900, "<a>&#x</a>x;").c_str())));
    EXPECT_NE(doc, nullptr);
}

TEST_F(FileTest, XmlScanFollowsTheParser) {
    // Markup inside comments, CDATA, quoted values and declarations opens nothing.
    std::string s = "<?xml version='1.0' encoding='<a><a>'?><!DOCTYPE x><root>";
    // Each repetition hides four "<a" in comment, CDATA and attribute text, 6000 in all; counted
    // as opened they would pass the 3000 refused above, so a parsed document shows none were
    // counted.
    for (int i = 0; i < 1500; ++i) s += "<!-- <a> --><![CDATA[<a>]]><e v='<a>' w=\"<a\"/><f></f>";
    s += "</root>";
    std::unique_ptr<TiXmlDocument> doc(me::parse_xml_text(String(s.c_str())));
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->RootElement()->Value(), "root");
}

TEST_F(FileTest, LargeFlatXml) {
    std::string s = "<list>";
    // 50000 siblings keep the depth at one, so the nesting limit must not reject a long flat list,
    // and every item survives.
    for (int i = 0; i < 50000; ++i) s += "<item v='" + std::to_string(i) + "'/>";
    s += "</list>";
    std::unique_ptr<TiXmlDocument> doc(me::parse_xml_text(String(s.c_str())));
    ASSERT_NE(doc, nullptr);
    int count = 0;
    for (TiXmlElement* e = doc->RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) ++count;
    EXPECT_EQ(count, 50000);
}

// ---------------------------------------------------------------------------
// Text helpers

TEST_F(FileTest, TextHelpers) {
    const char t[] = " \t\"quoted\" \r\n";
    // Pointer ranges exclude the terminating zero. trim_text drops surrounding spaces, tabs, CR
    // and LF; trim_unquote_text also drops one pair of enclosing quotes.
    EXPECT_EQ(str(me::trim_text(t, t + sizeof t - 1)), "\"quoted\"");
    EXPECT_EQ(str(me::trim_unquote_text(t, t + sizeof t - 1)), "quoted");
    const char q[] = " \" ";
    // A single quote has no partner, so it is kept.
    EXPECT_EQ(str(me::trim_unquote_text(q, q + sizeof q - 1)), "\"");

    const char s[] = ",a,,b\0c;d;";
    // Any listed character splits; the empty fields from the leading comma, the double comma and
    // the trailing semicolon are dropped.
    me::Array<String> parts = me::split_string(s, s + sizeof s - 1, ",;");
    ASSERT_EQ(parts.count(), 3);
    EXPECT_EQ(str(parts[0]), "a");
    EXPECT_EQ(str(parts[1]), std::string("b\0c", 3));  // a zero byte is no delimiter
    EXPECT_EQ(str(parts[2]), "d");

    // format_integer takes a value, a base and a signed flag: -1 read unsigned prints as 2^64 - 1,
    // so values are 64 bits wide, and hex digits are lowercase.
    EXPECT_EQ(str(me::format_integer(-1, 10, true)), "-1");
    EXPECT_EQ(str(me::format_integer(-1, 10, false)), "18446744073709551615");
    EXPECT_EQ(str(me::format_integer(255, 16, false)), "ff");
    EXPECT_EQ(str(me::format_integer(0, 16, true)), "0");
    String line("a");
    // append_line_end adds CR LF to the string and returns it.
    EXPECT_EQ(str(me::append_line_end(line)), "a\r\n");
}

// ---------------------------------------------------------------------------
// The File script class

TEST_F(FileTest, ScriptWritesAndReadsBackLinesInTheSaveFolder) {
    // "user:My Game" puts the file under Documents; the read with "home" reaches the same file,
    // and the empty line shows as two bars in a row.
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

TEST_F(FileTest, ScriptFileInTheDataFolder) {
    // Mixed CR LF and LF endings and a last line without one all read as lines; the fourth call
    // gives null.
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
    // "other" also resolves under data, and the missing out folder is created on write.
    EXPECT_TRUE(run_bool(R"(
        local f = File();
        return f.open("out/b.txt", "w", "other") && f.write_line("x") && f.close();
    )"));
    EXPECT_EQ(dir().read("data/out/b.txt"), "x\r\n");
}

// Misuse of a File returns false or null instead of raising, while a non-string path or a wrong
// this raises a script error.
TEST_F(FileTest, ScriptFileFailures) {
    // Unknown mode.
    EXPECT_FALSE(run_bool(R"(return File().open("a.txt", "a", "save");)"));
    // Missing file.
    EXPECT_FALSE(run_bool(R"(return File().open("missing.txt", "r");)"));
    // A path without a root is read from data, as the logged name shows.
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
    EXPECT_EQ(run_error(R"(File.open.call(EngineObject(), "a", "r");)"), "Expecting File");
}

TEST_F(FileTest, ScriptFileReportsWriteAndCloseFailures) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // /dev/full opens but fails writes that reach it; save_dir "root:/dev" places it in the save
    // folder, and returning true on a failed open makes the expectation catch it.
    me::g_cvars->set_text("system::save_dir", "root:/dev");
    EXPECT_FALSE(run_bool(R"(
        local f = File();
        if (!f.open("full", "w", "save")) return true;
        f.write_line("short");
        return f.close();
    )"));
    // The short line only reaches the device at close, so close reports the failure.
    EXPECT_TRUE(log_has("error: Error closing file. Disk full?\n"));
    EXPECT_FALSE(run_bool(R"(
        local f = File();
        if (!f.open("full", "w", "save")) return true;
        local s = "x";
        while (s.len() < 16384) s += s;
        local ok = f.write_line(s);
        f.close();
        return ok;
    )"));
    // A 16384-byte line fails in write_line itself; the logged count leaves out the CR LF.
    EXPECT_TRUE(log_has("error: Error writing 16384 bytes to the file.\n"));
}

TEST_F(FileTest, ReopeningClosesTheOpenFile) {
    // A second open on the same File first closes the file it holds, so a.txt keeps its line.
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

TEST_F(FileTest, DroppingAnOpenFileFlushesIt) {
    // Releasing the last reference closes the file and flushes its buffered line.
    EXPECT_TRUE(run_bool(R"(
        local f = File();
        f.open("dropped.txt", "w", "save");
        f.write_line("still written");
        f = null;
        return true;
    )"));
    EXPECT_EQ(dir().read("Tessavel Engine/dropped.txt"), "still written\r\n");
}

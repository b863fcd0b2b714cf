// Script loading from a game folder: text scripts, precompiled ".bin"
// closures of this VM build, and the boot chunk that runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/dispatcher.h"
#include "core/script_readers.h"
#include "script/script_host.h"
#include "support/script_fixture.h"

namespace me {
namespace {

// Writer callback for sq_writeclosure. It returns the count fwrite wrote, so a short write reports
// fewer bytes than asked.
SQInteger write_to_file(SQUserPointer file, SQUserPointer data, SQInteger n) {
    return static_cast<SQInteger>(std::fwrite(data, 1, static_cast<size_t>(n), static_cast<FILE*>(file)));
}

class LoadScriptTest : public test::ScriptFixture {
protected:

    // Compiles `source` and writes the closure as this build writes it.
    void write_bin(const std::string& name, const std::string& source) {
        // Remembers the stack height. Compiling pushes the closure that sq_writeclosure writes
        // from the top, and the settop below drops it again.
        const SQInteger top = sq_gettop(g_vm);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(g_vm, source.c_str(), static_cast<SQInteger>(source.size()),
                                                  name.c_str(), SQTrue)));
        FILE* f = std::fopen(dir().file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(g_vm, write_to_file, f)));
        std::fclose(f);
        sq_settop(g_vm, top);
    }
};

TEST_F(LoadScriptTest, MainScriptLoadsAnotherScriptThroughTheBootChunk) {
    dir().write("scripts/constants.nut", "const BONUS = 5; ::loaded_constants <- true;");
    dir().write("scripts/helper.nut", "return function(x) { return x * 2 + BONUS; }");
    dir().write("scripts/main.nut",
                "local helper = System.load_script(\"scripts/helper.nut\")();\n"
                "return { value = helper(10), constants = ::loaded_constants };\n");
    // The boot chunk runs constants.nut and main.nut. helper(10) = 10 * 2 + BONUS = 25, with BONUS
    // defined in constants.nut.
    g_dispatcher->run_boot_script();
    const ScriptObject app = g_dispatcher->script_object;
    ASSERT_TRUE(app.is_table()) << log_text();
    EXPECT_EQ(get_int_slot(app, "value", 0), 25);
    EXPECT_TRUE(get_bool_slot(app, "constants", false));
}

TEST_F(LoadScriptTest, BinaryClosureLoadsInPlaceOfAMissingTextScript) {
    // constants.nut is written empty because the boot chunk runs it too; helper.nut exists only as
    // its .bin file.
    dir().write("scripts/constants.nut", "");
    write_bin("scripts/helper.nut.bin", "return \"from bin\";");
    dir().write("scripts/main.nut", "return { value = System.run_script(\"scripts/helper.nut\") };");
    g_dispatcher->run_boot_script();
    ASSERT_TRUE(g_dispatcher->script_object.is_table()) << log_text();
    EXPECT_STREQ(get_string_slot(g_dispatcher->script_object, "value"), "from bin");
    // Loading the binary logs one line that names the text path, without the .bin suffix.
    EXPECT_NE(new_log().find("Loading binary script scripts/helper.nut\n"), std::string::npos) << new_log();
}

TEST_F(LoadScriptTest, TextScriptWinsOverItsBinary) {
    dir().write("s.nut", "return \"text\";");
    write_bin("s.nut.bin", "return \"bin\";");
    // With both files present, the text file is used and nothing mentions a binary.
    EXPECT_EQ(run_string("return System.run_script(\"s.nut\")"), "text");
    EXPECT_EQ(new_log().find("Loading binary script"), std::string::npos);
}

TEST_F(LoadScriptTest, RunScriptPassesArgumentsAndPropagatesErrors) {
    dir().write("args.nut", "return vargv[0] * 10 + vargv[1];");
    dir().write("this.nut", "return this == getroottable();");
    dir().write("throws.nut", "throw \"oops\";");
    // Extra arguments reach the script as vargv: 4 * 10 + 2 = 42. The script runs with the root
    // table as `this`.
    EXPECT_EQ(run_int("return System.run_script(\"args.nut\", 4, 2)"), 42);
    EXPECT_TRUE(run_bool("return System.run_script(\"this.nut\")"));
    // A throw inside the script leaves run_script as the same error, which the caller can catch.
    EXPECT_EQ(run_error("System.run_script(\"throws.nut\")"), "oops");
    EXPECT_EQ(run_string("try { System.run_script(\"throws.nut\") } catch (e) { return e }"), "oops");
    // load_script only compiles.
    EXPECT_EQ(run_string("return typeof System.load_script(\"throws.nut\")"), "function");
}

// The boot chunk runs constants.nut and main.nut through run_script; an
// error inside them once reported the chunk ("boot.nut:1:main()").
TEST_F(LoadScriptTest, AnErrorInARunScriptNamesThatScriptAndLine) {
    dir().write("scripts/constants.nut", "const A = 1;\n::missing.call();\n");
    dir().write("scripts/main.nut", "local a = 1;\n\nlocal b = null;\nb.x <- 3;\n");
    dir().write("scripts/nested.nut", "return ::System.run_script(\"scripts/main.nut\");\n");
    dir().write("scripts/thrower.nut", "function boom() {\n  throw \"exploded\";\n}\nboom();\n");
    struct Case {
        const char* script;
        const char* text;
    } cases[] = {
        {"scripts/constants.nut", "the index 'missing' does not exist\nWhile running scripts/constants.nut:2:main()."},
        {"scripts/main.nut", "indexing null with string\nWhile running scripts/main.nut:4:main()."},
        {"scripts/nested.nut", "indexing null with string\nWhile running scripts/main.nut:4:main()."},
        {"scripts/thrower.nut", "exploded\nWhile running scripts/thrower.nut:2:boom()."},
    };
    for (const Case& c : cases) {
        // Each case compiles a one-line chunk named boot.nut that calls run_script. The error text
        // must name the innermost script, line and function; for nested.nut, that is main.nut:4.
        const ScriptObject chunk = g_script_host->compile_buffer(
            String(("return ::System.run_script( \"" + std::string(c.script) + "\" ) ;").c_str()), "boot.nut");
        ASSERT_FALSE(chunk.is_null());
        EXPECT_FALSE(g_script_host->call_script_closure(nullptr, nullptr, chunk)) << c.script;
        EXPECT_EQ(std::string(g_script_host->get_script_error_text().c_str()), c.text) << c.script;
    }
    // An error of the caller's own, after a run_script error it caught, is
    // located in the caller.
    dir().write("caller.nut", "try { ::System.run_script(\"scripts/main.nut\"); } catch (e) {}\n\nthrow \"later\";\n");
    const ScriptObject chunk = g_script_host->compile_buffer(
        String("return ::System.run_script( \"caller.nut\" ) ;"), "boot.nut");
    EXPECT_FALSE(g_script_host->call_script_closure(nullptr, nullptr, chunk));
    EXPECT_EQ(std::string(g_script_host->get_script_error_text().c_str()), "later\nWhile running caller.nut:3:main().");
    // The same error text as the one caught, raised by the caller itself.
    dir().write("again.nut", "try { ::System.run_script(\"thrower.nut\"); } catch (e) {}\n\nthrow \"exploded\";\n");
    // again.nut calls thrower.nut at the folder root, which throws the same text as again.nut
    // itself. The report must still point at again.nut:3.
    dir().write("thrower.nut", "throw \"exploded\";\n");
    const ScriptObject again = g_script_host->compile_buffer(String("return ::System.run_script( \"again.nut\" ) ;"),
                                                             "boot.nut");
    EXPECT_FALSE(g_script_host->call_script_closure(nullptr, nullptr, again));
    EXPECT_EQ(std::string(g_script_host->get_script_error_text().c_str()), "exploded\nWhile running again.nut:3:main().");
}

TEST_F(LoadScriptTest, UnreadableScriptsAreReported) {
    // junk.nut has no text file, so its .bin is tried. The loading line is logged, and because the
    // file holds no closure the binary error follows.
    dir().write("junk.nut.bin", "not a closure");
    EXPECT_EQ(run_error("System.load_script(\"junk.nut\")"), "Can't load 'junk.nut' binary file.");
    EXPECT_NE(new_log().find("Loading binary script junk.nut\n"), std::string::npos);
    // A closure cut short fails the same way.
    write_bin("cut.nut.bin", "return 1;");
    const std::string whole = dir().read("cut.nut.bin");
    // Keeps only the first half of a real closure, so reading stops partway.
    dir().write("cut.nut.bin", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(run_error("System.load_script(\"cut.nut\")"), "Can't load 'cut.nut' binary file.");
    // With neither file present, the message names the plain path.
    EXPECT_EQ(run_error("System.load_script(\"none.nut\")"), "Can't load 'none.nut' file.");
    // A path that is not a string counts as empty; a file named ".bin" would be loaded.
    EXPECT_EQ(run_error("System.load_script(7)"), "Can't load '' file.");
    // The chunk is stored as a file named just .bin, which run_script(null) then runs and returns
    // 9.
    write_bin(".bin", "return 9;");
    EXPECT_EQ(run_int("return System.run_script(null)"), 9);
}

}  // namespace
}  // namespace me

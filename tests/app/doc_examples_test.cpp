// The Squirrel examples of README.md and of every document under docs/ stay
// true.
//
// Every fenced block of the documents is read. A ```squirrel block must
// compile with the whole script API registered. A block whose first line
// names a file of the game folder ("// scripts/<name>.nut" in a ```squirrel
// block, "# boot.config" in a ```text block) is a file of a whole-game
// example: a game is the file blocks since the previous "// scripts/main.nut"
// up to and including the next one. Each game is written into a folder of
// its own (a boot.config and an empty scripts/constants.nut where the
// example has none, and a small valid file for every data file its scripts
// name), run by the engine for 30 frames, and must end with exit code 0, no
// script error and no error line in its log.
//
// A game that draws must show something: a game draws when one of its
// scripts has a `render` method whose body is not empty. It runs on an X
// server of this test's own (so no other window covers it; its window title
// is set to "doc example"), and after its 30 frames its window must hold at
// least k_min_drawn_pixels (16) pixels whose colour differs, by more than 8
// in a channel, from the colour most of the window shows (the clear colour);
// then the test ends it with SIGTERM. Where in the window does not matter:
// an example that draws nothing (a zero-sized viewport, an object off the
// canvas) shows one colour only.
//
// A ```squirrel block followed, with only blank lines between, by a ```text
// block whose first line is "# output" is a checked example: the block runs
// inside a running game at init time (in a game folder with a boot.config
// and a small valid file for every data file the checked examples name), and
// the lines it prints with print() must be the rest of the text block,
// exactly and in order (a print of text holding "\n" gives several lines).
// Log lines (System.message, System.warning, System.error) are not output. Every checked example
// runs in one engine run, one after another in the same VM (so two of them
// must not define the same global in clashing ways); each mismatch, and each
// script error (with its line in the document), is reported at the example's
// place. An example that ends the engine run fails there, and the run goes
// on with the next one in a new engine.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "doc_game_files.h"
#include "script/script_host.h"
#include "support/doc_blocks.h"
#include "support/game_process.h"
#include "support/process.h"
#include "support/script_fixture.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

namespace me::test {
namespace {

constexpr int k_frames = 30;

// A fragment with the output it states.
struct CheckedExample {
    const Block* code;
    const Block* output_block;
    std::vector<std::string> output;
};

struct Game {
    std::string where;  // the location of its main.nut block
    GameFiles files;
};

struct Docs {
    std::vector<Block> blocks;
    std::vector<Game> games;
};

// Every document's blocks. File blocks after a document's last main.nut
// block (a boot.config shown on its own) belong to no game.
Docs read_docs() {
    Docs docs;
    const std::string root = TESSAVEL_SOURCE_ROOT;
    for (const std::string& name : documents(root)) {
        Game pending;
        for (const Block& b : read_blocks(read_file(root + "/" + name), name)) {
            docs.blocks.push_back(b);
            if (b.file.empty()) continue;
            pending.files[b.file] = b.text;
            if (b.file == "scripts/main.nut") {
                pending.where = b.where();
                docs.games.push_back(pending);
                pending = Game();
            }
        }
    }
    return docs;
}

// The fragments followed by the output they print.
std::vector<CheckedExample> checked_examples(const Docs& docs) {
    std::vector<CheckedExample> out;
    for (size_t i = 1; i < docs.blocks.size(); ++i) {
        const Block& code = docs.blocks[i - 1];
        const Block& text = docs.blocks[i];
        if (text.lang != "text" || !text.follows_previous || code.lang != "squirrel" || code.doc != text.doc) continue;
        std::vector<std::string> lines = split_lines(text.text);
        if (lines.empty() || lines[0] != "# output") continue;
        lines.erase(lines.begin());
        out.push_back({&code, &text, lines});
    }
    return out;
}

// A game draws when one of its scripts has a `render` method with a body.
bool game_draws(const Game& game) {
    for (const auto& f : game.files) {
        if (f.first == "boot.config") continue;
        const std::string& text = f.second;
        for (size_t at = text.find("function render"); at != std::string::npos;
             at = text.find("function render", at + 1)) {
            size_t open = text.find_first_not_of(" \t", at + 15);
            if (open == std::string::npos || text[open] != '(') continue;
            open = text.find('{', open);
            if (open == std::string::npos) continue;
            const size_t next = text.find_first_not_of(" \t\r\n", open + 1);
            if (next != std::string::npos && text[next] != '}') return true;
        }
    }
    return false;
}

constexpr int k_min_drawn_pixels = 16;

// The pixels whose colour differs (by more than a rounding step) from the
// colour most of the window shows.
int pixels_off_the_clear_colour(const me::test::WindowPixels& w) {
    std::map<uint32_t, int> counts;
    for (size_t i = 0; i + 2 < w.rgb.size(); i += 3)
        ++counts[uint32_t(w.rgb[i]) << 16 | uint32_t(w.rgb[i + 1]) << 8 | w.rgb[i + 2]];
    uint32_t clear = 0;
    int most = -1;
    for (const auto& c : counts)
        if (c.second > most) most = c.second, clear = c.first;
    const int cr = int(clear >> 16), cg = int(clear >> 8 & 255), cb = int(clear & 255);
    int off = 0;
    for (size_t i = 0; i + 2 < w.rgb.size(); i += 3)
        off += std::abs(w.rgb[i] - cr) > 8 || std::abs(w.rgb[i + 1] - cg) > 8 || std::abs(w.rgb[i + 2] - cb) > 8;
    return off;
}

// The game's main.nut is run by a main.nut of the test's that passes every
// callback the game has on to it and quits after the 30th update (a game
// that draws is ended by the test, once its window was looked at).
const char k_runner[] = R"(
local game = ::System.run_script("scripts/doc_example_main.nut");
local forward = function(name) {
    return function(...) {
        local args = [game];
        args.extend(vargv);
        return game[name].acall(args);
    };
};
local Runner = class {
    frames = 0;
    function update(step) {
        if (game != null && "update" in game) game.update(step);
        if (++frames == FRAMES) {
            print("doc example ran " + frames + " frames");
            // A game that draws stays until its window was looked at.
            if (!STAY) ::System.request_quit();
        }
    }
};
foreach (name in ["preinit", "preinit_render", "init", "render", "key_down", "key_up", "screen_resolution_changed",
                  "application_will_terminate", "handle_connect", "handle_connect_failure", "handle_disconnect",
                  "handle_message"]) {
    if (game != null && name in game) Runner[name] <- forward(name);
}
return Runner();
)";

std::string find_log(const TempDir& dir) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.path().filename() == "game_log.txt") return read_file(e.path());
    return "";
}

// Runs the checked examples, each in "scripts/doc_example_<index>.nut", in
// the init of one game: print() is caught, and every line an example printed,
// its script error and its start and end are written to the log as
// "doc-example <index> <what> <text>".
const char k_output_runner[] = R"(
local real_print = ::print;
local captured = [];
::print <- function(...) { captured.push(vargv.len() > 0 ? "" + vargv[0] : ""); };
local say = function(index, what, value) {
    local text = "" + value;
    local at = 0;
    while (true) {
        local end = text.find("\n", at);
        real_print("doc-example " + index + " " + what + " " + (end == null ? text.slice(at) : text.slice(at, end)));
        if (end == null) break;
        at = end + 1;
    }
};
return {
    function init() {
        foreach (index in EXAMPLES) {
            captured.clear();
            real_print("doc-example " + index + " begin");
            try {
                ::System.run_script("scripts/doc_example_" + index + ".nut");
            } catch (e) {
                say(index, "error", e);
            }
            foreach (text in captured) say(index, "out", text);
            real_print("doc-example " + index + " end");
        }
        ::System.request_quit();
    }
};
)";

struct ExampleRun {
    bool begun = false, ended = false;
    std::vector<std::string> out;
    std::string error;
    int error_line = 0;  // in the example, 0 when unknown
};

// Reads the runner's lines (and the script error's line) from a log.
void read_example_lines(const std::string& log, std::map<size_t, ExampleRun>* runs) {
    const std::string prefix = "doc-example ";
    size_t current = 0;
    bool inside = false;
    for (const std::string& line : split_lines(log)) {
        if (inside && !(*runs)[current].error_line) {
            const std::string file = "scripts/doc_example_" + std::to_string(current) + ".nut line [";
            const size_t at = line.find(file);
            if (at != std::string::npos) (*runs)[current].error_line = std::atoi(line.c_str() + at + file.size());
        }
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t space = line.find(' ', prefix.size());
        if (space == std::string::npos) continue;
        const size_t index = std::strtoul(line.c_str() + prefix.size(), nullptr, 10);
        const size_t word_end = line.find(' ', space + 1);
        const std::string what = line.substr(space + 1, word_end == std::string::npos ? std::string::npos : word_end - space - 1);
        const std::string rest = word_end == std::string::npos ? "" : line.substr(word_end + 1);
        ExampleRun& run = (*runs)[index];
        if (what == "begin") run.begun = inside = true, current = index;
        else if (what == "end") run.ended = true, inside = false;
        else if (what == "out") run.out.push_back(rest);
        else if (what == "error") run.error += (run.error.empty() ? "script error: " : "\n") + rest;
    }
}

// Runs examples [first, end) in one engine run; those it did not get to the
// end of are left without `ended`.
void run_examples(const std::vector<CheckedExample>& examples, size_t first, std::map<size_t, ExampleRun>* runs,
                  std::string* engine_output) {
    TempDir dir;
    dir.write("boot.config", "system::save_dir = \"root:save\"\n");
    dir.write("scripts/constants.nut", "");
    Game all;
    std::string list;
    for (size_t i = first; i < examples.size(); ++i) {
        const std::string name = "scripts/doc_example_" + std::to_string(i) + ".nut";
        dir.write(name, examples[i].code->text);
        all.files[name] = examples[i].code->text;
        list += (list.empty() ? "" : ", ") + std::to_string(i);
    }
    for (const std::string& name : data_files_named(all.files)) {
        std::string why;
        ASSERT_TRUE(write_data_stub(dir, name, &why)) << name << ": " << why;
    }
    dir.write("scripts/main.nut", "local EXAMPLES = [" + list + "];\n" + k_output_runner);
    Process p(engine_binary(), dir.path(), game_env());
    const bool ended = p.wait(120);
    read_example_lines(find_log(dir), runs);
    *engine_output = (ended ? "" : "still running after 120 s\n") + p.err();
}

TEST(DocExamples, TheReadmesMinimalGameIsCompleteAndEveryBlockIsRead) {
    const Docs docs = read_docs();
    // The README's first game is its minimal game: complete as written, so
    // it runs when copied into an empty folder.
    ASSERT_FALSE(docs.games.empty());
    const Game& minimal = docs.games.front();
    EXPECT_EQ(minimal.where.rfind("README.md:", 0), 0u) << minimal.where;
    EXPECT_EQ(minimal.files.count("boot.config"), 1u);
    EXPECT_EQ(minimal.files.count("scripts/constants.nut"), 1u);
    EXPECT_TRUE(data_files_named(minimal.files).empty());
    // Every ```squirrel fence was read as a block.
    size_t fences = 0;
    for (const std::string& name : documents(TESSAVEL_SOURCE_ROOT)) {
        const std::string doc = read_file(std::string(TESSAVEL_SOURCE_ROOT) + "/" + name);
        for (size_t at = doc.find("```squirrel"); at != std::string::npos; at = doc.find("```squirrel", at + 1))
            ++fences;
    }
    size_t squirrel = 0;
    for (const Block& b : docs.blocks) squirrel += b.lang == "squirrel";
    EXPECT_EQ(squirrel, fences);
    EXPECT_GE(squirrel, 5u);
    // Every "# output" block belongs to the example right before it.
    size_t outputs = 0;
    for (const Block& b : docs.blocks) outputs += b.lang == "text" && b.text.rfind("# output\n", 0) == 0;
    const std::vector<CheckedExample> checked = checked_examples(docs);
    EXPECT_EQ(checked.size(), outputs) << "an output block that follows no ```squirrel block (only blank lines "
                                          "may stand between them)";
    EXPECT_GE(checked.size(), 1u);
}

TEST(DocExamples, CheckedExamplesPrintWhatTheirOutputSays) {
    if (engine_binary().empty()) GTEST_SKIP() << "TESSAVEL_BINARY is not set";
    if (!display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    const Docs docs = read_docs();
    const std::vector<CheckedExample> examples = checked_examples(docs);
    std::map<size_t, ExampleRun> runs;
    size_t first = 0;
    while (first < examples.size()) {
        std::string engine_output;
        run_examples(examples, first, &runs, &engine_output);
        if (::testing::Test::HasFatalFailure()) return;
        size_t i = first;
        while (i < examples.size() && runs[i].ended) ++i;
        if (i == examples.size()) break;
        // The run ended (or hung) inside example i, or before the first.
        if (!runs[i].begun && i == first) {
            ADD_FAILURE() << "the engine ran none of the checked examples\n" << engine_output;
            return;
        }
        runs[i].error = "the engine run ended inside this example\n" + engine_output;
        runs[i].ended = true;
        first = i + 1;
    }
    for (size_t i = 0; i < examples.size(); ++i) {
        const CheckedExample& e = examples[i];
        const ExampleRun& run = runs[i];
        if (!run.error.empty()) {
            // An error line of 0 is unknown: the example's fence is named.
            ADD_FAILURE() << e.code->where(run.error_line) << ": " << run.error << "\n" << e.code->text;
            continue;
        }
        if (run.out == e.output) continue;
        std::string expected, printed;
        for (const std::string& line : e.output) expected += "  " + line + "\n";
        for (const std::string& line : run.out) printed += "  " + line + "\n";
        ADD_FAILURE() << e.output_block->where() << ": the example at " << e.code->where()
                      << " printed other lines than its output block says\nthe output block:\n"
                      << expected << "printed:\n" << printed;
    }
}

TEST(DocExamples, EverySquirrelBlockCompiles) {
    const Docs docs = read_docs();
    ScriptEnv env;
    for (const Block& b : docs.blocks) {
        if (b.lang != "squirrel") continue;
        const ScriptObject closure = g_script_host->compile_buffer(String(b.text.c_str()), b.where().c_str());
        EXPECT_FALSE(closure.is_null()) << b.where() << ": line " << g_script_host->compile_line << ", column "
                                        << g_script_host->compile_column << ": "
                                        << str(g_script_host->compile_error) << "\n"
                                        << b.text;
    }
}

TEST(DocExamples, EveryWholeGameRunsThirtyFrames) {
    if (engine_binary().empty()) GTEST_SKIP() << "TESSAVEL_BINARY is not set";
    if (!display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    const Docs docs = read_docs();
    ASSERT_FALSE(docs.games.empty());
    // The games run on an X server of their own, where no other window
    // covers theirs when it is read back.
    PrivateXServer server;
    const std::string display = PrivateXServer::installed() ? server.start() : "";
    const std::string title = "doc example";
    const std::string ran = "doc example ran " + std::to_string(k_frames) + " frames";
    for (const Game& game : docs.games) {
        SCOPED_TRACE(game.where);
        const bool draws = game_draws(game);
        const bool look = draws && !display.empty();
        if (draws && display.empty())
            std::cerr << game.where << ": Xvfb is not installed: whether the game draws is not checked\n";
        TempDir dir;
        for (const auto& f : game.files)
            dir.write(f.first == "scripts/main.nut" ? "scripts/doc_example_main.nut" : f.first, f.second);
        const std::string boot =
            game.files.count("boot.config") ? game.files.at("boot.config") : "system::save_dir = \"root:save\"\n";
        dir.write("boot.config", boot + "\nsystem::window_title = \"" + title + "\"\n");
        if (!game.files.count("scripts/constants.nut")) dir.write("scripts/constants.nut", "");
        dir.write("scripts/main.nut", "const FRAMES = " + std::to_string(k_frames) + ";\nconst STAY = " +
                                          (look ? "true" : "false") + ";\n" + k_runner);
        for (const std::string& name : data_files_named(game.files)) {
            std::string why;
            ASSERT_TRUE(write_data_stub(dir, name, &why)) << name << ": " << why;
        }

        Process p(engine_binary(), dir.path(),
                  display.empty() ? game_env() : game_env({{"DISPLAY", display}}));
        if (look) {
            // After its frames, the window must show more than one colour.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            while (find_log(dir).find(ran) == std::string::npos && !p.wait(0.05, false) &&
                   std::chrono::steady_clock::now() < deadline) {
            }
            int drawn = 0;
            WindowPixels shot;
            const auto look_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            do {
                shot = capture_window(display, title);
                drawn = shot.empty() ? 0 : pixels_off_the_clear_colour(shot);
                if (drawn >= k_min_drawn_pixels) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } while (!p.wait(0, false) && std::chrono::steady_clock::now() < look_until);
            EXPECT_FALSE(shot.empty()) << "no window titled \"" << title << "\" to look at";
            EXPECT_GE(drawn, k_min_drawn_pixels)
                << "the game has a render() but its window shows one colour only: it draws nothing to be seen";
            p.signal(SIGTERM);
        }
        ASSERT_TRUE(p.wait(90)) << "still running after 90 s\n" << p.err();
        const std::string log = find_log(dir);
        EXPECT_EQ(p.exit_code(), 0) << "signal " << p.term_signal() << "\n" << p.err() << log;
        EXPECT_NE(log.find(ran), std::string::npos) << log;
        EXPECT_EQ(error_lines(log), "") << log;
    }
}

}  // namespace
}  // namespace me::test

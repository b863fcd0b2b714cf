// The Squirrel examples of README.md and docs/script-api.md stay true.
//
// Every fenced block of the two documents is read. A ```squirrel block must
// compile with the whole script API registered. A block whose first line
// names a file of the game folder ("// scripts/<name>.nut" in a ```squirrel
// block, "# boot.config" in a ```text block) is a file of a whole-game
// example: a game is the file blocks since the previous "// scripts/main.nut"
// up to and including the next one. Each game is written into a folder of
// its own (a boot.config and an empty scripts/constants.nut where the
// example has none, and a small valid file for every data file its scripts
// name), run by the engine for 30 frames, and must end with exit code 0, no
// script error and no error line in its log.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bmfont_writer.h"
#include "render/image_files.h"
#include "script/script_host.h"
#include "support/game_process.h"
#include "support/process.h"
#include "support/script_fixture.h"
#include "support/system_fonts.h"
#include "support/temp_dir.h"

namespace me::test {
namespace {

constexpr int k_frames = 30;

struct Block {
    std::string where;  // "README.md:12", the line of the opening fence
    std::string lang;
    std::string text;
    std::string file;  // the game folder's file it is, "" for a fragment
};

struct Game {
    std::string where;  // the location of its main.nut block
    std::map<std::string, std::string> files;
};

// Leading blanks of a line, and the line without them.
size_t indent_of(const std::string& line) {
    size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
    return n;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string file_named_by(const std::string& lang, const std::string& text) {
    const std::string first = text.substr(0, text.find('\n'));
    if (lang == "text" && first == "# boot.config") return "boot.config";
    if (lang != "squirrel" || first.compare(0, 2, "//") != 0) return "";
    const std::string name = trimmed(first.substr(2));
    if (name.compare(0, 8, "scripts/") != 0 || !ends_with(name, ".nut")) return "";
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '/' && c != '-') return "";
    return name;
}

// The fenced blocks of a Markdown file; a block inside a list keeps its
// text without the fence's indentation.
std::vector<Block> read_blocks(const std::string& path, const std::string& name) {
    std::vector<Block> blocks;
    const std::string doc = read_file(path);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < doc.size()) {
        size_t end = doc.find('\n', at);
        if (end == std::string::npos) end = doc.size();
        lines.push_back(doc.substr(at, end - at));
        at = end + 1;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t indent = indent_of(lines[i]);
        if (lines[i].compare(indent, 3, "```") != 0) continue;
        Block b;
        b.where = name + ":" + std::to_string(i + 1);
        b.lang = lines[i].substr(indent + 3);
        b.lang = b.lang.substr(0, b.lang.find_first_of(" \t"));
        size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            const size_t k = indent_of(lines[j]);
            if (lines[j].compare(k, 3, "```") == 0 && lines[j].find_first_not_of(" \t", k + 3) == std::string::npos)
                break;
            b.text += lines[j].substr(std::min(indent, indent_of(lines[j]))) + "\n";
        }
        b.file = file_named_by(b.lang, b.text);
        blocks.push_back(b);
        i = j;
    }
    return blocks;
}

struct Docs {
    std::vector<Block> blocks;
    std::vector<Game> games;
};

// README.md and, once it exists, docs/script-api.md. File blocks after a
// document's last main.nut block (a boot.config shown on its own) belong
// to no game.
Docs read_docs() {
    Docs docs;
    const std::string root = TESSAVEL_SOURCE_ROOT;
    for (const char* name : {"README.md", "docs/script-api.md"}) {
        const std::string path = root + "/" + name;
        if (!std::filesystem::exists(path)) continue;
        Game pending;
        for (const Block& b : read_blocks(path, name)) {
            docs.blocks.push_back(b);
            if (b.file.empty()) continue;
            pending.files[b.file] = b.text;
            if (b.file == "scripts/main.nut") {
                pending.where = b.where;
                docs.games.push_back(pending);
                pending = Game();
            }
        }
    }
    return docs;
}

std::string extension_of(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The data files that the scripts name: string literals ending in the
// extension of a file the engine reads from the data folder. Fonts come
// last, so that their pages are the ones left on disk.
std::vector<std::string> data_files_named(const Game& game) {
    static const std::set<std::string> data_kinds = {"png",  "jpg",  "jpeg", "dds",  "fnt", "wav",
                                                     "ogg",  "flac", "aiff", "opus", "mp3"};
    std::vector<std::string> out, fonts;
    for (const auto& f : game.files) {
        if (f.first == "boot.config") continue;
        const std::string& text = f.second;
        for (size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
            size_t end = at + 1;
            while (end < text.size() && text[end] != '"' && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
            if (end >= text.size() || text[end] != '"') break;
            const std::string name = text.substr(at + 1, end - at - 1);
            at = end;
            if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos ||
                name.find('\\') != std::string::npos || !data_kinds.count(extension_of(name)))
                continue;
            (extension_of(name) == "fnt" ? fonts : out).push_back(name);
        }
    }
    out.insert(out.end(), fonts.begin(), fonts.end());
    return out;
}

// A tenth of a second of a quiet tone in the file's format.
bool write_sound(const std::string& path, const std::string& ext) {
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = 22050;
    if (ext == "wav") info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    else if (ext == "ogg") info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    else if (ext == "flac") info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    else if (ext == "aiff") info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    else if (ext == "mp3") info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    else if (ext == "opus") info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS, info.samplerate = 48000;
    else return false;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> tone(size_t(info.samplerate / 10));
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 20) % 2 ? 0.1f : -0.1f;
    const bool ok = sf_writef_float(f, tone.data(), sf_count_t(tone.size())) == sf_count_t(tone.size());
    return sf_close(f) == 0 && ok;
}

// A small valid file for a data file the scripts name; false for a kind
// this test can't make.
bool write_stub(const TempDir& dir, const std::string& name, std::string* why) {
    const std::string path = dir.file("data/" + name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string ext = extension_of(name);
    if (ext == "png") {
        PngSpec png;
        png.width = png.height = 256;
        png.color_type = 6;
        png.samples.assign(size_t(256) * 256 * 4, 255);
        write_file(path, make_png(png));
    } else if (ext == "jpg" || ext == "jpeg") {
        write_file(path, make_jpeg(256, 256, std::vector<uint8_t>(size_t(256) * 256 * 3, 200)));
    } else if (ext == "dds") {
        write_file(path, make_dds(DdsSpec()));
    } else if (ext == "fnt") {
        // A real font, so text lays out and draws; its page beside it.
        BmFontRequest request;
        request.font_path = k_dejavu_sans_ttf;
        request.pixel_size = 16;
        for (uint32_t c = 32; c < 127; ++c) request.chars.push_back(c);
        const std::string page = path.substr(0, path.size() - 3) + "png";
        request.page_file = std::filesystem::path(page).filename();
        BmFont font;
        if (!make_bmfont(request, &font, why)) return false;
        write_file(path, font.fnt);
        write_file(page, font.png);
    } else if (!write_sound(path, ext)) {
        *why = "no stub for a ." + ext + " file";
        return false;
    }
    return true;
}

// The game's main.nut is run by a main.nut of the test's that passes every
// callback the game has on to it and quits after the 30th update.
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
            ::System.request_quit();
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

TEST(DocExamples, TheReadmesMinimalGameIsCompleteAndEveryBlockIsRead) {
    const Docs docs = read_docs();
    // The README's first game is its minimal game: complete as written, so
    // it runs when copied into an empty folder.
    ASSERT_FALSE(docs.games.empty());
    const Game& minimal = docs.games.front();
    EXPECT_EQ(minimal.where.rfind("README.md:", 0), 0u) << minimal.where;
    EXPECT_EQ(minimal.files.count("boot.config"), 1u);
    EXPECT_EQ(minimal.files.count("scripts/constants.nut"), 1u);
    EXPECT_TRUE(data_files_named(minimal).empty());
    // Every ```squirrel fence was read as a block.
    size_t fences = 0;
    for (const char* name : {"README.md", "docs/script-api.md"}) {
        const std::string doc = read_file(std::string(TESSAVEL_SOURCE_ROOT) + "/" + name);
        for (size_t at = doc.find("```squirrel"); at != std::string::npos; at = doc.find("```squirrel", at + 1))
            ++fences;
    }
    size_t squirrel = 0;
    for (const Block& b : docs.blocks) squirrel += b.lang == "squirrel";
    EXPECT_EQ(squirrel, fences);
    EXPECT_GE(squirrel, 5u);
}

TEST(DocExamples, EverySquirrelBlockCompiles) {
    const Docs docs = read_docs();
    ScriptEnv env;
    for (const Block& b : docs.blocks) {
        if (b.lang != "squirrel") continue;
        const ScriptObject closure = g_script_host->compile_buffer(String(b.text.c_str()), b.where.c_str());
        EXPECT_FALSE(closure.is_null()) << b.where << ": line " << g_script_host->compile_line << ", column "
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
    for (const Game& game : docs.games) {
        SCOPED_TRACE(game.where);
        TempDir dir;
        for (const auto& f : game.files)
            dir.write(f.first == "scripts/main.nut" ? "scripts/doc_example_main.nut" : f.first, f.second);
        if (!game.files.count("boot.config")) dir.write("boot.config", "system::save_dir = \"root:save\"\n");
        if (!game.files.count("scripts/constants.nut")) dir.write("scripts/constants.nut", "");
        dir.write("scripts/main.nut", "const FRAMES = " + std::to_string(k_frames) + ";\n" + k_runner);
        for (const std::string& name : data_files_named(game)) {
            std::string why;
            ASSERT_TRUE(write_stub(dir, name, &why)) << name << ": " << why;
        }

        Process p(engine_binary(), dir.path(), game_env());
        ASSERT_TRUE(p.wait(90)) << "still running after 90 s\n" << p.err();
        const std::string log = find_log(dir);
        EXPECT_EQ(p.exit_code(), 0) << "signal " << p.term_signal() << "\n" << p.err() << log;
        EXPECT_NE(log.find("doc example ran " + std::to_string(k_frames) + " frames"), std::string::npos) << log;
        EXPECT_EQ(error_lines(log), "") << log;
    }
}

}  // namespace
}  // namespace me::test

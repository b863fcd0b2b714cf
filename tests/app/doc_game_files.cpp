/*
 * Prepares the data files a documented game names, so the game can run from a temporary folder.
 * data_files_named scans a game's quoted string literals for relative names with a known media
 * extension. write_data_stub writes a small valid file of that kind under data/. write_doc_game
 * reads a document, takes the game under a heading, and writes its scripts, a constants.nut if
 * missing, and a boot.config with a window title added. It then writes a stub for every data file
 * the game names.
 */
#include "doc_game_files.h"

#include <sndfile.h>

#include <cctype>
#include <filesystem>
#include <set>

#include "bmfont_writer.h"
#include "render/image_files.h"
#include "support/doc_blocks.h"
#include "support/process.h"
#include "support/system_fonts.h"

namespace me::test {
namespace {

// Takes the text after the last dot, lowercased, so "Music.OGG" gives "ogg". A name without a dot
// gives "", which matches no data kind.
std::string extension_of(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

// Returns names in the order met, with every .fnt name after all the others. A name quoted twice
// is listed twice, so its stub is written twice.
std::vector<std::string> data_files_named(const GameFiles& files) {
    static const std::set<std::string> data_kinds = {"png",  "jpg",  "jpeg", "dds",  "fnt", "wav",
                                                     "ogg",  "flac", "aiff", "opus", "mp3"};
    std::vector<std::string> out, fonts;
    for (const auto& f : files) {
        if (f.first == "boot.config") continue;
        const std::string& text = f.second;
        for (size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
            size_t end = at + 1;
            while (end < text.size() && text[end] != '"' && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
            // A string that reaches a newline or the end of the text stops the scan of this whole
            // file.
            if (end >= text.size() || text[end] != '"') break;
            const std::string name = text.substr(at + 1, end - at - 1);
            // Resuming after the closing quote keeps that quote from being taken as the opening of
            // the next string.
            at = end;
            // "sprites/ship.png" is kept, while "../x.png", "/abs.png", names with an escape, and
            // "hello" (no known extension) are skipped.
            if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos ||
                name.find('\\') != std::string::npos || !data_kinds.count(extension_of(name)))
                continue;
            (extension_of(name) == "fnt" ? fonts : out).push_back(name);
        }
    }
    out.insert(out.end(), fonts.begin(), fonts.end());
    return out;
}

namespace {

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
    // A tenth of a second: 2205 frames at 22050 Hz, or 4800 for opus at 48000 Hz.
    std::vector<float> tone(size_t(info.samplerate / 10));
    // A square wave that flips sign every 20 samples, so one period is 40 samples, at amplitude
    // 0.1.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 20) % 2 ? 0.1f : -0.1f;
    const bool ok = sf_writef_float(f, tone.data(), sf_count_t(tone.size())) == sf_count_t(tone.size());
    // The file is closed even after a short write, and success needs both a full write and a clean
    // close.
    return sf_close(f) == 0 && ok;
}

}  // namespace

bool write_data_stub(const TempDir& dir, const std::string& name, std::string* why) {
    const std::string path = dir.file("data/" + name);
    // Names with folders, such as "sprites/ship.png", need their directories under data/ created
    // first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string ext = extension_of(name);
    if (ext == "png") {
        PngSpec png;
        png.width = png.height = 256;
        // Colour type 6 is RGBA in PNG, and all samples at 255 make a 256×256 opaque white image.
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
        // The page name swaps the last three characters for "png": "data/ui.fnt" gives
        // "data/ui.png". The .fnt file refers to its page by file name only.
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

bool write_doc_game(const TempDir& dir, const std::string& document, const std::string& heading,
                    const std::string& title, std::string* why, GameFiles* game_out) {
    const std::string text = read_file(std::string(TESSAVEL_SOURCE_ROOT) + "/" + document);
    const GameFiles game = game_under_heading(text, document, heading);
    // Without a main.nut under the heading there is no game to run, so nothing is written.
    if (!game.count("scripts/main.nut")) {
        *why = document + " has no whole game under \"" + heading + "\"";
        return false;
    }
    for (const auto& f : game)
        if (f.first != "boot.config") dir.write(f.first, f.second);
    if (!game.count("scripts/constants.nut")) dir.write("scripts/constants.nut", "");
    const std::string boot = game.count("boot.config") ? game.at("boot.config") : "system::save_dir = \"root:save\"\n";
    dir.write("boot.config", boot + "\nsystem::window_title = \"" + title + "\"\n");
    for (const std::string& name : data_files_named(game))
        if (!write_data_stub(dir, name, why)) {
            *why = name + ": " + *why;
            return false;
        }
    // game_out may be null when the caller does not need the files.
    if (game_out) *game_out = game;
    return true;
}

}  // namespace me::test

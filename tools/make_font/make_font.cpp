// make-font: a bitmap font for the engine from a TrueType or OpenType font.
// Run through tools/make-font, which builds it first.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bmfont_writer.h"

namespace {

// Printed on its own for -h and --help, and after the message of every usage error.
const char k_usage[] =
    "usage: make-font FONT SIZE OUTPUT.fnt [--chars TEXT] [--range FIRST-LAST] [--page-width N]\n"
    "\n"
    "Renders the characters of the TrueType or OpenType font FONT at SIZE pixels\n"
    "into OUTPUT.fnt (a text-format bitmap font) and its page OUTPUT.png (white\n"
    "glyphs, alpha is coverage), the pair a font definition loads.\n"
    "\n"
    "  --chars TEXT        the characters of TEXT (UTF-8)\n"
    "  --range FIRST-LAST  the code points FIRST to LAST (decimal, or hex as 0xE0)\n"
    "  --page-width N      the page's width in pixels, at most 2048 (default: the\n"
    "                      narrowest power of two that keeps the page square or wider)\n"
    "\n"
    "--chars and --range may be repeated and add up; with neither, the printable\n"
    "ASCII characters (32 to 126). Characters above U+FFFF can't be in a font.\n";

// Exit code 2 (with the usage text) marks a bad command line. fail's exit code 1 marks a request
// that could not be carried out, and the tests tell the two apart by these codes.
int usage_error(const std::string& text) {
    std::fprintf(stderr, "make-font: %s\n\n%s", text.c_str(), k_usage);
    return 2;
}

int fail(const std::string& text) {
    std::fprintf(stderr, "make-font: %s\n", text.c_str());
    return 1;
}

// A whole decimal or "0x" hexadecimal number of `text`; false otherwise.
// Leading zeros are decimal ("065" is 65), not octal.
bool parse_number(const std::string& text, long* out) {
    // An empty string is refused here, since strtol would read it as 0 with nothing left over.
    if (text.empty()) return false;
    // Hex needs at least one digit after the prefix. A bare "0x" is read in decimal and refused at
    // the 'x'. Base 10 rather than 0 keeps "065" at 65 instead of octal 53.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    // errno is cleared so an ERANGE seen below comes from this strtol alone.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, hex ? 16 : 10);
    // The whole text must be the number ("12a" is refused), and negatives are refused.
    if (errno != 0 || *end != '\0' || v < 0) return false;
    *out = v;
    return true;
}

bool parse_range(const std::string& text, std::vector<uint32_t>* chars) {
    // The split is at the first dash, so "-5-10" has an empty FIRST and is refused.
    const size_t dash = text.find('-');
    long first, last;
    // For example, "90-65" fails first > last, and "0-10" fails first < 1.
    if (dash == std::string::npos || !parse_number(text.substr(0, dash), &first) ||
        !parse_number(text.substr(dash + 1), &last) || first < 1 || last > 0xFFFF || first > last)
        return false;
    // Surrogate values are skipped, as append_utf8_chars refuses them; 0xD7FF-0xE000 adds just two
    // characters.
    for (long c = first; c <= last; ++c)
        if (c < 0xD800 || c > 0xDFFF) chars->push_back(uint32_t(c));
    return true;
}

// Makes every missing folder on the way to the file `path` (as `mkdir -p`
// would for its folder); a folder that can't be made shows in the write's
// error.
void make_parent_folders(const std::string& path) {
    // The search starts at 1 so a leading slash does not ask for mkdir(""). For
    // "mygame/data/fonts/title.fnt" it makes "mygame", "mygame/data" and "mygame/data/fonts".
    // Failures, including folders that already exist, are ignored.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0777);
}

bool write_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked too, as buffered bytes are written at close. errno stays set for the
    // caller's strerror.
    return std::fclose(f) == 0 && written;
}

// The path as the data folder sees it: what follows its last "data/".
std::string data_relative(const std::string& path) {
    const size_t at = path.rfind("data/");
    // "mygame/data/fonts/title.fnt" gives "fonts/title.fnt". "metadata/x.fnt" is kept whole,
    // because that "data/" does not start a folder name.
    if (at == std::string::npos || (at > 0 && path[at - 1] != '/')) return path;
    return path.substr(at + 5);
}

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    me::BmFontRequest request;
    bool chars_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(k_usage, stdout);
            return 0;
        }
        // The value is checked before ++i reads it, so a trailing option cannot read past argv.
        const bool takes_value = arg == "--chars" || arg == "--range" || arg == "--page-width";
        if (takes_value && i + 1 >= argc) return usage_error(arg + " needs a value");
        if (arg == "--chars") {
            std::string error;
            // Characters from each --chars and --range are appended in command-line order, which
            // is the order they are packed in.
            if (!me::append_utf8_chars(argv[++i], &request.chars, &error)) return usage_error(error);
            chars_given = true;
        } else if (arg == "--range") {
            if (!parse_range(argv[++i], &request.chars))
                return usage_error(std::string("bad range '") + argv[i] + "': FIRST-LAST within 1 to 0xFFFF");
            chars_given = true;
        } else if (arg == "--page-width") {
            long width;
            if (!parse_number(argv[++i], &width) || width < 3 || width > me::k_bmfont_max_page_side)
                return usage_error(std::string("bad page width '") + argv[i] + "'");
            request.page_width = int(width);
        } else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
            return usage_error("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3) return usage_error("FONT, SIZE and OUTPUT.fnt are needed");
    long size;
    if (!parse_number(positional[1], &size) || size < 1 || size > me::k_bmfont_max_page_side)
        return usage_error("bad size '" + positional[1] + "': a number of pixels");
    const std::string& output = positional[2];
    // The length must exceed 4 so that ".fnt" alone is refused.
    if (output.size() <= 4 || output.compare(output.size() - 4, 4, ".fnt") != 0)
        return usage_error("the output's name must end in .fnt");
    if (!chars_given)
        for (uint32_t c = 32; c < 127; ++c) request.chars.push_back(c);

    // The engine finds the page by the font file's name with "png" in place
    // of its last three letters.
    const std::string page_path = output.substr(0, output.size() - 3) + "png";
    request.font_path = positional[0];
    request.pixel_size = int(size);
    // The .fnt names its page by the bare file name, as both files sit in one folder.
    request.page_file = base_name(page_path);

    me::BmFont font;
    std::string error;
    // A failed request exits before anything is written.
    if (!me::make_bmfont(request, &font, &error)) return fail(error);
    // Missing glyphs are reported but do not fail the run.
    for (uint32_t c : font.missing)
        std::fprintf(stderr, "make-font: the font has no glyph for %s, left out\n", me::code_point_name(c).c_str());
    // The output's folder may not exist yet (data/fonts in a new game).
    make_parent_folders(output);
    // The .fnt is written first. If the page then fails, the .fnt is removed so no half of the
    // pair remains. errno is saved before remove, which may change it.
    if (!write_file(output, font.fnt)) return fail("can't write " + output + ": " + std::strerror(errno));
    if (!write_file(page_path, font.png)) {
        const std::string reason = std::strerror(errno);
        std::remove(output.c_str());
        return fail("can't write " + page_path + ": " + reason);
    }

    std::printf("%s: %d glyphs, %d kerning pairs; page %s, %d x %d pixels\n", output.c_str(), font.glyphs,
                font.kerning_pairs, page_path.c_str(), font.page_width, font.page_height);
    // For "data/fonts/title.fnt", this gives "fonts/title.fnt", "fonts/title.png" and the name
    // "title". The name is the .fnt's base name with ".fnt" cut off.
    const std::string fnt_name = data_relative(output), page_name = data_relative(page_path);
    std::string name = base_name(fnt_name);
    name.resize(name.size() - 4);
    std::printf("Definitions for it (file names are relative to data/):\n"
                "g_texture_defs[\"%s\"] <- { mipmaps = false };\n"
                "g_font_defs[\"%s\"] <- { file = \"%s\" };\n",
                page_name.c_str(), name.c_str(), fnt_name.c_str());
    return 0;
}

// Renders the glyphs of a TrueType or OpenType font through FreeType into a
// text-format bitmap font: the .fnt text and one PNG page of white glyphs
// whose alpha is their coverage, the pair the engine's font definitions
// load (one page, glyph ids up to 65535, pages up to 2048 pixels a side).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace me {

struct BmFontRequest {
    std::string font_path;
    int pixel_size = 0;
    // Code points (1 to 65535), packed in this order; repeats are skipped.
    std::vector<uint32_t> chars;
    // 0 picks the narrowest power of two from 64 up whose page is no higher
    // than it is wide.
    int page_width = 0;
    // Rounds the page height up to a power of two (the texture's own size).
    bool power_of_two_height = true;
    // The page's file name as the .fnt names it.
    std::string page_file;
};

struct BmFont {
    std::string fnt;  // the font file text
    std::string png;  // the page
    int page_width = 0, page_height = 0;
    int glyphs = 0, kerning_pairs = 0;
    // Characters the font has no glyph for (left out of the font).
    std::vector<uint32_t> missing;
};

constexpr int k_bmfont_max_page_side = 2048;
constexpr int k_bmfont_max_kerning_pairs = 32767;

// False, with the reason in `error`, when the font can't be read, the
// request is out of range or the glyphs don't fit on one page.
bool make_bmfont(const BmFontRequest& request, BmFont* out, std::string* error);

// "U+00E9" for 0xE9.
std::string code_point_name(uint32_t code);

// Reads a character set: UTF-8 text, every character of it. False when the
// text is no valid UTF-8 or names a character above U+FFFF.
bool append_utf8_chars(const std::string& text, std::vector<uint32_t>* chars, std::string* error);

}  // namespace me

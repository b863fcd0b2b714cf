// A test tool: renders a TrueType font through FreeType into a text-format
// bitmap font (the .fnt text and a one-page PNG of white glyphs whose alpha
// is their coverage), the way bitmap font generators write them.
#pragma once
#include <string>

namespace me::test {

struct MadeFont {
    std::string fnt;  // the font file text
    std::string png;  // the page
    int page_width = 0, page_height = 0;
    int glyphs = 0, kerning_pairs = 0;
};

// The characters of `chars` (ASCII) at `pixel_size`, packed in rows of a
// page `page_width` pixels wide. False when FreeType can't read the font.
bool make_bmfont(const std::string& ttf_path, int pixel_size, int page_width, const std::string& page_file,
                 const std::string& chars, MadeFont* out);

}  // namespace me::test

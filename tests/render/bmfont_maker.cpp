/*
 * Renders each requested character with FreeType, packs the glyph bitmaps into rows on one page,
 * and stores in a MadeFont both the page as an RGBA PNG and the matching text font description.
 * Packing records each glyph's metrics and coverage in a Placed record. A second pass paints those
 * records into the pixel buffer, and a third writes one char line for each. Kerning lines follow
 * for every ordered pair with a nonzero whole-pixel amount.
 */
#include "bmfont_maker.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <vector>

#include "image_files.h"

namespace me::test {

namespace {

// One rendered glyph: its page position, its bitmap size, the offsets and advance written to its
// char line, and a tightly packed w×h copy of its coverage bytes.
struct Placed {
    unsigned char c;
    int x, y, w, h, xoffset, yoffset, xadvance;
    std::vector<unsigned char> coverage;
};

}  // namespace

bool make_bmfont(const std::string& ttf_path, int pixel_size, int page_width, const std::string& page_file,
                 const std::string& chars, MadeFont* out) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    if (FT_New_Face(library, ttf_path.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, pixel_size);
    // FreeType metrics are 26.6 fixed point, so >> 6 drops the 64ths: an ascender of 1216 becomes
    // 19 pixels.
    const int ascender = int(face->size->metrics.ascender >> 6);
    const int line_height = int(face->size->metrics.height >> 6);

    std::vector<Placed> placed;
    // Packing starts at (1, 1) and leaves a one-pixel gap after each glyph and below each row, so
    // glyphs are kept apart from each other and from the page edge.
    int x = 1, y = 1, row_height = 0;
    for (unsigned char c : chars) {
        // Characters FreeType can't render are skipped, so glyphs can end up fewer than
        // chars.size().
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        // yoffset counts down from the top of the line: with ascender 19 and bitmap_top 14, the
        // glyph starts 5 pixels below it.
        Placed p{c, 0, 0, int(g->bitmap.width), int(g->bitmap.rows), g->bitmap_left, ascender - g->bitmap_top,
                 int(g->advance.x >> 6), {}};
        // Bitmap rows are pitch bytes apart, which can be more than the width, so each row is
        // copied column by column into a buffer without that padding.
        for (int r = 0; r < p.h; ++r)
            for (int col = 0; col < p.w; ++col) p.coverage.push_back(g->bitmap.buffer[r * g->bitmap.pitch + col]);
        // Wrap when the glyph plus its trailing gap would pass the edge: on a 64-wide page with x
        // at 55, a 10-wide glyph needs 66 > 64, so it starts a new row at x 1, one pixel under
        // that row's tallest glyph.
        if (x + p.w + 1 > page_width) {
            x = 1;
            y += row_height + 1;
            row_height = 0;
        }
        p.x = x;
        p.y = y;
        x += p.w + 1;
        row_height = std::max(row_height, p.h);
        placed.push_back(std::move(p));
    }
    // Covers the last row plus its bottom gap; with no glyph placed this is 1 + 0 + 1 = 2.
    const int page_height = y + row_height + 1;

    PngSpec png;
    png.width = page_width;
    png.height = page_height;
    // PNG colour type 6 is RGBA: glyph pixels are white with coverage as alpha, and the rest of
    // the page stays all zero, fully transparent.
    png.color_type = 6;
    png.samples.assign(size_t(page_width) * page_height * 4, 0);
    for (const Placed& p : placed)
        for (int r = 0; r < p.h; ++r)
            for (int col = 0; col < p.w; ++col) {
                unsigned char* px = &png.samples[(size_t(p.y + r) * page_width + p.x + col) * 4];
                px[0] = px[1] = px[2] = 255;
                px[3] = p.coverage[size_t(r) * p.w + col];
            }

    std::string fnt = "info face=\"" + std::string(face->family_name ? face->family_name : "") + "\" size=" +
                      std::to_string(pixel_size) + " bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 "
                      "aa=1 padding=0,0,0,0 spacing=1,1\n";
    fnt += "common lineHeight=" + std::to_string(line_height) + " base=" + std::to_string(ascender) +
           " scaleW=" + std::to_string(page_width) + " scaleH=" + std::to_string(page_height) +
           " pages=1 packed=0\n";
    fnt += "page id=0 file=\"" + page_file + "\"\n";
    fnt += "chars count=" + std::to_string(placed.size()) + "\n";
    for (const Placed& p : placed)
        fnt += "char id=" + std::to_string(p.c) + "   x=" + std::to_string(p.x) + "   y=" + std::to_string(p.y) +
               "   width=" + std::to_string(p.w) + "   height=" + std::to_string(p.h) +
               "   xoffset=" + std::to_string(p.xoffset) + "   yoffset=" + std::to_string(p.yoffset) +
               "   xadvance=" + std::to_string(p.xadvance) + "   page=0  chnl=15\n";
    // Pairs are collected apart because the kernings count line must precede them and is only
    // known after the loop.
    std::string pairs;
    int pair_count = 0;
    if (FT_HAS_KERNING(face)) {
        for (const Placed& a : placed)
            for (const Placed& b : placed) {
                FT_Vector k;
                // Every ordered pair is tried, a glyph with itself included; pairs that fail or
                // whose amount shifts to 0 whole pixels are left out.
                if (FT_Get_Kerning(face, FT_Get_Char_Index(face, a.c), FT_Get_Char_Index(face, b.c), FT_KERNING_DEFAULT,
                                   &k) != 0 || (k.x >> 6) == 0)
                    continue;
                pairs += "kerning first=" + std::to_string(a.c) + "  second=" + std::to_string(b.c) +
                         "  amount=" + std::to_string(int(k.x >> 6)) + "\n";
                ++pair_count;
            }
    }
    if (pair_count > 0) fnt += "kernings count=" + std::to_string(pair_count) + "\n" + pairs;

    out->fnt = fnt;
    out->png = make_png(png);
    out->page_width = page_width;
    out->page_height = page_height;
    out->glyphs = int(placed.size());
    out->kerning_pairs = pair_count;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

}  // namespace me::test

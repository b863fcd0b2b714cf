/*
 * Turns a font file into a text bitmap font held in memory. Each requested code point is rendered
 * by FreeType into a per-pixel coverage buffer. The glyphs are then packed in rows onto a single
 * page, which libpng encodes as an RGBA PNG. make_bmfont runs these steps in order: it checks the
 * request, opens a Face, collects the glyphs, picks the page size with pack, and writes the info,
 * common, page, char and kerning lines. Only after all of that does it encode the page.
 * append_utf8_chars and code_point_name serve the command-line front end.
 */
#include "bmfont_writer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <csetjmp>
#include <set>

namespace me {

namespace {

// x and y are the glyph's place on the page, set by pack. xoffset and yoffset place the bitmap
// relative to the pen and the top of the line.
struct Glyph {
    uint32_t code;
    FT_UInt index = 0;  // the font's glyph for the code
    int x = 0, y = 0, width = 0, height = 0, xoffset = 0, yoffset = 0, xadvance = 0;
    std::vector<uint8_t> coverage;  // width x height, row by row
};

// Owns the library and the face for the length of one request.
class Face {
public:
    // The face is released before the library it was made from. The null checks cover an open that
    // failed part way.
    ~Face() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    // The face is only attempted once the library is up. After a failure the destructor still
    // releases whatever was created.
    bool open(const std::string& path) {
        return FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, path.c_str(), 0, &face_) == 0;
    }
    FT_Face get() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// The rendered bitmap as one coverage byte per pixel (grey and one-bit
// bitmaps; colour bitmaps have no single coverage and are refused).
bool copy_coverage(const FT_Bitmap& bitmap, std::vector<uint8_t>* out) {
    const int w = int(bitmap.width), h = int(bitmap.rows);
    out->assign(size_t(w) * size_t(h), 0);
    for (int r = 0; r < h; ++r) {
        // pitch is bytes per row and, in FreeType, may be negative. The signed ptrdiff_t keeps
        // that sign.
        const unsigned char* row = bitmap.buffer + std::ptrdiff_t(r) * bitmap.pitch;
        for (int c = 0; c < w; ++c) {
            uint8_t v;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) v = row[c];
            else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) v = (row[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
            else return false;
            (*out)[size_t(r) * size_t(w) + size_t(c)] = v;
        }
    }
    return true;
}

// Places the glyphs in rows with one pixel between them and around the
// edge; the page height they need, or -1 when a glyph is wider than the page.
int pack(std::vector<Glyph>& glyphs, int page_width) {
    // Glyph spacing, traced on a 64-pixel page with 10-pixel glyphs: they start at x = 1, 12, 23,
    // 34 and 45. The next would need 56 + 10 + 1 = 67 > 64, so it moves to a new row. Every call
    // overwrites x and y, so pack can be retried at another width.
    int x = 1, y = 1, row_height = 0;
    for (Glyph& g : glyphs) {
        // A glyph needs a pixel free on each side, so width + 2 must fit.
        if (g.width + 2 > page_width) return -1;
        if (x + g.width + 1 > page_width) {
            x = 1;
            y += row_height + 1;
            row_height = 0;
        }
        g.x = x;
        g.y = y;
        x += g.width + 1;
        row_height = std::max(row_height, g.height);
    }
    return y + row_height + 1;
}

int round_up_to_power_of_two(int n) {
    // For example, 90 becomes 128, 128 stays 128 and 1 stays 1.
    int p = 1;
    while (p < n) p *= 2;
    return p;
}

void png_append(png_structp png, png_bytep data, png_size_t n) {
    // libpng's write callback appends each chunk to the string given as its io pointer.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// The output is in memory, so there is nothing to flush.
void png_no_flush(png_structp) {}

// An RGBA page of white pixels whose alpha is the glyphs' coverage.
std::string write_page(const std::vector<Glyph>& glyphs, int width, int height) {
    // Zeroed pixels are transparent everywhere outside the glyphs.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
    for (const Glyph& g : glyphs)
        for (int r = 0; r < g.height; ++r)
            for (int c = 0; c < g.width; ++c) {
                uint8_t* px = &pixels[(size_t(g.y + r) * size_t(width) + size_t(g.x + c)) * 4];
                px[0] = px[1] = px[2] = 255;
                px[3] = g.coverage[size_t(r) * size_t(g.width) + size_t(c)];
            }
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng jumps back here on any error during writing. The empty string returned then is how
    // make_bmfont learns the encoding failed.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, png_append, png_no_flush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int r = 0; r < height; ++r) png_write_row(png, &pixels[size_t(r) * size_t(width) * 4]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string quoted(const char* text) {
    std::string s;
    // Double quotes are dropped so a name cannot end the quoted value early. A null name
    // (family_name can be null) becomes "".
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p != '"') s += *p;
    return "\"" + s + "\"";
}

}  // namespace

std::string code_point_name(uint32_t code) {
    char text[16];
    // %04X pads to at least four hex digits: 0xE9 gives "U+00E9", 0x4E00 gives "U+4E00".
    std::snprintf(text, sizeof text, "U+%04X", unsigned(code));
    return text;
}

bool make_bmfont(const BmFontRequest& request, BmFont* out, std::string* error) {
    if (request.pixel_size < 1 || request.pixel_size > k_bmfont_max_page_side) {
        *error = "the size must be 1 to " + std::to_string(int(k_bmfont_max_page_side)) + " pixels";
        return false;
    }
    // 0 means pick the width automatically. Otherwise 3 is the least that leaves a pixel on each
    // side of a 1-pixel glyph.
    if (request.page_width != 0 && (request.page_width < 3 || request.page_width > k_bmfont_max_page_side)) {
        *error = "the page width must be 3 to " + std::to_string(int(k_bmfont_max_page_side)) + " pixels";
        return false;
    }
    Face face;
    if (!face.open(request.font_path)) {
        *error = "can't read the font '" + request.font_path + "'";
        return false;
    }
    FT_Face f = face.get();
    // A width of 0 means "the same as the height".
    if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(request.pixel_size)) != 0) {
        *error = "the font has no glyphs at " + std::to_string(request.pixel_size) + " pixels";
        return false;
    }
    // FreeType metrics are 26.6 fixed point; shifting by 6 keeps whole pixels, e.g. 1216 becomes
    // 19.
    const int ascender = int(f->size->metrics.ascender >> 6);
    const int line_height = int(f->size->metrics.height >> 6);

    BmFont result;
    std::vector<Glyph> glyphs;
    std::set<uint32_t> seen;
    for (uint32_t code : request.chars) {
        // A single code point out of range refuses the whole request.
        if (code == 0 || code > 0xFFFF) {
            *error = "character " + code_point_name(code) + " is outside U+0001 to U+FFFF";
            return false;
        }
        // Repeats are skipped, so each glyph keeps the place of its first occurrence.
        if (!seen.insert(code).second) continue;
        const FT_UInt index = FT_Get_Char_Index(f, code);
        // Glyph index 0 is the font's "missing" glyph. FT_LOAD_RENDER leaves a rendered bitmap in
        // f->glyph.
        if (index == 0 || FT_Load_Glyph(f, index, FT_LOAD_RENDER) != 0) {
            result.missing.push_back(code);
            continue;
        }
        const FT_GlyphSlot slot = f->glyph;
        Glyph g;
        g.code = code;
        g.index = index;
        g.width = int(slot->bitmap.width);
        g.height = int(slot->bitmap.rows);
        g.xoffset = slot->bitmap_left;
        // Distance from the top of the line to the top of the bitmap. For example, ascender 19 and
        // bitmap_top 14 give 5.
        g.yoffset = ascender - slot->bitmap_top;
        g.xadvance = int(slot->advance.x >> 6);
        // Colour bitmaps are counted as missing rather than failing the request.
        if (!copy_coverage(slot->bitmap, &g.coverage)) {
            result.missing.push_back(code);
            continue;
        }
        glyphs.push_back(std::move(g));
    }
    if (glyphs.empty()) {
        *error = "the font has none of the characters asked for";
        return false;
    }

    int width = request.page_width, height = -1;
    if (width != 0) {
        height = pack(glyphs, width);
    } else {
        // Widths 64, 128 and so on up to 2048 are tried until the page is no taller than it is
        // wide. When none qualifies, the loop ends at 4096. The width is then clamped back to 2048
        // with the height from the 2048 attempt, and the check below decides whether that height
        // is acceptable.
        for (width = 64; width <= k_bmfont_max_page_side; width *= 2) {
            height = pack(glyphs, width);
            if (height > 0 && height <= width) break;
        }
        if (width > k_bmfont_max_page_side) width = k_bmfont_max_page_side;
    }
    // The height is rounded only after the width is chosen, e.g. 90 becomes 128.
    if (height > 0 && request.power_of_two_height) height = round_up_to_power_of_two(height);
    if (height < 0 || height > k_bmfont_max_page_side) {
        *error = "the glyphs don't fit on one page of " + std::to_string(width) + " x " +
                 std::to_string(int(k_bmfont_max_page_side)) + " pixels: use a smaller size or fewer characters";
        return false;
    }

    // spacing=1,1 matches the one-pixel gaps pack leaves between glyphs.
    std::string fnt = "info face=" + quoted(f->family_name) + " size=" + std::to_string(request.pixel_size) +
                      " bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 padding=0,0,0,0 "
                      "spacing=1,1\n";
    // base is the ascender, the line's top-to-baseline distance that the yoffsets are measured
    // from.
    fnt += "common lineHeight=" + std::to_string(line_height) + " base=" + std::to_string(ascender) +
           " scaleW=" + std::to_string(width) + " scaleH=" + std::to_string(height) + " pages=1 packed=0\n";
    fnt += "page id=0 file=" + quoted(request.page_file.c_str()) + "\n";
    fnt += "chars count=" + std::to_string(glyphs.size()) + "\n";
    // Char lines follow the request's order, the same order pack placed the glyphs in.
    for (const Glyph& g : glyphs)
        fnt += "char id=" + std::to_string(g.code) + " x=" + std::to_string(g.x) + " y=" + std::to_string(g.y) +
               " width=" + std::to_string(g.width) + " height=" + std::to_string(g.height) +
               " xoffset=" + std::to_string(g.xoffset) + " yoffset=" + std::to_string(g.yoffset) +
               " xadvance=" + std::to_string(g.xadvance) + " page=0 chnl=15\n";

    // Pairs of one first character stand together, as the engine's reader
    // wants them; past the count it accepts, the rest are left out.
    std::string pairs;
    int pair_count = 0;
    // Every ordered pair of kept glyphs is asked, and amounts that round to 0 pixels are skipped.
    // The outer loop runs over the first character, so all pairs sharing one first character come
    // out together. Once the limit is reached, each inner pass stops at its first step.
    if (FT_HAS_KERNING(f)) {
        for (const Glyph& a : glyphs)
            for (const Glyph& b : glyphs) {
                if (pair_count == k_bmfont_max_kerning_pairs) break;
                FT_Vector k;
                if (FT_Get_Kerning(f, a.index, b.index, FT_KERNING_DEFAULT, &k) != 0 || (k.x >> 6) == 0)
                    continue;
                pairs += "kerning first=" + std::to_string(a.code) + " second=" + std::to_string(b.code) +
                         " amount=" + std::to_string(int(k.x >> 6)) + "\n";
                ++pair_count;
            }
    }
    // The kernings block is written only when at least one pair was found.
    if (pair_count > 0) fnt += "kernings count=" + std::to_string(pair_count) + "\n" + pairs;

    result.png = write_page(glyphs, width, height);
    if (result.png.empty()) {
        *error = "can't encode the page";
        return false;
    }
    result.fnt = std::move(fnt);
    result.page_width = width;
    result.page_height = height;
    result.glyphs = int(glyphs.size());
    result.kerning_pairs = pair_count;
    *out = std::move(result);
    return true;
}

bool append_utf8_chars(const std::string& text, std::vector<uint32_t>* chars, std::string* error) {
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t lead = uint8_t(text[i]);
        // The lead byte gives the sequence length. 0xxxxxxx takes no continuation bytes, 110xxxxx
        // takes 1, 1110xxxx takes 2 and 11110xxx takes 3. A stray continuation byte, or any byte
        // from 0xF8 up, is refused.
        const int extra = lead < 0x80             ? 0
                          : (lead & 0xE0) == 0xC0 ? 1
                          : (lead & 0xF0) == 0xE0 ? 2
                          : (lead & 0xF8) == 0xF0 ? 3
                                                  : -1;
        // The continuation bytes must all be present. A lone 0xC3 has size 1, i 0 and extra 1, and
        // since 1 <= 1 it is refused.
        if (extra < 0 || text.size() - i <= size_t(extra)) {
            *error = "the characters are not valid UTF-8";
            return false;
        }
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07. For example, C3 A9 gives
        // 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const uint8_t c = uint8_t(text[i + size_t(k)]);
            if ((c & 0xC0) != 0x80) {
                *error = "the characters are not valid UTF-8";
                return false;
            }
            code = (code << 6) | (c & 0x3F);
        }
        // Four-byte sequences decode above U+FFFF, and UTF-16 surrogate values are not characters;
        // both are refused with the same message.
        if (code > 0xFFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            *error = "fonts hold characters up to U+FFFF only";
            return false;
        }
        chars->push_back(code);
        i += size_t(extra) + 1;
    }
    return true;
}

}  // namespace me

/*
 * Loads bitmap fonts from text-format BMFont files and lays out 16-bit text with them. Font::load
 * finds the font file and a texture named after it. parse_bmfont then reads the file line by line
 * into glyph pages, metrics and a kerning array; the pairs for one first character must sit
 * together there, so each glyph stores only the index of its first pair. layout_text runs a
 * Layouter over the text word by word, which places one quad per glyph, records lines and switches
 * colour at colour codes. layout_text then shifts lines for right or centre alignment and fills in
 * the box and extent sizes.
 */
#include "render/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/byte_buffer.h"
#include "core/file.h"
#include "core/invariant.h"
#include "core/log.h"
#include "core/script_readers.h"
#include "render/texture.h"

namespace me {

ResourceTypeRecord Font::kind(&Font::class_record, "font", "g_font_defs");
ME_DEFINE_CLASS(Font, "Font", "Font", &ResourceObject::class_record, &Font::kind, &make_resource<Font>);

TextColors* g_text_colors = nullptr;

Font::Font() = default;
Font::~Font() = default;

// Frees every allocated glyph page, so glyph() then returns missing_glyph for every character. The
// texture reference is not touched here; load() drops it itself on failure.
void Font::clear() {
    for (auto& page : pages_) page.reset();
    kerning.clear();
    line_height = base = texture_width = texture_height = 0;
    missing_glyph = Glyph();
    space_advance = 0.0f;
}

// Glyphs live in 256 pages of 256 slots, and a page is allocated only when a character in it is
// set; c = 300 looks in page 1 at slot 44. Characters at or above 65536 and those in unallocated
// pages get missing_glyph.
const Glyph& Font::glyph(uint32_t c) const {
    if (c >= static_cast<uint32_t>(k_page_size * k_page_count)) return missing_glyph;
    const Glyph* page = pages_[c / k_page_size].get();
    return page ? page[c % k_page_size] : missing_glyph;
}

// Works like glyph() but gives a writable pointer, and null instead of the missing glyph. A
// non-null result can still be an unset slot with width -1.
Glyph* Font::find_glyph(uint32_t c) {
    if (c >= static_cast<uint32_t>(k_page_size * k_page_count)) return nullptr;
    Glyph* page = pages_[c / k_page_size].get();
    return page ? &page[c % k_page_size] : nullptr;
}

bool Font::set_glyph(uint32_t c, const Glyph& g) {
    if (c >= static_cast<uint32_t>(k_page_size * k_page_count)) return false;
    std::unique_ptr<Glyph[]>& page = pages_[c / k_page_size];
    // The first glyph set in a page allocates all 256 slots, each default-constructed as no glyph.
    if (!page) page.reset(new Glyph[k_page_size]);
    page[c % k_page_size] = g;
    return true;
}

// Walks from the glyph's stored index of its first pair and stops at the first pair with a
// different first character. parse_kerning only accepts files whose pairs for one first character
// are contiguous, which makes this walk complete. A glyph without pairs holds -1 and returns 0 at
// once.
int Font::kerning_amount(uint32_t c, uint32_t next) const {
    const Glyph& g = glyph(c);
    if (g.kerning < 0 || g.kerning >= kerning.count()) return 0;
    // A walk of the pairs that cannot leave them: no index check a pair.
    for (const KerningPair* p = kerning.begin() + g.kerning; p != kerning.end() && p->first == c; ++p)
        if (p->second == next) return p->amount;
    return 0;
}

// Prefers the loaded texture's texel size. Without a texture, or with a zero-width one, it falls
// back to the file's scaleW: 256 gives 1/256 = 0.00390625. When that is unset too, the result is
// 0.
float Font::u_scale() const {
    if (texture && texture->width > 0) return texture->texel_size.x;
    return texture_width > 0 ? 1.0f / float(texture_width) : 0.0f;
}

float Font::v_scale() const {
    if (texture && texture->height > 0) return texture->texel_size.y;
    return texture_height > 0 ? 1.0f / float(texture_height) : 0.0f;
}

// The font file is the definition's "file" slot, or else the resource name. The texture name swaps
// the file name's last three characters for "png", so "hud.fnt" becomes "hud.png"; names of three
// characters or fewer are used unchanged. The texture must load before the font file is read, and
// any failure leaves the font cleared and without a texture.
bool Font::load() {
    const ScriptObject def = get_def();
    String file = get_string_slot_or(def, "file", "");
    if (file.length() == 0) file = get_name();
    std::string texture_name(file.c_str(), file.length());
    if (texture_name.size() > 3) texture_name.replace(texture_name.size() - 3, 3, "png");

    bool ok = false;
    texture = get_texture(texture_name.c_str());
    if (texture) {
        ByteBlock data;
        if (read_data_file(file, data)) {
            if (data.size <= 0)
                log_error("Empty font file.");
            else
                ok = parse_bmfont(reinterpret_cast<const char*>(data.data), static_cast<size_t>(data.size), *this);
        }
    }
    if (!ok) {
        log_error(String("Unable to load font '%1'.").arg(get_name()));
        clear();
        texture.reset();
    }
    return ok;
}

// ---------------------------------------------------------------------------
// The BMFont text format: lines of a tag followed by key=value pairs.

namespace {

// A view of n characters inside the file text, not terminated. is() compares lengths first, so
// memcmp never reads past the piece.
struct Piece {
    const char* p = nullptr;
    size_t n = 0;
    bool is(const char* text) const { return std::strlen(text) == n && std::memcmp(p, text, n) == 0; }
};

// The pieces of one line, split at spaces and "=", empty pieces dropped.
class LineReader {
public:
    LineReader(const char* begin, const char* end) : p_(begin), end_(end) {}
    // Spaces and '=' are both separators, so "id=65" and "id = 65" both give the pieces "id" and
    // "65". Other whitespace, such as tabs, stays inside a piece.
    bool next(Piece* out) {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '=')) ++p_;
        if (p_ >= end_) return false;
        const char* start = p_;
        while (p_ < end_ && *p_ != ' ' && *p_ != '=') ++p_;
        *out = {start, static_cast<size_t>(p_ - start)};
        return true;
    }

private:
    const char* p_;
    const char* end_;
};

// A decimal integer (optional sign, then digits up to the first other
// character; none gives 0), held within the 64-bit range.
int64_t parse_integer(const Piece& piece) {
    // Stops at the first non-digit, so "-12px" gives -12 and "abc" gives 0. Once the value reaches
    // 2^40, further digits are ignored. This keeps it far from overflow while leaving it outside
    // every 16-bit or 32-bit range the callers test or clamp to.
    size_t i = 0;
    bool negative = false;
    if (i < piece.n && (piece.p[i] == '-' || piece.p[i] == '+')) negative = piece.p[i++] == '-';
    int64_t value = 0;
    for (; i < piece.n && piece.p[i] >= '0' && piece.p[i] <= '9'; ++i) {
        if (value < (int64_t(1) << 40)) value = value * 10 + (piece.p[i] - '0');
    }
    return negative ? -value : value;
}

bool fits_int16(int64_t v) { return v >= -32768 && v <= 32767; }

// Reads every key=value pair of a line; `assign` gets the key and the value.
template <typename F>
void read_pairs(LineReader& line, F assign) {
    // Pieces alternate between key and value, and a key with no value at the end of the line is
    // dropped. Every value goes through parse_integer, so non-numeric values become 0.
    Piece key, value;
    while (line.next(&key) && line.next(&value)) assign(key, parse_integer(value));
}

// Carries the "kernings" announcement from line to line. It allows only one announcement, and
// parse_kerning and the final count check both compare against the announced number.
struct ParseState {
    int64_t announced_pairs = 0;
    bool pairs_announced = false;
};

// Values are clamped to the int32 range before they are stored. "pages" is tested on the unclamped
// value, so only exactly 1 passes, and a line without "pages" is accepted.
bool parse_common(LineReader& line, Font& font) {
    bool pages_ok = true;
    read_pairs(line, [&](const Piece& key, int64_t v) {
        const int32_t value = static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
        if (key.is("lineHeight")) font.line_height = value;
        else if (key.is("base")) font.base = value;
        else if (key.is("scaleW")) font.texture_width = value;
        else if (key.is("scaleH")) font.texture_height = value;
        else if (key.is("pages")) pages_ok = v == 1;
    });
    if (!pages_ok) log_error("Fonts support only one texture page.");
    return pages_ok;
}

// Keys not listed are ignored, and missing ones stay 0. The id must be 0..65535 and every other
// value must fit int16, which also means set_glyph succeeds. A repeated id replaces the whole
// glyph, including its kerning index.
bool parse_char(LineReader& line, Font& font) {
    int64_t id = 0, values[7] = {0, 0, 0, 0, 0, 0, 0};
    static const char* const k_keys[7] = {"x", "y", "width", "height", "xoffset", "yoffset", "xadvance"};
    read_pairs(line, [&](const Piece& key, int64_t v) {
        if (key.is("id")) {
            id = v;
            return;
        }
        for (int i = 0; i < 7; ++i)
            if (key.is(k_keys[i])) values[i] = v;
    });
    if (id < 0 || id > 65535) {
        log_error(String("Invalid glyph id %1.").arg_int(id));
        return false;
    }
    for (int64_t v : values) {
        if (!fits_int16(v)) {
            log_error(String("Invalid size or position of glyph %1.").arg_int(id));
            return false;
        }
    }
    Glyph g;
    g.x = int16_t(values[0]);
    g.y = int16_t(values[1]);
    g.width = int16_t(values[2]);
    g.height = int16_t(values[3]);
    g.x_offset = int16_t(values[4]);
    g.y_offset = int16_t(values[5]);
    g.x_advance = int16_t(values[6]);
    g.kerning = -1;
    return font.set_glyph(static_cast<uint32_t>(id), g);
}

// Only one "kernings" line is allowed. Its count, 0..32767 to match the 16-bit kerning index,
// reserves the array and becomes the exact number of kerning lines the file must hold.
bool parse_kernings(LineReader& line, Font& font, ParseState& state) {
    if (state.pairs_announced) {
        log_error("Kerning pairs already specified!");
        return false;
    }
    int64_t count = 0;
    read_pairs(line, [&](const Piece& key, int64_t v) {
        if (key.is("count")) count = v;
    });
    if (count < 0 || count > Font::k_max_kerning_pairs) {
        log_error("Invalid kerning pair count.");
        return false;
    }
    state.pairs_announced = true;
    state.announced_pairs = count;
    font.kerning.reserve(static_cast<int>(count));
    return true;
}

// A pair is refused when a character is outside 0..65535, its amount does not fit int16, or it
// would go past the announced count. With no "kernings" line before it the count is 0, so every
// kerning line is refused.
bool parse_kerning(LineReader& line, Font& font, ParseState& state) {
    int64_t first = 0, second = 0, amount = 0;
    read_pairs(line, [&](const Piece& key, int64_t v) {
        if (key.is("first")) first = v;
        else if (key.is("second")) second = v;
        else if (key.is("amount")) amount = v;
    });
    if (first < 0 || second < 0 || first > 65535 || second > 65535 || !fits_int16(amount) ||
        font.kerning.count() >= state.announced_pairs) {
        log_error("Invalid kerning pair on input.");
        return false;
    }
    KerningPair pair;
    pair.first = uint16_t(first);
    pair.second = uint16_t(second);
    pair.amount = int16_t(amount);
    const int index = font.kerning.push_back(pair);
    // A pair whose first character has no glyph stays in the array but is linked to nothing, so it
    // never reaches kerning_amount.
    Glyph* g = font.find_glyph(pair.first);
    if (!g || g->width < 0) {
        log_warning("First kerning pair glyph not found.");
        return true;
    }
    // A glyph's first pair records its index, and any later pair with that first character must
    // directly follow another such pair. With the pairs (A,V), (A,W), (B,A), (A,Y), the last one
    // fails because the pair before it starts with B.
    if (g->kerning == -1) {
        g->kerning = int16_t(index);
    } else if (font.kerning[index - 1].first != pair.first) {
        // Every pair from the glyph's first one on has its first character,
        // so checking the one before is enough.
        log_error("Kerning pairs are not properly blocked.");
        return false;
    }
    return true;
}

}  // namespace

// Starts from an empty font. On false, the font may still hold whatever was read before the
// refused line.
bool parse_bmfont(const char* text, size_t length, Font& font) {
    font.clear();
    ParseState state;
    const char* p = text;
    const char* const end = text + length;
    // Lines end at '\n' or '\r'. Blank lines and tags other than common, char, kernings and
    // kerning are skipped, and the first refused line ends the parse.
    while (p < end) {
        const char* line_end = p;
        while (line_end < end && *line_end != '\n' && *line_end != '\r') ++line_end;
        LineReader line(p, line_end);
        Piece tag;
        bool ok = true;
        if (line.next(&tag)) {
            if (tag.is("common")) ok = parse_common(line, font);
            else if (tag.is("char")) ok = parse_char(line, font);
            else if (tag.is("kernings")) ok = parse_kernings(line, font, state);
            else if (tag.is("kerning")) ok = parse_kerning(line, font, state);
        }
        if (!ok) return false;
        p = line_end;
        // Steps over one '\r' or '\n', plus a '\n' that directly follows a '\r', so "\r\n" counts
        // as one break.
        if (p < end && *p++ == '\r' && p < end && *p == '\n') ++p;
    }
    // Checked only after all lines, because "common" may appear anywhere. A file without it has no
    // texture size and is refused.
    if (font.texture_width < 1 || font.texture_height < 1) {
        log_error("Invalid font texture size.");
        return false;
    }
    // Catches files that announce more pairs than they list; listing more is already refused line
    // by line.
    if (font.kerning.count() != state.announced_pairs) {
        log_error("Invalid number of kerning pairs.");
        return false;
    }
    // missing_glyph goes back to width -1, so characters without a glyph are laid out as a space
    // advance. Without a usable space glyph, the advance is half the line height: 32 gives 16.
    font.missing_glyph = Glyph();
    const Glyph* space = font.find_glyph(32);
    if (space && space->width >= 0) {
        font.space_advance = space->x_advance;
    } else {
        font.space_advance = float(font.line_height) * 0.5f;
        log_warning("Font doesn't have space character available.");
    }
    return true;
}

// ---------------------------------------------------------------------------
// Layout.

void TextLayout::clear() {
    box_width = box_height = extent_width = extent_height = 0.0f;
    quads.clear();
    lines.clear();
}

namespace {

// Only a '^' followed by a digit counts. A '^' at the end of the text, or before anything else, is
// ordinary text.
bool is_color_code(const uint16_t* text, int length, int i) {
    return i + 1 < length && text[i] == '^' && text[i + 1] >= '0' && text[i + 1] <= '9';
}

// The length of the word at i: a run of characters above 32 ending before a
// colour code, or one character of 32 or below.
int word_length(const uint16_t* text, int length, int i) {
    // Characters of 32 or below, spaces and newlines among them, are one-character words, so
    // wrapping can break at each of them. A word also ends before a colour code, so the colour
    // changes mid-word: in "ab^1cd" the word at 0 is "ab".
    if (text[i] <= 32) return 1;
    int j = i + 1;
    while (j < length && text[j] > 32 && !is_color_code(text, length, j)) ++j;
    return j - i;
}

// Walks the text once and keeps the pen at x_ and y_ in scaled units, along with the current
// colour. run() fills out_.quads and out_.lines and leaves the widest line and the total height
// for layout_text.
class Layouter {
public:
    Layouter(TextLayout& out, const Font& font, const uint16_t* text, int length, float scale)
        : out_(out), font_(font), text_(text), length_(length), scale_(scale), us_(font.u_scale()),
          vs_(font.v_scale()) {
        // Every layout starts in colour 0, whatever codes an earlier layout met.
        set_color(0);
    }

    void run(float max_width) {
        // Each pass of the outer loop makes one line. A '\n' met at the start of a line adds a
        // line of height without a TextLine, so blank lines take space but hold no quads.
        const bool wrap = max_width >= 0.0f;
        int i = 0;
        while (true) {
            skip_color_codes(i);
            if (i >= length_) break;
            if (text_[i] == '\n') {
                y_ += float(font_.line_height) * scale_;
                ++i;
                continue;
            }
            x_ = 0.0f;
            const int first_quad = out_.quads.count();
            // The first word of a line is placed without a width check. A word wider than
            // max_width therefore still gets a line of its own, and the loop always moves forward.
            const int first_word = word_length(text_, length_, i);
            place_word(i, first_word);
            i += first_word;
            while (true) {
                skip_color_codes(i);
                if (i >= length_) break;
                // A '\n' inside a line ends it and is consumed here, so it does not also count as
                // a blank line.
                if (text_[i] == '\n') {
                    ++i;
                    break;
                }
                const int n = word_length(text_, length_, i);
                // measure_word works in font units, hence the scale. The word that does not fit
                // starts the next line, which can therefore begin with a space.
                if (wrap && x_ + measure_word(font_, text_, i, n) * scale_ > max_width) break;
                place_word(i, n);
                i += n;
            }
            // x_ is the pen after the last advance, so a line's width includes trailing advances
            // such as spaces.
            widest_ = std::max(widest_, x_);
            y_ += float(font_.line_height) * scale_;
            TextLine line;
            line.width = x_;
            line.first_quad = first_quad;
            line.quad_count = out_.quads.count() - first_quad;
            out_.lines.push_back(line);
        }
    }

    float widest() const { return widest_; }
    float height() const { return y_; }

private:
    // Colours are stored premultiplied by alpha. Without g_text_colors, a default Color is used.
    void set_color(int index) {
        const Color c = g_text_colors ? g_text_colors->colors[index] : Color();
        color_ = c.premultiplied();
    }

    void skip_color_codes(int& i) {
        while (is_color_code(text_, length_, i)) {
            set_color(text_[i + 1] - '0');
            i += 2;
        }
    }

    // Each glyph becomes one quad at the pen plus its offsets, textured from its rectangle on the
    // page: a glyph at x 64 in a 256-wide texture gets u0 = 0.25. Characters without a glyph emit
    // no quad and advance by the space advance. Kerning applies only between characters of the
    // same word.
    void place_word(int start, int n) {
        for (int k = start; k < start + n; ++k) {
            const uint16_t c = text_[k];
            const Glyph& g = font_.glyph(c);
            if (g.width < 0) {
                x_ += scale_ * font_.space_advance;
                continue;
            }
            GlyphQuad q;
            q.r = color_.r;
            q.g = color_.g;
            q.b = color_.b;
            q.a = color_.a;
            q.left = x_ + scale_ * g.x_offset;
            q.right = q.left + scale_ * g.width;
            q.top = y_ + scale_ * g.y_offset;
            q.bottom = q.top + scale_ * g.height;
            q.u0 = g.x * us_;
            q.u1 = q.u0 + g.width * us_;
            q.v0 = g.y * vs_;
            q.v1 = q.v0 + g.height * vs_;
            out_.quads.push_back(q);
            x_ += scale_ * g.x_advance;
            if (k + 1 < start + n) x_ += scale_ * float(font_.kerning_amount(c, text_[k + 1]));
        }
    }

    TextLayout& out_;
    const Font& font_;
    const uint16_t* text_;
    int length_;
    float scale_, us_, vs_;
    Color color_;
    float x_ = 0.0f, y_ = 0.0f, widest_ = 0.0f;
};

}  // namespace

// Uses the same advances and in-word kerning as Layouter::place_word, unscaled, so the wrap test
// matches what placement will add.
float measure_word(const Font& font, const uint16_t* text, int start, int length) {
    float width = 0.0f;
    const int end = start + length;
    for (int k = start; k < end; ++k) {
        const Glyph& g = font.glyph(text[k]);
        if (g.width < 0) {
            width += font.space_advance;
            continue;
        }
        width += g.x_advance;
        if (k + 1 < end) width += float(font.kerning_amount(text[k], text[k + 1]));
    }
    return width;
}

void layout_text(TextLayout& result, const Font& font, const uint16_t* text, int length, float max_width,
                 int alignment, float scale) {
    // A null text or a negative length lays out nothing. There is at most one quad per character,
    // so reserving length quads avoids regrowth.
    result.clear();
    if (!text || length < 0) length = 0;
    result.quads.reserve(length);
    Layouter layouter(result, font, text, length, scale);
    layouter.run(max_width);
    const bool wrap = max_width >= 0.0f;
    const float widest = layouter.widest();
    if (alignment == ALIGN_RIGHT || alignment == ALIGN_CENTER) {
        for (const TextLine& line : result.lines) {
            // With wrapping, lines align within max_width, and a line wider than that (one long
            // word) gets no shift. Without wrapping, lines align to the widest line. Shifts are
            // floored to whole units: a 37.5-wide line in a width of 100 moves 62 when
            // right-aligned and 31 when centred.
            const float reference = wrap ? std::max(max_width, line.width) : widest;
            const float shift = alignment == ALIGN_RIGHT ? std::floor(reference - line.width)
                                                         : std::floor((reference - line.width) * 0.5f);
            // The line's run of quads, checked once as a whole rather than
            // a quad at a time.
            ME_RELEASE_INVARIANT(line.first_quad >= 0 && line.quad_count >= 0 &&
                                     line.quad_count <= result.quads.count() - line.first_quad,
                                 "layout_text: a line's quads outside the layout's quads");
            GlyphQuad* const first = result.quads.begin() + line.first_quad;
            for (GlyphQuad* q = first; q != first + line.quad_count; ++q) {
                q->left += shift;
                q->right += shift;
            }
        }
    }
    // The box is max_width when wrapping, else the widest line. For right-aligned or centred
    // wrapped text the extent also covers max_width, since lines can reach its right edge;
    // left-aligned wrapped text reports only its widest line.
    result.box_width = wrap ? max_width : widest;
    result.box_height = result.extent_height = layouter.height();
    result.extent_width =
        (wrap && (alignment == ALIGN_RIGHT || alignment == ALIGN_CENTER)) ? std::max(widest, max_width) : widest;
}

// ---------------------------------------------------------------------------

Ref<Font> get_font_by_script_name(const ScriptObject& name) {
    Ref<ResourceObject> resource = get_resource(Font::kind, name);
    // A resource of the font kind whose class is neither Font nor derived from it gives null, not
    // a wrong cast.
    if (!resource || !resource->get_class_record()->is_a(&Font::class_record)) return Ref<Font>();
    return Ref<Font>(resource);
}

Ref<Font> get_font(const char* name) {
    Ref<ResourceObject> resource = get_resource(Font::kind, name);
    if (!resource || !resource->get_class_record()->is_a(&Font::class_record)) return Ref<Font>();
    return Ref<Font>(resource);
}

}  // namespace me

// Bitmap fonts: the resource kind "font" (definitions in `g_font_defs`), read
// from text-format BMFont files and drawn from one texture page, and the
// text layout that turns a 16-bit string into glyph quads and line records.
//
// Inside a text, "^0" to "^9" pick one of the ten text colours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/array.h"
#include "core/resource.h"
#include "render/quad_batch.h"

namespace me {

class Texture;

// The ten colours that "^0" to "^9" choose inside drawn text (red, green,
// blue and alpha from 0 to 1), set by System.set_text_color; all white at
// start.
struct TextColors {
    static constexpr int k_count = 10;
    Color colors[k_count];
};
// Null before start-up; text then draws in white.
extern TextColors* g_text_colors;

struct Glyph {
    int16_t x = 0, y = 0;
    int16_t width = -1, height = -1;  // a width below 0: no glyph
    int16_t x_offset = 0, y_offset = 0;
    int16_t x_advance = 0;
    int16_t kerning = -1;  // index of the glyph's first kerning pair, -1 none
};

// Characters are 0..65535; the amount is in font pixels.
struct KerningPair {
    uint16_t first = 0, second = 0;
    int16_t amount = 0;
};

class Font : public ResourceObject {
    ME_DECLARE_CLASS()
public:
    // The resource kind "font" (`g_font_defs`).
    static ResourceTypeRecord kind;
    static constexpr int k_page_size = 256;
    static constexpr int k_page_count = 256;
    // The most kerning pairs a font can hold (their indices fit the glyphs'
    // 16-bit kerning index).
    static constexpr int32_t k_max_kerning_pairs = 32767;

    Font();
    ~Font() override;

    bool load() override;

    // The glyph of a character; the missing glyph where there is none.
    const Glyph& glyph(uint32_t c) const;
    // Stores a glyph (allocating its page); false for a character above 65535.
    bool set_glyph(uint32_t c, const Glyph& g);
    Glyph* find_glyph(uint32_t c);
    // The kerning amount between c and the character after it, 0 when none.
    int kerning_amount(uint32_t c, uint32_t next) const;
    // Back to an empty font (no glyphs, no pairs); the texture stays.
    void clear();

    int32_t line_height = 0, base = 0;
    int32_t texture_width = 0, texture_height = 0;  // "scaleW", "scaleH"
    Ref<Texture> texture;
    Glyph missing_glyph;
    float space_advance = 0.0f;
    Array<KerningPair> kerning;

    // The scale of texture coordinates: the texture's texel size (its page
    // is extended to powers of two), or one over the file's page size
    // without a texture.
    float u_scale() const;
    float v_scale() const;

private:
    std::unique_ptr<Glyph[]> pages_[k_page_count];
};

// Reads a text-format BMFont file into the font; false (after an error line)
// when the file is refused. `text` need not be terminated.
bool parse_bmfont(const char* text, size_t length, Font& font);

// One laid-out line: its width, and its run of quads.
struct TextLine {
    float width = 0.0f;
    int32_t first_quad = 0;
    int32_t quad_count = 0;
};

// The result of a layout (kept by its owner and reused). Coordinates are in
// text space: x right, y down, the first line's top at 0.
struct TextLayout {
    float box_width = 0.0f, box_height = 0.0f;
    float extent_width = 0.0f, extent_height = 0.0f;
    Array<GlyphQuad> quads;
    Array<TextLine> lines;
    void clear();
};

enum TextAlignment : int { ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTER = 2 };

// Lays out `length` characters. A max width below 0 means no wrapping; the
// scale multiplies every font metric.
void layout_text(TextLayout& result, const Font& font, const uint16_t* text, int length, float max_width,
                 int alignment, float scale);
// The width of text[start, start + length) in font units: x advances plus
// kerning within the run, the space advance for characters without a glyph.
float measure_word(const Font& font, const uint16_t* text, int start, int length);

// The loaded font of that name from the font definitions, or null.
Ref<Font> get_font_by_script_name(const ScriptObject& name);
Ref<Font> get_font(const char* name);

}  // namespace me

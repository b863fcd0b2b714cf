// Bitmap fonts: the text-format parser (accepted and refused files), the
// text layout (colour codes, wrapping, newlines, kerning, scale, alignment)
// and fonts loaded through definitions and drawn on a real GL context.
#include "render/font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "bmfont_writer.h"
#include "image_files.h"
#include "render/texture.h"
#include "render/view2d.h"
#include "render_test_support.h"
#include "support/script_fixture.h"
#include "support/system_fonts.h"

namespace me {
namespace {

// Widens each char to 16 bits, which gives the right code units only for ASCII text.
std::vector<uint16_t> utf16(const std::string& s) { return std::vector<uint16_t>(s.begin(), s.end()); }

// Every printable ASCII character: 3 x 4 pixels at a cell of its own in a
// 64 x 32 page, drawn 1 below the line top, advancing 4; the space advances 2.
std::string ascii_font(const std::string& extra = "", bool with_space = true) {
    // Glyph c sits at ((c % 16) * 4, (c / 16) * 4) on the page, so 'A' (65) is at (4, 16); leaving
    // out glyph 32 tests the fallback space advance, and extra adds kerning lines after the
    // glyphs.
    std::string text = "info face=\"Test\" size=10\ncommon lineHeight=10 base=8 scaleW=64 scaleH=32 pages=1\n"
                       "page id=0 file=\"test.png\"\n";
    if (with_space) text += "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=2 page=0 chnl=15\n";
    for (int c = 33; c < 127; ++c) {
        text += "char id=" + std::to_string(c) + " x=" + std::to_string((c % 16) * 4) +
                " y=" + std::to_string((c / 16) * 4) + " width=3 height=4 xoffset=0 yoffset=1 xadvance=4\n";
    }
    return text + extra;
}

class FontParse : public test::ScriptFixture {
protected:
    // Marks the log first so new_log shows only this parse's messages; every call in a test parses
    // into the same font object.
    bool parse(const std::string& text) {
        mark_log();
        return parse_bmfont(text.data(), text.size(), *font);
    }
    Ref<Font> font{new Font()};
};

TEST_F(FontParse, ReadsMetricsGlyphsAndKerning) {
    ASSERT_TRUE(parse(ascii_font("kernings count=2\nkerning first=65 second=86 amount=-1\n"
                                 "kerning first=65 second=87 amount=-2\n")));
    EXPECT_EQ(font->line_height, 10);
    EXPECT_EQ(font->base, 8);
    EXPECT_EQ(font->texture_width, 64);
    EXPECT_EQ(font->texture_height, 32);
    EXPECT_FLOAT_EQ(font->space_advance, 2.0f);
    const Glyph& a = font->glyph('A');
    EXPECT_EQ(a.x, (65 % 16) * 4);
    EXPECT_EQ(a.y, (65 / 16) * 4);
    EXPECT_EQ(a.width, 3);
    EXPECT_EQ(a.kerning, 0);
    // Pairs are looked up by first glyph, then second: A-V is -1, but V-A finds no pair and gives
    // 0.
    EXPECT_EQ(font->kerning_amount('A', 'V'), -1);
    EXPECT_EQ(font->kerning_amount('A', 'W'), -2);
    EXPECT_EQ(font->kerning_amount('A', 'X'), 0);
    EXPECT_EQ(font->kerning_amount('V', 'A'), 0);
    // Characters on pages never stored, or stored without a glyph.
    EXPECT_LT(font->glyph(0x4E00).width, 0);
    EXPECT_LT(font->glyph(200).width, 0);
    EXPECT_LT(font->glyph(1).width, 0);
}

TEST_F(FontParse, LineEndingsOfEveryKindSplitLines) {
    for (const char* ending : {"\n", "\r", "\r\n"}) {
        std::string text = ascii_font();
        std::string converted;
        // Each newline of the file becomes the ending under test; '~' is the last glyph, so
        // finding it at (126 % 16) * 4 = 56 shows every line was read.
        for (char c : text) converted += c == '\n' ? std::string(ending) : std::string(1, c);
        ASSERT_TRUE(parse(converted)) << new_log();
        EXPECT_EQ(font->glyph('~').x, (126 % 16) * 4);
        EXPECT_EQ(font->line_height, 10);
    }
}

TEST_F(FontParse, WithoutASpaceGlyphSpacesAdvanceHalfTheLineHeight) {
    ASSERT_TRUE(parse(ascii_font("", false)));
    // With no glyph 32 the advance falls back to half of lineHeight 10, which is 5.
    EXPECT_FLOAT_EQ(font->space_advance, 5.0f);
    EXPECT_NE(new_log().find("Font doesn't have space character available."), std::string::npos);
}

TEST_F(FontParse, AKerningPairWithoutItsFirstGlyphOnlyWarns) {
    // Glyph 300 isn't defined, so its pair is dropped with a warning and the parse still succeeds.
    ASSERT_TRUE(parse(ascii_font("kernings count=1\nkerning first=300 second=65 amount=1\n")));
    EXPECT_NE(new_log().find("First kerning pair glyph not found."), std::string::npos);
    EXPECT_EQ(font->kerning_amount(300, 65), 0);
}

TEST_F(FontParse, RefusesBrokenFilesWithTheirError) {
    // Ids above 65535 or below 0, glyph fields out of range, a kerning line before or past the
    // declared count, a second kernings line, counts outside 0 to 32767, and a first glyph whose
    // pairs come back after another glyph's block are all refused; a file without a common line
    // has no texture size.
    const std::string common = "common lineHeight=10 base=8 scaleW=64 scaleH=32 pages=1\n";
    const std::string a = "char id=65 x=0 y=0 width=3 height=4 xoffset=0 yoffset=0 xadvance=4\n";
    const std::string c = "char id=67 x=0 y=0 width=3 height=4 xoffset=0 yoffset=0 xadvance=4\n";
    const struct {
        std::string text, error;
    } cases[] = {
        {"common lineHeight=10 scaleW=64 scaleH=32 pages=2\n", "Fonts support only one texture page."},
        {common + "char id=70000 x=0 y=0 width=1 height=1\n", "Invalid glyph id 70000."},
        {common + "char id=-5 x=0 y=0 width=1 height=1\n", "Invalid glyph id -5."},
        {common + "char id=65 x=40000 y=0 width=1 height=1\n", "Invalid size or position of glyph 65."},
        {common + "char id=65 x=0 y=0 width=1 height=-99999\n", "Invalid size or position of glyph 65."},
        {common + "kernings count=0\nkernings count=0\n", "Kerning pairs already specified!"},
        {common + "kernings count=-1\n", "Invalid kerning pair count."},
        {common + "kernings count=99999999999999\n", "Invalid kerning pair count."},
        {common + "kernings count=32768\n", "Invalid kerning pair count."},
        {common + a + "kerning first=65 second=66 amount=1\n", "Invalid kerning pair on input."},
        {common + a + "kernings count=1\nkerning first=-1 second=66 amount=1\n", "Invalid kerning pair on input."},
        {common + a + "kernings count=1\nkerning first=65 second=65536 amount=1\n", "Invalid kerning pair on input."},
        {common + a + "kernings count=1\nkerning first=65 second=66 amount=40000\n", "Invalid kerning pair on input."},
        {common + a + "kernings count=1\nkerning first=65 second=66 amount=1\nkerning first=65 second=67 amount=1\n",
         "Invalid kerning pair on input."},
        {common + a + c +
             "kernings count=3\nkerning first=65 second=66 amount=1\nkerning first=67 second=66 amount=1\n"
             "kerning first=65 second=67 amount=1\n",
         "Kerning pairs are not properly blocked."},
        {"common lineHeight=10 scaleW=0 scaleH=32 pages=1\n", "Invalid font texture size."},
        {"common lineHeight=10 scaleW=64 pages=1\n", "Invalid font texture size."},
        {"", "Invalid font texture size."},
        {common + a + "kernings count=2\nkerning first=65 second=66 amount=1\n", "Invalid number of kerning pairs."},
    };
    // Each broken file must fail and log its own error.
    for (const auto& k : cases) {
        EXPECT_FALSE(parse(k.text)) << k.text;
        EXPECT_NE(new_log().find(k.error), std::string::npos) << k.text << "\nlog: " << new_log();
    }
}

TEST_F(FontParse, HoldsTheMostKerningPairsAGlyphIndexCanReach) {
    // 32767 is the largest count accepted (32768 is refused above): 32766 pairs for 'A', then one
    // for 'B', whose block starts at index 32766, the value its glyph's kerning field holds.
    std::string text = ascii_font("kernings count=32767\n");
    // The last block starts at the highest index a glyph can hold.
    for (int i = 0; i < 32766; ++i) text += "kerning first=65 second=" + std::to_string(i) + " amount=1\n";
    text += "kerning first=66 second=67 amount=-3\n";
    ASSERT_TRUE(parse(text)) << new_log();
    EXPECT_EQ(font->glyph('B').kerning, 32766);
    EXPECT_EQ(font->kerning_amount('B', 'C'), -3);
    // 'A''s block ends at second glyph 32765, still found by kerning_amount.
    EXPECT_EQ(font->kerning_amount('A', 32765), 1);
}

// ---------------------------------------------------------------------------
// Layout.

class FontLayout : public FontParse {
protected:
    void SetUp() override {
        FontParse::SetUp();
        // The layout tests rely on the pairs A-V of -1 and 'o'-space of -3.
        ASSERT_TRUE(parse(ascii_font("kernings count=2\nkerning first=65 second=86 amount=-1\n"
                                     "kerning first=111 second=32 amount=-3\n")));
    }
    void lay(const std::string& text, float max_width = -1.0f, int alignment = ALIGN_LEFT, float scale = 1.0f) {
        const std::vector<uint16_t> t = utf16(text);
        // A max_width below 0 turns wrapping off, as the no-wrap cases use.
        layout_text(layout, *font, t.data(), int(t.size()), max_width, alignment, scale);
    }
    TextLayout layout;
};

TEST_F(FontLayout, ColourCodesPickTheTextColoursAndLoneCaretsAreCharacters) {
    // Colours are premultiplied: colour 1 is red at alpha 0.5, so its quads get r = 1 x 0.5 = 0.5
    // and a = 0.5.
    g_text_colors->colors[1] = Color(1, 0, 0, 0.5f);
    g_text_colors->colors[2] = Color(0, 1, 0, 1);
    lay("^1Hello ^2World");
    ASSERT_EQ(layout.quads.count(), 11);  // Hello, the space, World
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(layout.quads[i].r, 0.5f) << i;  // premultiplied
        EXPECT_FLOAT_EQ(layout.quads[i].g, 0.0f) << i;
        EXPECT_FLOAT_EQ(layout.quads[i].a, 0.5f) << i;
    }
    for (int i = 6; i < 11; ++i) {
        EXPECT_FLOAT_EQ(layout.quads[i].g, 1.0f) << i;
        EXPECT_FLOAT_EQ(layout.quads[i].r, 0.0f) << i;
    }
    EXPECT_FLOAT_EQ(layout.quads[6].left, 5 * 4 + 2);  // colour codes take no room

    const struct {
        const char* text;
        int quads;
    } carets[] = {{"A^", 2}, {"A^x", 3}, {"^^1A", 2}, {"^", 1}, {"^9", 0}};
    // A caret starts a colour code only before a digit: 'A^' and 'A^x' draw the caret, '^^1A'
    // draws the first caret and uses '^1', and '^9' alone draws nothing.
    for (const auto& c : carets) {
        lay(c.text);
        EXPECT_EQ(layout.quads.count(), c.quads) << c.text;
    }
}

TEST_F(FontLayout, ScriptsSetTheTextColoursFrom0To255) {
    // Components are given from 0 to 255 and divided by 255, so 51 gives 0.2; both an array and
    // four separate numbers are taken.
    ok("System.set_text_color(3, [255, 51, 0, 255])");
    ok("System.set_text_color(9.7, 0, 0, 0, 0)");  // the index is truncated
    lay("^3A^9B^0C");
    ASSERT_EQ(layout.quads.count(), 3);
    const Color want[3] = {Color(1, 0.2f, 0, 1), Color(0, 0, 0, 0), Color(1, 1, 1, 1)};  // ^0 is still white
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(layout.quads[i].r, want[i].r) << i;
        EXPECT_FLOAT_EQ(layout.quads[i].g, want[i].g) << i;
        EXPECT_FLOAT_EQ(layout.quads[i].b, want[i].b) << i;
        EXPECT_FLOAT_EQ(layout.quads[i].a, want[i].a) << i;
    }
}

TEST_F(FontLayout, WrapsBeforeWordsThatDoNotFitKeepingTheSpaceOnTheLineBefore) {
    lay("aa bb cc", 15.0f);
    ASSERT_EQ(layout.lines.count(), 3);
    const float widths[3] = {10, 10, 8};
    const int firsts[3] = {0, 3, 6};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(layout.lines[i].width, widths[i]) << i;
        EXPECT_EQ(layout.lines[i].first_quad, firsts[i]) << i;
    }
    EXPECT_FLOAT_EQ(layout.quads[3].top, 10 + 1);  // "b" on the second line
    EXPECT_FLOAT_EQ(layout.quads[3].left, 0);
    // box_width is the max_width, and box_height is three lines of 10.
    EXPECT_FLOAT_EQ(layout.box_width, 15);
    EXPECT_FLOAT_EQ(layout.box_height, 30);

    // A word wider than the line still starts it, unbroken; the space after
    // it no longer fits and starts the next line.
    lay("abcdefgh ij", 10.0f);
    // The long word is 8 x 4 = 32 wide; the second line holds the space and "ij", 2 + 4 + 4 = 10.
    ASSERT_EQ(layout.lines.count(), 2);
    EXPECT_EQ(layout.lines[0].quad_count, 8);
    EXPECT_FLOAT_EQ(layout.lines[0].width, 32);
    EXPECT_EQ(layout.lines[1].quad_count, 3);
    EXPECT_FLOAT_EQ(layout.lines[1].width, 10);

    // Without wrapping everything stays on one line.
    lay("aa bb cc");
    EXPECT_EQ(layout.lines.count(), 1);
    // One line: 8 + 2 + 8 + 2 + 8 = 28.
    EXPECT_FLOAT_EQ(layout.box_width, 28);
}

TEST_F(FontLayout, NewlinesEndLinesAndALeadingNewlineAddsNoLineRecord) {
    // The leading newline moves 'A' down one line of 10 without recording an empty line, but it
    // still counts toward box_height 20.
    lay("\nA");
    ASSERT_EQ(layout.lines.count(), 1);
    EXPECT_FLOAT_EQ(layout.quads[0].top, 10 + 1);
    EXPECT_FLOAT_EQ(layout.box_height, 20);
    // The empty line between B and C has no record, yet C sits on the fourth row at 30 + 1 and the
    // extent is four lines, 40.
    lay("A\nB\n\nC");
    ASSERT_EQ(layout.lines.count(), 3);
    EXPECT_FLOAT_EQ(layout.quads[2].top, 30 + 1);
    EXPECT_FLOAT_EQ(layout.extent_height, 40);
}

TEST_F(FontLayout, KerningAppliesInsideWordsOnly) {
    lay("AV");
    // V follows A's advance of 4 less the pair's 1; measure_word gives the same 4 + 4 - 1 = 7.
    EXPECT_FLOAT_EQ(layout.quads[1].left, 4 - 1);
    EXPECT_FLOAT_EQ(measure_word(*font, utf16("AV").data(), 0, 2), 7);
    // "o" then a space: a pair exists, but the space is a word of its own.
    lay("o o");
    // The second 'o' is at 4 + 2: the 'o'-space pair of -3 is not applied across the word break.
    EXPECT_FLOAT_EQ(layout.quads[2].left, 4 + 2);
}

TEST_F(FontLayout, ScaleDoublesPositionsSizesAndAdvancesButNotTextureCoordinates) {
    lay("AV B");
    // Unscaled layout, kept to compare with the scaled one.
    const TextLayout one = layout;
    lay("AV B", -1.0f, ALIGN_LEFT, 2.0f);
    ASSERT_EQ(layout.quads.count(), one.quads.count());
    for (int i = 0; i < layout.quads.count(); ++i) {
        EXPECT_FLOAT_EQ(layout.quads[i].left, 2 * one.quads[i].left) << i;
        EXPECT_FLOAT_EQ(layout.quads[i].right, 2 * one.quads[i].right) << i;
        EXPECT_FLOAT_EQ(layout.quads[i].top, 2 * one.quads[i].top) << i;
        EXPECT_FLOAT_EQ(layout.quads[i].bottom, 2 * one.quads[i].bottom) << i;
        EXPECT_FLOAT_EQ(layout.quads[i].u0, one.quads[i].u0) << i;
        EXPECT_FLOAT_EQ(layout.quads[i].v1, one.quads[i].v1) << i;
    }
    EXPECT_FLOAT_EQ(layout.box_width, 2 * one.box_width);
    // Texture coordinates come from the page: 'A' sits at (4, 16) of 64 x 32.
    EXPECT_FLOAT_EQ(one.quads[0].u0, 4.0f / 64);
    EXPECT_FLOAT_EQ(one.quads[0].v0, 16.0f / 32);
    EXPECT_FLOAT_EQ(one.quads[0].u1, 7.0f / 64);
    EXPECT_FLOAT_EQ(one.quads[0].v1, 20.0f / 32);
}

TEST_F(FontLayout, AlignmentShiftsEachLineByTheWholePixels) {
    // Without max_width the widest line (12) is the reference: right alignment shifts "a" (4 wide)
    // by 8, centre by 4; with a 15-pixel box it is 15 - 12 = 3 and 15 - 4 = 11, with centre shifts
    // floored.
    const struct {
        const char* text;
        float max_width;
        int alignment;
        std::vector<float> line_starts;  // left of each line's first quad
        float extent_width;
    } cases[] = {
        {"aaa\na", -1, ALIGN_RIGHT, {0, 8}, 12},
        {"aaa\na", -1, ALIGN_CENTER, {0, 4}, 12},
        {"aaa\na", 15, ALIGN_RIGHT, {3, 11}, 15},
        {"aaa\na", 15, ALIGN_CENTER, {1, 5}, 15},   // floor(1.5), floor(5.5)
        {"aaa\na", 15, ALIGN_LEFT, {0, 0}, 12},
        {"aaaaa\na", 10, ALIGN_RIGHT, {0, 6}, 20},  // a line wider than the box is its own reference
    };
    // Left alignment leaves extent_width at the text width 12, while right and centre inside a box
    // take the box width 15.
    for (const auto& c : cases) {
        lay(c.text, c.max_width, c.alignment);
        ASSERT_EQ(layout.lines.count(), int(c.line_starts.size())) << c.text;
        for (size_t i = 0; i < c.line_starts.size(); ++i)
            EXPECT_FLOAT_EQ(layout.quads[layout.lines[int(i)].first_quad].left, c.line_starts[i])
                << c.text << " align " << c.alignment << " line " << i;
        EXPECT_FLOAT_EQ(layout.extent_width, c.extent_width) << c.text << " align " << c.alignment;
    }
}

TEST_F(FontLayout, UnknownCharactersTakeTheSpaceAdvance) {
    // 0x4E00 and 0xFFFF have no glyph: they make no quad but advance by space_advance 2, so B
    // lands at 4 + 2.
    const uint16_t text[] = {'A', 0x4E00, 'B', 0xFFFF};
    layout_text(layout, *font, text, 4, -1.0f, ALIGN_LEFT, 1.0f);
    ASSERT_EQ(layout.quads.count(), 2);
    EXPECT_FLOAT_EQ(layout.quads[1].left, 4 + 2);
    EXPECT_FLOAT_EQ(layout.lines[0].width, 4 + 2 + 4 + 2);
}

// ---------------------------------------------------------------------------
// Fonts from definitions, drawn.

using FontDraw = test::GlFixture;

TEST_F(FontDraw, ALineOfTextShowsItsGlyphsWhereTheLayoutPutThemFromAPageNotAPowerOfTwo) {
    define_block_font();
    Ref<Font> font = get_font("blocks");
    ASSERT_TRUE(font) << new_log();
    ASSERT_TRUE(font->texture);
    EXPECT_EQ(font->texture->width, 64);

    TextLayout layout;
    const std::vector<uint16_t> text = utf16("AB BA");
    // Laid out at scale 2 so each glyph covers several pixels.
    layout_text(layout, *font, text.data(), int(text.size()), -1.0f, ALIGN_LEFT, 2.0f);
    ASSERT_EQ(layout.quads.count(), 5);

    renderer->clear();
    View2d view;
    view.set_viewport_size(k_width, k_height);
    view.set_canvas_size(k_width, k_height);
    renderer->set_camera(view, k_height);
    QuadBatch batch;
    batch.init();
    batch.begin();
    Affine2d at;
    // The quads are drawn shifted by (10, 20), so the pixel checks add that offset.
    at.translation = Vec2(10, 20);
    emit_glyph_quads(batch, layout.quads.data(), layout.quads.count(), font->texture.get(), Color(), at);
    batch.end();
    batch.shutdown();

    for (int i = 0; i < layout.quads.count(); ++i) {
        const GlyphQuad& q = layout.quads[i];
        if (q.right <= q.left) continue;  // the space
        const bool is_a = text[i] == 'A';  // white; 'B' is green
        const int cx = int(10 + (q.left + q.right) * 0.5f), cy = int(20 + (q.top + q.bottom) * 0.5f);
        // Rows are read from the bottom, so the layout's y, which grows downward, is flipped with
        // k_height - 1 - cy.
        const auto c = pixel(cx, k_height - 1 - cy);
        EXPECT_EQ(c.r, is_a ? 255 : 0) << "glyph " << i << " " << to_string(c);
        EXPECT_EQ(c.g, 255) << "glyph " << i << " " << to_string(c);
        // Just outside the glyph's box: nothing drawn.
        EXPECT_EQ(pixel(int(10 + q.right) + 1, k_height - 1 - cy).g + pixel(int(10 + q.right) + 1, k_height - 1 - cy).r,
                  0)
            << "glyph " << i;
    }
}

TEST_F(FontDraw, LoadFailuresAreLogged) {
    // An empty .fnt with a readable page texture fails at the file check, and 'nopage' names a
    // .fnt that is never written; both also log the general load failure.
    test::write_file(dir().file("data/fonts/empty.fnt"), "");
    test::PngSpec page;
    page.samples.assign(3, 255);
    test::write_file(dir().file("data/fonts/empty.png"), test::make_png(page));
    ok("g_texture_defs[\"fonts/empty.png\"] <- { mipmaps = false };"
       "g_font_defs[\"fonts/empty.fnt\"] <- {};"
       "g_font_defs[\"nopage\"] <- { file = \"fonts/nopage.fnt\" };");
    mark_log();
    EXPECT_FALSE(get_font("fonts/empty.fnt"));
    EXPECT_NE(new_log().find("Empty font file."), std::string::npos) << new_log();
    EXPECT_NE(new_log().find("Unable to load font 'fonts/empty.fnt'."), std::string::npos) << new_log();
    mark_log();
    EXPECT_FALSE(get_font("nopage"));
    EXPECT_NE(new_log().find("Unable to load font 'nopage'."), std::string::npos) << new_log();
}

TEST_F(FontDraw, AFontMadeByAnotherToolLoadsLaysOutAndDraws) {
    // Builds a bitmap font from the DejaVu Sans TTF at 16 pixels on a 200-wide page for characters
    // 32 to 126; make_bmfont fails without that system font.
    const std::string ttf = test::k_dejavu_sans_ttf;
    BmFontRequest request;
    request.font_path = ttf;
    request.pixel_size = 16;
    request.page_width = 200;
    request.power_of_two_height = false;
    request.page_file = "dejavu.png";
    for (uint32_t c = 32; c < 127; ++c) request.chars.push_back(c);
    BmFont made;
    std::string error;
    ASSERT_TRUE(make_bmfont(request, &made, &error)) << error << " (needs fonts-dejavu-core)";
    // x & (x - 1) is 0 only for a power of two; 200 & 199 = 192.
    EXPECT_NE(made.page_width & (made.page_width - 1), 0);  // not a power of two
    test::write_file(dir().file("data/fonts/dejavu.fnt"), made.fnt);
    test::write_file(dir().file("data/fonts/dejavu.png"), made.png);
    ok("g_texture_defs[\"fonts/dejavu.png\"] <- { mipmaps = false };"
       "g_font_defs[\"dejavu\"] <- { file = \"fonts/dejavu.fnt\" };");
    Ref<Font> font = get_font("dejavu");
    ASSERT_TRUE(font) << new_log() << made.fnt;
    EXPECT_EQ(font->texture_width, made.page_width);
    EXPECT_GT(font->space_advance, 0.0f);
    // The parser must keep every kerning pair the writer emitted.
    EXPECT_EQ(font->kerning.count(), made.kerning_pairs);

    TextLayout layout;
    const std::vector<uint16_t> text = utf16("Hello, World! Tessavel draws text.");
    layout_text(layout, *font, text.data(), int(text.size()), 150.0f, ALIGN_LEFT, 1.0f);
    EXPECT_EQ(layout.quads.count(), int(text.size()));  // every character has a glyph, spaces too
    ASSERT_GE(layout.lines.count(), 2);
    // Wrapped lines keep a trailing space and never break a word, so they may pass 150; the
    // 40-pixel margin allows for that.
    for (const TextLine& line : layout.lines) EXPECT_LE(line.width, 150.0f + 40.0f);

    renderer->clear();
    View2d view;
    view.set_viewport_size(k_width, k_height);
    view.set_canvas_size(k_width, k_height);
    renderer->set_camera(view, k_height);
    QuadBatch batch;
    batch.init();
    batch.begin();
    Affine2d at;
    at.translation = Vec2(4, 4);
    emit_glyph_quads(batch, layout.quads.data(), layout.quads.count(), font->texture.get(), Color(), at);
    batch.end();
    batch.shutdown();
    // Every visible glyph lights pixels inside its box, and none outside the text's box.
    const std::vector<unsigned char> screen = read_rect(0, 0, k_width, k_height);
    // screen holds RGBA rows from the bottom; a pixel counts as lit when its red byte is above 64.
    auto lit = [&](int x, int y) { return screen[(size_t(k_height - 1 - y) * k_width + x) * 4] > 64; };
    for (int i = 0; i < layout.quads.count(); ++i) {
        const GlyphQuad& q = layout.quads[i];
        // Boxes under 2 pixels on a side are skipped, so spaces and thin marks don't have to light
        // a pixel.
        if (q.right - q.left < 2 || q.bottom - q.top < 2) continue;
        bool any = false;
        for (int y = int(4 + q.top); y < int(4 + q.bottom) && !any; ++y)
            for (int x = int(4 + q.left); x < int(4 + q.right) && !any; ++x) any = lit(x, y);
        EXPECT_TRUE(any) << "glyph " << i << " '" << char(text[i]) << "'";
    }
    // Right of the text's extent, past the 4-pixel offset and a 2-pixel margin, nothing may be
    // lit.
    for (int y = 0; y < k_height; ++y)
        for (int x = int(4 + layout.extent_width) + 2; x < k_width; ++x) ASSERT_FALSE(lit(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace me

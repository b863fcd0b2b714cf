// The font tool (tools/make-font): its output loads as a font through the
// definitions it prints and draws on a scene; bad requests are refused
// without writing anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/font.h"
#include "render/render_test_support.h"
#include "render/texture.h"
#include "support/process.h"
#include "support/system_fonts.h"

namespace me::test {
namespace {

constexpr const char* k_ttf = k_dejavu_sans_ttf;

struct ToolRun {
    int exit_code = -1;
    std::string out, err;
};

ToolRun run_tool(const std::string& cwd, const std::vector<std::string>& args) {
    Process p(MAKE_FONT_BINARY, cwd, {}, args);
    ToolRun run;
    if (!p.wait(60)) return run;
    run.exit_code = p.exit_code();
    run.out = p.out();
    run.err = p.err();
    return run;
}

bool power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The lines of `text` that start with `prefix`, joined.
std::string lines_starting(const std::string& text, const std::string& prefix) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0) out += text.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return out;
}

class MakeFont : public BatchGlFixture {};

TEST_F(MakeFont, MakesAFontThatTheEngineLoadsAndDraws) {
    // "data/fonts" does not exist yet, as in a new game: the tool makes it.
    // "é" beyond ASCII, digits by a range, and a character DejaVu Sans lacks.
    const ToolRun run = run_tool(dir().path(), {k_ttf, "20", "data/fonts/title.fnt", "--chars", "Hello \xC3\xA9\xE4\xB8\x80",
                                                "--range", "48-57"});
    // ASSERT rather than EXPECT, so nothing below reads the output of a run that failed.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("no glyph for U+4E00"), std::string::npos) << run.err;
    // Sixteen: the distinct characters of "Hello é" are H, e, l, o, space and é, which make 6, and
    // the range 48-57 adds 10. The repeated 'l' is skipped, and the character with no glyph is
    // left out.
    EXPECT_NE(run.out.find("data/fonts/title.fnt: 16 glyphs"), std::string::npos) << run.out;

    // The definitions it prints are the ones to use.
    const std::string defs = lines_starting(run.out, "g_");
    // Only the lines starting with "g_" are compared. Both file names have lost their "data/"
    // prefix, and the font is named after the .fnt file without its extension.
    EXPECT_EQ(defs,
              "g_texture_defs[\"fonts/title.png\"] <- { mipmaps = false };\n"
              "g_font_defs[\"title\"] <- { file = \"fonts/title.fnt\" };\n");
    // The printed lines are passed to ok() exactly as printed, so get_font finds "title" only
    // through them.
    ok(defs);
    Ref<Font> font = get_font("title");
    ASSERT_TRUE(font) << log_text();
    EXPECT_EQ(new_log().find("error"), std::string::npos) << new_log();
    // Both sides come out as powers of two. The tool picks the width by doubling from 64 and
    // rounds the height up.
    EXPECT_TRUE(power_of_two(font->texture_width) && power_of_two(font->texture_height))
        << font->texture_width << " x " << font->texture_height;
    // The loaded image matches the texture's size, so the page needed no resizing to become a
    // texture.
    EXPECT_EQ(font->texture->image_width, font->texture_width);
    EXPECT_EQ(font->texture->image_height, font->texture_height);
    // A negative width marks a glyph the font lacks. That holds both for a character the tool left
    // out and for one that was never requested.
    EXPECT_GE(font->glyph(0xE9).width, 1);
    EXPECT_LT(font->glyph(0x4E00).width, 0);
    EXPECT_LT(font->glyph('A').width, 0);  // not asked for

    // A text object on a scene draws every glyph inside its box and nothing
    // beside the text.
    const std::string text = "Hello 2049";
    // Draws the text at (8, 20) on a 200 x 100 view, with the font loaded above.
    ok(R"(
        ::view <- View2d();
        view.set_viewport_size(200, 100);
        view.set_canvas_size(200, 100);
        ::scene <- Scene();
        scene.set_view(view);
        ::label <- SceneObject();
        label.set_font("title");
        label.set_text(")" + text + R"(");
        label.set_position(8, 20);
        label.set_scene(scene);
        scene.render_2d();
    )");
    // Lays out the same text with the same font, with no wrap width and at scale 1. The resulting
    // quads tell where each glyph should land relative to the label's position.
    TextLayout layout;
    const std::vector<uint16_t> wide(text.begin(), text.end());
    layout_text(layout, *font, wide.data(), int(wide.size()), -1.0f, ALIGN_LEFT, 1.0f);
    // One quad per character, the space included.
    ASSERT_EQ(layout.quads.count(), int(text.size()));
    const std::vector<unsigned char> screen = read_rect(0, 0, k_width, k_height);
    // read_rect returns rows bottom-up and four bytes a pixel, so y = 0 (the top) reads row
    // k_height - 1. A pixel counts as lit when its first channel is above 64.
    auto lit = [&](int x, int y) { return screen[(size_t(k_height - 1 - y) * k_width + size_t(x)) * 4] > 64; };
    for (int i = 0; i < layout.quads.count(); ++i) {
        const GlyphQuad& q = layout.quads[i];
        // The space's quad is under 2 pixels in some direction and has nothing to find.
        if (q.right - q.left < 2 || q.bottom - q.top < 2) continue;  // the space
        bool any = false;
        // Quad coordinates are relative to the label, so the position (8, 20) is added before
        // reading the screen.
        for (int y = int(20 + q.top); y < int(20 + q.bottom) && !any; ++y)
            for (int x = int(8 + q.left); x < int(8 + q.right) && !any; ++x) any = lit(x, y);
        EXPECT_TRUE(any) << "glyph " << i << " '" << text[size_t(i)] << "'";
    }
    // Everything more than 2 pixels outside the text's box must be dark. ASSERT stops at the first
    // lit pixel instead of reporting thousands.
    for (int y = 0; y < k_height; ++y)
        for (int x = 0; x < k_width; ++x)
            if (x < 6 || x > int(8 + layout.extent_width) + 2 || y < 18 || y > int(20 + layout.extent_height) + 2) {
                ASSERT_FALSE(lit(x, y)) << x << "," << y;
            }
}

TEST(MakeFontRequests, BadRequestsAreRefusedAndWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* says;
    };
    // Exit code 2 is a usage error (printed with the usage text); 1 is a request the tool accepted
    // but could not carry out.
    const Case cases[] = {
        {{}, 2, "FONT, SIZE and OUTPUT.fnt are needed"},
        {{k_ttf, "0", "out.fnt"}, 2, "bad size '0'"},
        {{k_ttf, "20", "out.png"}, 2, "must end in .fnt"},
        {{k_ttf, "20", "out.fnt", "--range", "90-65"}, 2, "bad range '90-65'"},
        {{k_ttf, "20", "out.fnt", "--chars", "\xF0\x9F\x98\x80"}, 2, "up to U+FFFF"},
        {{k_ttf, "20", "out.fnt", "--chars", "\xC3"}, 2, "not valid UTF-8"},
        {{k_ttf, "20", "out.fnt", "--page-width", "4096"}, 2, "bad page width '4096'"},
        {{k_ttf, "20", "out.fnt", "--chars"}, 2, "--chars needs a value"},
        {{"missing.ttf", "20", "out.fnt"}, 1, "can't read the font 'missing.ttf'"},
        {{k_ttf, "20", "out.fnt", "--chars", "\xE4\xB8\x80"}, 1, "none of the characters"},
        {{k_ttf, "300", "out.fnt", "--range", "32-600"}, 1, "don't fit on one page"},
        // A file where the output's folder should be.
        {{k_ttf, "20", "blocked/out.fnt"}, 1, "can't write blocked/out.fnt: Not a directory"},
    };
    for (const Case& c : cases) {
        std::string line;
        // The arguments, joined, label each case's failures.
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        // Each case gets a fresh folder with a plain file "blocked". Because of that file,
        // "blocked/out.fnt" has no folder it can be written into.
        TempDir dir;
        dir.write("blocked", "");
        const ToolRun run = run_tool(dir.path(), c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Neither file may remain, even in a case where the .fnt could be written and the page
        // then failed.
        EXPECT_FALSE(dir.exists("out.fnt"));
        EXPECT_FALSE(dir.exists("out.png"));
    }
}

// The guide's example in a new game: none of the output's folders exist yet.
TEST(MakeFontRequests, MakesTheOutputsFolders) {
    TempDir dir;
    const ToolRun run = run_tool(dir.path(), {k_ttf, "24", "mygame/data/fonts/title.fnt", "--chars", "Score: 0123456789"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Three nested folders that did not exist are made before the files are written.
    EXPECT_TRUE(dir.exists("mygame/data/fonts/title.fnt"));
    EXPECT_TRUE(dir.exists("mygame/data/fonts/title.png"));
    // The printed definition strips everything up to and including "data/", including the
    // "mygame/" in front of it.
    EXPECT_NE(run.out.find("g_font_defs[\"title\"] <- { file = \"fonts/title.fnt\" };"), std::string::npos) << run.out;
}

// Numbers are decimal, leading zeros and all, or hexadecimal after "0x".
TEST(MakeFontRequests, NumbersAreDecimalOrHexadecimal) {
    TempDir dir;
    // "065-070" is read as 65 to 70 in decimal rather than octal. Adding 0x47 and 0x48 (71 and 72)
    // makes 8 glyphs.
    const ToolRun run = run_tool(dir.path(), {k_ttf, "020", "out.fnt", "--range", "065-070", "--range", "0x47-0X48"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("out.fnt: 8 glyphs"), std::string::npos) << run.out;
    const std::string fnt = read_file(dir.file("out.fnt"));
    // "020" becomes size 20, not octal 16.
    EXPECT_NE(fnt.find(" size=20 "), std::string::npos) << fnt;
    EXPECT_NE(fnt.find("char id=65 "), std::string::npos) << fnt;
    EXPECT_NE(fnt.find("char id=72 "), std::string::npos) << fnt;
}

}  // namespace
}  // namespace me::test

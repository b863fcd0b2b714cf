// Textures on a real GL context (Mesa llvmpipe under X): definitions in
// g_texture_defs, uploads read back with glGetTexImage.
#include "render/texture.h"

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "core/resource.h"
#include "image_files.h"
#include "render/renderer.h"
#include "render_test_support.h"
#include "render/image.h"
#include "support/process.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class TextureTest : public test::GlFixture {
protected:
    void SetUp() override {
        GlFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Empties the GL error queue, so a load that checks glGetError after its upload sees only
        // its own errors and not ones left by the fixture's setup.
        while (glGetError() != GL_NO_ERROR) {
        }
        // Starts the log window here, so new_log() and logged() see only what the test itself
        // causes.
        mark_log();
    }
    void TearDown() override {
        // Puts textures_format back to its empty value, so a format set by one test does not
        // change the uploads of the next; g_cvars is checked because it may be null by the time
        // TearDown runs.
        if (g_cvars) g_cvars->set_text("textures_format", "");
        GlFixture::TearDown();
    }

    static Rgba draw_bound_texture();

    // Defines g_texture_defs[name] from a Squirrel table literal.
    void define(const std::string& name, const std::string& table) {
        // Runs a Squirrel statement such as g_texture_defs["wide"] <- { file = "pics/wide.png" };
        // the slot operator adds the key or replaces an earlier definition.
        ok("g_texture_defs[\"" + name + "\"] <- " + table + ";");
    }
    // Writes the file under the fixture directory's data folder, which is where definitions' file
    // paths are looked up (see the logged path 'data/star.png').
    void data(const std::string& file, const std::string& bytes) { test::write_file(dir().file("data/" + file), bytes); }
    // Only searches text logged since the last mark_log().
    bool logged(const std::string& text) { return new_log().find(text) != std::string::npos; }

    // Level `level` of the texture (face `target`) as RGBA bytes.
    static std::vector<uint8_t> texels(const Texture& t, GLenum target = GL_TEXTURE_2D, int level = 0) {
        GLint w = 0, h = 0;
        // Binds through the texture's own target (2D or cube map) but queries `target`, which for
        // a cube map names one face; the binding is reset to 0 afterwards.
        glBindTexture(t.target(), t.gl_name);
        glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &h);
        // Four bytes per texel because the readback asks for GL_RGBA unsigned bytes; a level that
        // does not exist reports 0 x 0 and yields an empty vector.
        std::vector<uint8_t> out(size_t(w) * h * 4);
        glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(t.target(), 0);
        return out;
    }
    static std::vector<uint8_t> texel(const Texture& t, int x, int y) {
        const std::vector<uint8_t> all = texels(t);
        // Rows are t.width texels long, the padded GL width rather than image_width; for a 2 x 2
        // texture, texel (1, 1) starts at byte (1 * 2 + 1) * 4 = 12.
        const size_t at = (size_t(y) * t.width + x) * 4;
        return std::vector<uint8_t>(all.begin() + at, all.begin() + at + 4);
    }
    static GLint parameter(const Texture& t, GLenum name) {
        GLint value = 0;
        // Leaves 0 bound after the query, like texels().
        glBindTexture(t.target(), t.gl_name);
        glGetTexParameteriv(t.target(), name, &value);
        glBindTexture(t.target(), 0);
        return value;
    }

    // An RGB or RGBA PNG filled with one colour.
    static std::string flat_png(int w, int h, std::vector<uint8_t> colour) {
        test::PngSpec spec;
        spec.width = w;
        spec.height = h;
        // PNG colour type 6 is RGBA with 8-bit samples and 2 is RGB, chosen by the length of
        // `colour`.
        spec.color_type = colour.size() == 4 ? 6 : 2;
        // The same sample bytes are repeated once for each of the w * h pixels.
        for (int i = 0; i < w * h; ++i) spec.samples.insert(spec.samples.end(), colour.begin(), colour.end());
        return test::make_png(spec);
    }
};

using Bytes = std::vector<uint8_t>;

// Each pixel stores its own x and y (truncated to 8 bits) in red and green, so the read-back bytes
// tell which source pixel ended up at each texel.
TEST_F(TextureTest, PngExtendedToPowersOfTwo) {
    test::PngSpec spec;
    spec.width = 300;
    spec.height = 200;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) spec.samples.insert(spec.samples.end(), {uint8_t(x), uint8_t(y), 7});
    data("pics/wide.png", test::make_png(spec));
    define("wide", "{ file = \"pics/wide.png\", mipmaps = false }");

    // get_texture() loads on first use and caches the result under the definition's name.
    Ref<Texture> t = get_texture("wide");
    ASSERT_TRUE(t) << new_log();
    EXPECT_EQ(t->image_width, 300);
    EXPECT_EQ(t->image_height, 200);
    // Each side grows to the next power of two: 300 to 512 and 200 to 256, while image_width and
    // image_height keep the picture's size.
    EXPECT_EQ(t->width, 512);
    EXPECT_EQ(t->height, 256);
    EXPECT_FLOAT_EQ(t->texel_size.x, 1.0f / 512);
    EXPECT_FLOAT_EQ(t->texel_size.y, 1.0f / 256);
    // The stored size is that of the padded RGB texture, 512 * 256 * 3 = 393216 bytes, not of the
    // 300 x 200 picture.
    EXPECT_EQ(t->memory_bytes, 512 * 256 * 3);
    EXPECT_NE(t->gl_name, 0u);
    // Premultiplied alpha is on by default, and mipmaps = false leaves MIPMAPS clear.
    EXPECT_EQ(t->texture_flags, Texture::PREMULTIPLY_ALPHA);
    const Bytes all = texels(*t);
    // Indexes with the padded row length of 512 texels.
    auto at = [&](int x, int y) { return Bytes(&all[(y * 512 + x) * 4], &all[(y * 512 + x) * 4] + 4); };
    EXPECT_EQ(at(17, 33), (Bytes{17, 33, 7, 255}));
    EXPECT_EQ(at(400, 10), (Bytes{43, 10, 7, 255})) << "columns past the picture repeat its last one (299 = 43 + 256)";
    // Row 250 lies past the last picture row 199, so it holds row 199's green value.
    EXPECT_EQ(at(5, 250), (Bytes{5, 199, 7, 255})) << "rows past the picture repeat its last one";
    // The same object comes back the second time.
    EXPECT_EQ(get_texture("wide").get(), t.get());
}

// A missing image asked for by every object spawned once wrote its lines
// for each of them, every frame.
TEST_F(TextureTest, AMissingFileIsLoggedOnceAndLoadsWhenItAppears) {
    define("star", "{ file = \"star.png\", mipmaps = false }");
    // The failure is logged on this first attempt only.
    EXPECT_FALSE(get_texture("star"));
    const std::string first = new_log();
    EXPECT_NE(first.find("Can't open file 'data/star.png' for reading."), std::string::npos) << first;
    EXPECT_NE(first.find("Texture 'star' failed to load."), std::string::npos) << first;
    mark_log();
    // Later requests still return null, but log nothing further.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(get_texture("star"));
    EXPECT_EQ(new_log(), "");
    // The failure is not remembered for good: once the file exists, the next request loads it.
    data("star.png", flat_png(2, 2, {1, 2, 3}));
    EXPECT_TRUE(get_texture("star")) << new_log();
}

TEST_F(TextureTest, DefaultMipmapsRefuseImageFiles) {
    data("a.png", flat_png(4, 4, {1, 2, 3}));
    data("b.jpg", test::make_jpeg(8, 8, {}));
    // With no file key, the definition's name serves as the file, as mips.dds below also shows.
    define("a.png", "{}");
    define("b", "{ file = \"b.jpg\" }");
    // Neither definition sets mipmaps = false, so both keep the default mipmaps and are refused
    // for PNG and JPEG alike.
    for (const char* name : {"a.png", "b"}) {
        SCOPED_TRACE(name);
        mark_log();
        EXPECT_FALSE(get_texture(name));
        EXPECT_TRUE(logged("Mipmaps not supported yet!")) << new_log();
        EXPECT_TRUE(logged(std::string("Unable to load texture '") + name + "'.")) << new_log();
        EXPECT_TRUE(logged(std::string("Texture '") + name + "' failed to load.")) << new_log();
    }
}

TEST_F(TextureTest, UploadFormats) {
    data("rgb.png", flat_png(2, 2, {0x87, 0x44, 0x21}));
    data("rgba.png", flat_png(2, 2, {0xC8, 0x64, 0x32, 0x80}));
    // A flat 8 x 8 JPEG; lossy coding explains why its 565 readback below is not exactly 0x90 in
    // each channel.
    data("rgb.jpg", test::make_jpeg(8, 8, std::vector<uint8_t>(8 * 8 * 3, 0x90), false, 100));
    struct Case {
        const char* name;
        const char* textures_format;
        const char* file;
        const char* extra_keys;
        Bytes expected;
        // Set only for cases whose load must also log this text.
        const char* warning = nullptr;
    } cases[] = {
        {"8 bits", "", "rgb.png", "", {0x87, 0x44, 0x21, 255}},
        {"32", "32", "rgb.png", "", {0x87, 0x44, 0x21, 255}},
        // 5-6-5 read back as 8 bits: each value's top bits repeated downwards.
        {"16 rgb", "16", "rgb.png", "", {0x84, 0x45, 0x21, 255}},
        {"565 rgb", "565", "rgb.png", "", {0x84, 0x45, 0x21, 255}},
        {"5551 rgb", "5551", "rgb.png", "", {0x84, 0x45, 0x21, 255}},
        {"jpeg 565", "565", "rgb.jpg", "", {0x94, 0x92, 0x94, 255}},
        // (200, 100, 50, 128) premultiplied is (100, 50, 25, 128).
        {"8 bits premultiplied", "", "rgba.png", "", {100, 50, 25, 128}},
        {"8 bits straight", "", "rgba.png", "premultiply_alpha = false", {200, 100, 50, 128}},
        // a4 = 8: (200 * 8) / 240 = 6, (100 * 8) / 240 = 3, (50 * 8) / 240 = 1.
        {"4444 premultiplied", "4444", "rgba.png", "", {0x66, 0x33, 0x11, 0x88}},
        {"4444 straight", "16", "rgba.png", "premultiply_alpha = false", {0xCC, 0x66, 0x33, 0x88}},
        {"5551 premultiplied", "5551", "rgba.png", "", {0xCE, 0x63, 0x31, 255}},
        {"iphone picks 5551", "iphone", "rgba.png", "iphone_format = \"5551\"", {0xCE, 0x63, 0x31, 255}},
        {"iphone defaults to 16", "iphone", "rgba.png", "", {0x66, 0x33, 0x11, 0x88}},
        {"unknown", "24", "rgba.png", "", {100, 50, 25, 128}, "Invalid textures_format cvar."},
        // The slow path (mask colour) converts after the cut, to the same result.
        {"slow 4444", "4444", "rgba.png", "mask_color = true", {0x66, 0x33, 0x11, 0x88}},
        // The mask makes an RGB picture RGBA, so it leaves as 4-4-4-4.
        {"slow 565 after the mask", "565", "rgb.png", "mask_color = true", {0x88, 0x44, 0x22, 0xFF}},
        {"slow 8 bits", "", "rgba.png", "mask_color = true", {100, 50, 25, 128}},
    };
    // Each case gets its own definition name because get_texture() caches by name; reusing one
    // would return the texture uploaded under an earlier format.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the load, since the format applies when the pixels are uploaded.
        g_cvars->set_text("textures_format", c.textures_format);
        const std::string name = "format" + std::to_string(n++);
        define(name, std::string("{ file = \"") + c.file + "\", mipmaps = false, " + c.extra_keys + " }");
        mark_log();
        Ref<Texture> t = get_texture(name.c_str());
        ASSERT_TRUE(t) << new_log();
        // The picture is flat, so texel (1, 1) stands for all of them.
        EXPECT_EQ(texel(*t, 1, 1), c.expected);
        if (c.warning) {
            EXPECT_TRUE(logged(c.warning)) << new_log();
        }
    }
}

// An invalid textures_format was warned about at every texture load: once
// for each invalid value is enough.
TEST_F(TextureTest, AnInvalidFormatIsWarnedAboutOncePerValue) {
    data("rgb.png", flat_png(2, 2, {0x87, 0x44, 0x21}));
    // Each step sets the cvar, loads `textures` new textures and counts the warnings they produced
    // together.
    const struct {
        const char* textures_format;
        int textures;
        int warnings;
    } steps[] = {
        {"bogus", 3, 1},
        {"bogus", 1, 0},   // set again to the same value
        {"other", 2, 1},   // another invalid value
        {"32", 1, 0},
        {"bogus", 1, 1},
        {"other", 1, 1},
    };
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.textures_format);
        g_cvars->set_text("textures_format", step.textures_format);
        mark_log();
        // Names keep counting across steps, so every load here is a fresh one and not a cache hit.
        for (int i = 0; i < step.textures; ++i) {
            const std::string name = "once" + std::to_string(n++);
            define(name, "{ file = \"rgb.png\", mipmaps = false }");
            ASSERT_TRUE(get_texture(name.c_str())) << new_log();
        }
        const std::string log = new_log();
        int warnings = 0;
        // Counts every occurrence by searching again one character past the previous match.
        for (size_t at = log.find("Invalid textures_format cvar."); at != std::string::npos;
             at = log.find("Invalid textures_format cvar.", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, step.warnings) << log;
    }
    // Also done by TearDown; resetting it here keeps the cvar clean even if later code in this
    // test is added.
    g_cvars->set_text("textures_format", "");
}

TEST_F(TextureTest, MaskColourAndExtractedFrames) {
    // 7 x 3: two frames of 3 x 2 separated by a magenta column and row.
    test::PngSpec spec;
    spec.width = 7;
    spec.height = 3;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
            // Column 3 and row 2 are magenta separators, leaving frames at columns 0 to 2 and 4 to
            // 6 over rows 0 and 1.
            const bool line = x == 3 || y == 2;
            spec.samples.insert(spec.samples.end(), {uint8_t(line ? 255 : 10), 0, uint8_t(line ? 255 : 20)});
        }
    data("sheet.png", test::make_png(spec));
    define("sheet", "{ file = \"sheet.png\", mipmaps = false, mask_color = true, extract_frames = true, "
                    "frame_pivot = [3, 4], color = [255, 0, 0, 128] }");
    // The definition also sets frame_pivot and a frame colour, which the checks below show only
    // partly reach extracted frames.
    Ref<Texture> t = get_texture("sheet");
    ASSERT_TRUE(t) << new_log();
    // A magenta pixel on the separator becomes fully transparent black under mask_color.
    EXPECT_EQ(texel(*t, 3, 0), (Bytes{0, 0, 0, 0}));
    // Pixels that are not magenta keep their colour with alpha 255.
    EXPECT_EQ(texel(*t, 0, 0), (Bytes{10, 0, 20, 255}));
    ASSERT_EQ(t->frames.count(), 2);
    const TextureFrame& second = t->frames[1];
    EXPECT_EQ(second.x, 4);
    EXPECT_EQ(second.y, 0);
    EXPECT_EQ(second.width, 3);
    EXPECT_EQ(second.height, 2);
    // The 7 x 3 sheet is padded to 8 x 4, so u = 4 / 8 and du = 3 / 8, and dv = 2 / 4.
    EXPECT_FLOAT_EQ(second.u, 4.0f / 8);
    EXPECT_FLOAT_EQ(second.du, 3.0f / 8);
    EXPECT_FLOAT_EQ(second.dv, 2.0f / 4);
    EXPECT_EQ(second.pivot, Vec2(0, 0)) << "extracted frames have no pivot";
    // The definition's colour is premultiplied by its alpha: red 255 * (128 / 255) gives 128 /
    // 255.
    EXPECT_NEAR(second.color.r, 128.0f / 255, 1e-4);
    EXPECT_NEAR(second.color.g, 0.0f, 1e-6);
    EXPECT_FALSE(logged("No frames extracted")) << new_log();
}

// A sheet whose frames are not laid out for the magenta-line scan loads, but
// the log says that it yielded no frames.
TEST_F(TextureTest, ExtractedFramesThatFindNoneAreLogged) {
    // %1 stands for the texture name and is filled in below for each case.
    const char* const warning = "No frames extracted from texture '%1': frames must be separated by magenta lines "
                                "and start with a pixel that is not magenta at their top-left corner.";
    struct Case {
        const char* name;
        int width, height;
        bool (*magenta)(int x, int y);
        int frames;
    } cases[] = {
        // Two round shapes on a magenta background split by a magenta column:
        // every frame's top-left pixel is background.
        {"shapes_on_magenta", 9, 4, [](int x, int y) { return x == 4 || x % 5 == 0 || y == 0 || y == 3; }, 0},
        {"all_magenta", 5, 3, [](int, int) { return true; }, 0},
        {"proper_sheet", 9, 4, [](int x, int y) { return x == 4 || y == 3; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PngSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        // RGBA PNG with every alpha at 255, so only the magenta test decides what is masked.
        spec.color_type = 6;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool m = c.magenta(x, y);
                spec.samples.insert(spec.samples.end(), {uint8_t(m ? 255 : 30), 0, uint8_t(m ? 255 : 40), 255});
            }
        const std::string name = std::string(c.name) + ".png";
        data(name, test::make_png(spec));
        // No file key: the name ending in .png is used as the file.
        define(name, "{ mipmaps = false, mask_color = true, extract_frames = true }");
        mark_log();
        Ref<Texture> t = get_texture(name.c_str());
        ASSERT_TRUE(t) << new_log();
        EXPECT_EQ(t->frames.count(), c.frames);
        std::string text = warning;
        // Puts the case's texture name where the %1 placeholder was.
        text.replace(text.find("%1"), 2, name);
        // The warning must appear exactly when no frame was found, and not for the proper sheet.
        EXPECT_EQ(logged(text), c.frames == 0) << new_log();
    }
}

// The demo's sheet: two 16 x 16 frames split by a magenta column.
TEST_F(TextureTest, DemoSheetYieldsItsFrames) {
    // Reads the real demo picture; the ASSERT stops the test here if it is missing, instead of
    // failing later as a load error.
    const std::string bytes = test::read_file(TESSAVEL_DEMO_DATA "/pictures/sheet.png");
    ASSERT_FALSE(bytes.empty());
    data("sheet.png", bytes);
    define("sheet", "{ file = \"sheet.png\", mipmaps = false, mask_color = true, extract_frames = true }");
    Ref<Texture> t = get_texture("sheet");
    ASSERT_TRUE(t) << new_log();
    ASSERT_EQ(t->frames.count(), 2) << new_log();
    // The second frame starts at x = 17, right after the magenta separator in column 16.
    const float expected[2][4] = {{0, 0, 16, 16}, {17, 0, 16, 16}};
    for (int i = 0; i < 2; ++i) {
        const TextureFrame& f = t->frames[i];
        EXPECT_EQ((std::vector<float>{f.x, f.y, f.width, f.height}),
                  (std::vector<float>(expected[i], expected[i] + 4)))
            << "frame " << i;
    }
    // The separator and the frames' background are transparent.
    EXPECT_EQ(texel(*t, 16, 5), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(texel(*t, 0, 0), (Bytes{0, 0, 0, 0}));
}

TEST_F(TextureTest, FrameCutting) {
    data("100x70.png", flat_png(100, 70, {9, 9, 9}));
    struct Case {
        const char* name;
        const char* keys;
        int count;
        // A probe of -1 means no frame is checked, only the count.
        int probe;  // frame index checked
        float x, y, w, h;
        const char* message;
        bool loads;
    } cases[] = {
        {"frame_size", "frame_size = [32, 32]", 6, 3, 0, 32, 32, 32, nullptr, true},
        {"grid_size not floored", "grid_size = [3, 2]", 6, 4, 100.0f / 3, 35, 100.0f / 3, 35, nullptr, true},
        {"grid_size values floored", "grid_size = [3.9, 2.2]", 6, 5, 200.0f / 3, 35, 100.0f / 3, 35, nullptr, true},
        {"legacy frame_width", "frame_width = 50, frame_height = 35", 4, 3, 50, 35, 50, 35,
         "Please replace frame_width and frame_height by frame_size in texture def!", true},
        {"frames key", "frames = 4", 0, -1, 0, 0, 0, 0,
         "'frames' is not supported any more in texture def! Use frame_size=[w,h] or grid_size=[x,y].", true},
        {"both, in order", "frame_size = [50, 70], grid_size = [1, 1]", 3, 2, 0, 0, 100, 70, nullptr, true},
        {"zero grid cuts nothing", "grid_size = [0, 5]", 0, -1, 0, 0, 0, 0, nullptr, true},
        {"zero frame size", "frame_size = [0, 5]", 0, -1, 0, 0, 0, 0, "Invalid frame size.", false},
        {"negative frame size", "frame_size = [8, -1]", 0, -1, 0, 0, 0, 0, "Invalid frame size.", false},
        {"grid beyond bounds", "grid_size = [100000, 100000]", 0, -1, 0, 0, 0, 0, "Too many frames in texture", false},
        {"tiny frames", "frame_size = [0.001, 0.001]", 0, -1, 0, 0, 0, 0, "Too many frames in texture", false},
        {"huge grid", "grid_size = [1e30, 1e30]", 0, -1, 0, 0, 0, 0, "Too many frames in texture", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "cut" + std::to_string(n++);
        // Every case gets frame_pivot [5, 6], checked on the probed frame.
        define(name, std::string("{ file = \"100x70.png\", mipmaps = false, frame_pivot = [5, 6], ") + c.keys + " }");
        mark_log();
        Ref<Texture> t = get_texture(name.c_str());
        if (c.message) {
            EXPECT_TRUE(logged(c.message)) << new_log();
        }
        // A refused cut fails the whole load, which also logs the general failure line.
        if (!c.loads) {
            EXPECT_FALSE(t);
            EXPECT_TRUE(logged("Unable to load texture '" + name + "'.")) << new_log();
            continue;
        }
        ASSERT_TRUE(t) << new_log();
        ASSERT_EQ(t->frames.count(), c.count);
        if (c.probe < 0) continue;
        const TextureFrame& f = t->frames[c.probe];
        EXPECT_FLOAT_EQ(f.x, c.x);
        EXPECT_FLOAT_EQ(f.y, c.y);
        EXPECT_FLOAT_EQ(f.width, c.w);
        EXPECT_FLOAT_EQ(f.height, c.h);
        // 100 x 70 is padded to 128 x 128, so u = x / 128 and dv = h / 128.
        EXPECT_FLOAT_EQ(f.u, c.x / 128);
        EXPECT_FLOAT_EQ(f.dv, c.h / 128);
        EXPECT_EQ(f.pivot, Vec2(5, 6));
    }
}

TEST_F(TextureTest, FilteringClampingAndScale2x) {
    data("p.png", flat_png(4, 2, {1, 2, 3}));
    define("plain", "{ file = \"p.png\", mipmaps = false }");
    define("nearest", "{ file = \"p.png\", mipmaps = false, filtering = \"nearest\", clampuv = true, scale2x = true }");
    define("linear", "{ file = \"p.png\", mipmaps = false, filtering = \"linear\" }");

    Ref<Texture> plain = get_texture("plain");
    ASSERT_TRUE(plain) << new_log();
    // With no filtering or clampuv key, both filters are linear and both axes repeat.
    EXPECT_EQ(parameter(*plain, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(*plain, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(*plain, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(parameter(*plain, GL_TEXTURE_WRAP_T), GL_REPEAT);

    Ref<Texture> nearest = get_texture("nearest");
    ASSERT_TRUE(nearest) << new_log();
    EXPECT_EQ(nearest->texture_flags,
              Texture::PREMULTIPLY_ALPHA | Texture::CLAMP_UV | Texture::SCALE2X | Texture::NEAREST);
    EXPECT_EQ(parameter(*nearest, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(parameter(*nearest, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(parameter(*nearest, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameter(*nearest, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    // 0.125 and 0.25 are the texel size of an 8 x 4 texture, twice the 4 x 2 picture on each side,
    // since scale2x is set.
    EXPECT_FLOAT_EQ(nearest->texel_size.x, 0.125f);
    EXPECT_FLOAT_EQ(nearest->texel_size.y, 0.25f);

    mark_log();
    // "linear" is refused as a filtering value and the texture does not load.
    EXPECT_FALSE(get_texture("linear"));
    EXPECT_TRUE(logged("Invalid linear filtering.")) << new_log();
}

TEST_F(TextureTest, RefusedFiles) {
    // A JPEG one column wider than 2048 is refused, with its size in the message.
    data("wide.jpg", test::make_jpeg(2049, 100, {}, false, 10));
    // The upper-case extension is not recognised even though the file exists, so the format is
    // chosen from the name before its content is read.
    data("x.DDS", std::string(200, 'x'));
    // A GIF header alone is not enough: GIF is not among the recognised formats.
    data("x.gif", "GIF89a");
    data("bad.png", "not a png at all");
    struct Case {
        const char* name;
        const char* keys;
        const char* message;
    } cases[] = {
        {"wide", "file = \"wide.jpg\", mipmaps = false", "Invalid or unsupported texture size 2049x100."},
        {"upper-case dds", "file = \"x.DDS\"", "Can't determine image format from file 'x.DDS'."},
        {"gif", "file = \"x.gif\", mipmaps = false", "Can't determine image format from file 'x.gif'."},
        {"missing", "file = \"none.png\", mipmaps = false", "Can't read file"},
        {"bad png", "file = \"bad.png\", mipmaps = false", "Error reading PNG file."},
        {"cube from image", "file = \"bad.png\", cube_map = true", "Cube maps from images not supported yet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        define(c.name, std::string("{ ") + c.keys + " }");
        mark_log();
        EXPECT_FALSE(get_texture(c.name));
        EXPECT_TRUE(logged(c.message)) << new_log();
        EXPECT_TRUE(logged(std::string("Unable to load texture '") + c.name + "'.")) << new_log();
    }

    // A texture without a definition.
    mark_log();
    // A Texture made directly has no definition and an empty name, so both messages name ''.
    Ref<Texture> bare(new Texture());
    EXPECT_FALSE(bare->ensure_loaded());
    EXPECT_TRUE(logged("No def for texture ''.")) << new_log();
    EXPECT_TRUE(logged("Unable to load texture ''.")) << new_log();
}

namespace {

// One DXT1 block of a flat colour (5-6-5), all indices 0.
std::string dxt1_block(uint16_t colour) {
    // Eight bytes: the first 16-bit colour stored low byte first, then a zero second colour and
    // zero indices, so every texel picks the first colour.
    std::string b(8, '\0');
    b[0] = char(colour & 0xFF);
    b[1] = char(colour >> 8);
    return b;
}

}  // namespace

TEST_F(TextureTest, DdsTextures) {
    // 8 x 8 DXT1 with 4 levels, each level a flat colour.
    test::DdsSpec spec;
    spec.width = spec.height = 8;
    spec.flags |= 0x20000;
    spec.caps |= 0x400008;
    spec.mip_count = 4;
    // The level data are appended by hand after the header below.
    spec.levels = 0;
    const uint16_t colours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::string file = test::make_dds(spec);
    for (int level = 0; level < 4; ++level) {
        // An 8 x 8 level holds 2 x 2 = 4 blocks of 4 x 4 texels; the 4 x 4, 2 x 2 and 1 x 1 levels
        // each still take one whole block.
        const int blocks = level == 0 ? 4 : 1;
        for (int i = 0; i < blocks; ++i) file += dxt1_block(colours[level]);
    }
    data("mips.dds", file);
    data("cube.dds", test::read_fixture("cube_dxt5.dds"));
    define("mips.dds", "{}");
    define("cube", "{ file = \"cube.dds\", cube_map = true, clampuv = true }");
    define("cube_unclamped", "{ file = \"cube.dds\", cube_map = true }");
    define("cube_as_2d", "{ file = \"cube.dds\" }");
    define("2d_as_cube", "{ file = \"mips.dds\", cube_map = true }");

    Ref<Texture> mips = get_texture("mips.dds");
    ASSERT_TRUE(mips) << new_log();
    EXPECT_TRUE(mips->has(Texture::MIPMAPS));
    EXPECT_EQ(mips->width, 8);
    EXPECT_EQ(mips->image_width, 8);
    // 4 blocks of 8 bytes for level 0 plus one 8-byte block for each of the three smaller levels.
    EXPECT_EQ(mips->memory_bytes, 32 + 8 + 8 + 8);
    // A mipmapped texture gets trilinear minification, with the top level set to 3 for the four
    // levels 0 to 3.
    EXPECT_EQ(parameter(*mips, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(parameter(*mips, GL_TEXTURE_MAX_LEVEL), 3);
    const Bytes expected[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int level = 0; level < 4; ++level) {
        const Bytes all = texels(*mips, GL_TEXTURE_2D, level);
        // Guards against a missing level, which texels() returns as an empty vector.
        ASSERT_GE(all.size(), 4u);
        EXPECT_EQ(Bytes(all.begin(), all.begin() + 4), expected[level]) << "level " << level;
    }

    Ref<Texture> cube = get_texture("cube");
    ASSERT_TRUE(cube) << new_log();
    EXPECT_EQ(cube->target(), static_cast<GLenum>(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(cube->width, 16);
    // Each of the 6 faces of the 16 x 16 DXT5 cube takes 16 blocks of 16 bytes (256), then 64 and
    // 16 for 8 x 8 and 4 x 4, and one 16-byte block for each of 2 x 2 and 1 x 1.
    EXPECT_EQ(cube->memory_bytes, 6 * (256 + 64 + 16 + 16 + 16));
    EXPECT_EQ(parameter(*cube, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    // Reading one face back as RGBA gives 16 * 16 * 4 bytes.
    EXPECT_EQ(texels(*cube, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z).size(), 16u * 16 * 4);

    mark_log();
    EXPECT_TRUE(get_texture("cube_unclamped"));
    // A cube map without clampuv still loads, but warns.
    EXPECT_TRUE(logged("Cubemap cube_unclamped doesn't use uv clamp!")) << new_log();

    const std::pair<const char*, const char*> refusals[] = {
        {"cube_as_2d", "DDS texture is cube map, but normal 2D texture expected."},
        {"2d_as_cube", "DDS texture is not cube map, but cube map texture expected."},
    };
    for (const auto& r : refusals) {
        mark_log();
        EXPECT_FALSE(get_texture(r.first));
        EXPECT_TRUE(logged(r.second)) << new_log();
        EXPECT_TRUE(logged(std::string("Unable to load texture '") + r.first + "'.")) << new_log();
    }
}

TEST_F(TextureTest, DdsWithoutDriverSupportFails) {
    test::DdsSpec spec;
    data("one.dds", test::make_dds(spec));
    define("one.dds", "{}");
    // Each test's renderer detects the driver's features anew.
    g_gl_features.s3tc_textures = false;
    Ref<Texture> t = get_texture("one.dds");
    EXPECT_FALSE(t);
    EXPECT_TRUE(logged("DXT compressed textures are not supported by the OpenGL driver.")) << new_log();
}

TEST_F(TextureTest, DynamicTextures) {
    struct Case {
        const char* name;
        const char* keys;
        const char* message;
        int memory;
    } cases[] = {
        {"rgba", "width = 64, height = 32, format = \"rgba\", mipmaps = true, premultiply_alpha = true", nullptr,
         64 * 32 * 4},
        {"rgb", "width = 16, height = 16, image_width = 10, image_height = 16, format = \"rgb\"", nullptr, 16 * 16 * 3},
        {"rgba16f", "width = 8, height = 4, format = \"rgba16f\"", nullptr, 8 * 4 * 8},
        {"luminance16", "width = 8, height = 4, format = \"luminance16\"", nullptr, 8 * 4 * 2},
        {"no size", "format = \"rgba\"", "Invalid dynamic texture size.", 0},
        {"negative", "width = -4, height = 4, format = \"rgba\"", "Invalid dynamic texture size.", 0},
        {"huge", "width = 1000000, height = 1000000, format = \"rgba16f\"", "Invalid dynamic texture size.", 0},
        {"image wider", "width = 8, height = 8, image_width = 9, format = \"rgba\"",
         "Invalid dynamic texture image size.", 0},
        {"image zero", "width = 8, height = 8, image_height = 0, format = \"rgba\"",
         "Invalid dynamic texture image size.", 0},
        {"format", "width = 8, height = 8, format = \"bgr\"", "Invalid format bgr of dynamic texture.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        define(c.name, std::string("{ dynamic = true, ") + c.keys + " }");
        mark_log();
        Ref<Texture> t = get_texture(c.name);
        if (c.message) {
            EXPECT_FALSE(t);
            EXPECT_TRUE(logged(c.message)) << new_log();
            EXPECT_TRUE(logged(std::string("Unable to load texture '") + c.name + "'.")) << new_log();
            continue;
        }
        ASSERT_TRUE(t) << new_log();
        EXPECT_EQ(t->memory_bytes, c.memory);
        // Only these two flags are checked; other flags may be set.
        EXPECT_EQ(t->texture_flags & (Texture::MIPMAPS | Texture::PREMULTIPLY_ALPHA), 0u);
        EXPECT_FLOAT_EQ(t->texel_size.x, 1.0f / t->width);
        GLint w = 0;
        // The GL storage spans the full width, not image_width: for "rgb" that is 16, not 10.
        glBindTexture(GL_TEXTURE_2D, t->gl_name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(w, t->width);
    }
    // Fetched again by name from the cache filled in the loop above.
    Ref<Texture> rgb = get_texture("rgb");
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->image_width, 10);
    EXPECT_EQ(rgb->image_height, 16);
}

TEST_F(TextureTest, SpecialTexturesOfTheRenderer) {
    // The renderer's start-up defines and loads "_white_" and "_null_".
    ASSERT_TRUE(renderer->white_texture);
    ASSERT_TRUE(renderer->null_texture);
    Ref<Texture> white = get_texture("_white_");
    ASSERT_TRUE(white) << new_log();
    // Cast to ResourceObject so both sides are the same pointer type as the renderer's member.
    EXPECT_EQ(static_cast<ResourceObject*>(white.get()), renderer->white_texture.get());
    EXPECT_EQ(white->texture_flags, Texture::CLAMP_UV | Texture::PREMULTIPLY_ALPHA);
    EXPECT_EQ(white->width, 1);
    EXPECT_EQ(white->texel_size, Vec2(1, 1));
    // A 1 x 1 RGB texture: 3 bytes.
    EXPECT_EQ(white->memory_bytes, 3);
    EXPECT_EQ(texel(*white, 0, 0), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(parameter(*white, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameter(*white, GL_TEXTURE_MIN_FILTER), GL_LINEAR);

    Ref<Texture> null = get_texture("_null_");
    ASSERT_TRUE(null) << new_log();
    EXPECT_EQ(static_cast<ResourceObject*>(null.get()), renderer->null_texture.get());
    // The null texture owns no GL texture and has zero size, yet its texel size is (1, 1) rather
    // than 1 / 0.
    EXPECT_EQ(null->gl_name, 0u);
    EXPECT_EQ(null->texture_flags, Texture::CLAMP_UV | Texture::PREMULTIPLY_ALPHA | Texture::NULL_TEXTURE);
    EXPECT_EQ(null->width, 0);
    EXPECT_EQ(null->texel_size, Vec2(1, 1));
    EXPECT_EQ(null->memory_bytes, 0);

    // Any definition can ask for them.
    define("also_white", "{ _special_ = \"_white_\", mipmaps = true, clampuv = false }");
    Ref<Texture> also = get_texture("also_white");
    ASSERT_TRUE(also) << new_log();
    // The definition's mipmaps and clampuv keys are ignored: the flags match _white_'s.
    EXPECT_EQ(also->texture_flags, Texture::CLAMP_UV | Texture::PREMULTIPLY_ALPHA);
    // It is a separate GL texture, not a second reference to _white_'s.
    EXPECT_NE(also->gl_name, white->gl_name);
}

TEST_F(TextureTest, LoadingPutsBackBindingAndAlignment) {
    data("p.png", flat_png(3, 3, {1, 2, 3}));
    data("cube.dds", test::read_fixture("cube_dxt5.dds"));
    define("p", "{ file = \"p.png\", mipmaps = false }");
    define("cube", "{ file = \"cube.dds\", cube_map = true, clampuv = true }");
    define("dyn", "{ dynamic = true, width = 4, height = 4, format = \"rgb\" }");
    define("w", "{ _special_ = \"_white_\" }");
    // Two textures and an unpack alignment of 8 set by the caller; every kind of load below (PNG,
    // DDS cube, dynamic, special) must leave all three as it found them.
    GLuint mine[2];
    glGenTextures(2, mine);
    glBindTexture(GL_TEXTURE_2D, mine[0]);
    glBindTexture(GL_TEXTURE_CUBE_MAP, mine[1]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    for (const char* name : {"p", "cube", "dyn", "w"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(get_texture(name)) << new_log();
        GLint bound = 0, cube = 0, alignment = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &cube);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(GLuint(bound), mine[0]);
        EXPECT_EQ(GLuint(cube), mine[1]);
        EXPECT_EQ(alignment, 8);
    }
    // Deleting them also returns bindings of these names to 0 in the GL.
    glDeleteTextures(2, mine);
}

// Draws the whole viewport with the texture bound on unit 0 (test-only
// immediate mode) and returns the colour in the middle.
TextureTest::Rgba TextureTest::draw_bound_texture() {
    // With identity matrices, the quad from -1 to 1 fills the viewport and maps texture
    // coordinates 0 to 1 across it.
    glViewport(0, 0, k_width, k_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // A white vertex colour leaves the texture's colour unchanged under the default modulate mode.
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    unsigned char p[4] = {0, 0, 0, 0};
    // Reads the one pixel at the viewport's centre.
    glReadPixels(k_width / 2, k_height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

TEST_F(TextureTest, LoadingLeavesTheRenderersBindingDrawnNext) {
    data("red.png", flat_png(2, 2, {255, 0, 0}));
    data("green.png", flat_png(2, 2, {0, 255, 0}));
    define("red", "{ file = \"red.png\", mipmaps = false }");
    define("green", "{ file = \"green.png\", mipmaps = false }");
    define("cube", "{ file = \"cube.dds\", cube_map = true, clampuv = true }");
    define("dyn", "{ dynamic = true, width = 4, height = 4, format = \"rgba\" }");
    data("cube.dds", test::read_fixture("cube_dxt5.dds"));

    Ref<Texture> red = get_texture("red");
    ASSERT_TRUE(red) << new_log();
    // Binds through the renderer, so its record of unit 0 also says red.
    renderer->bind_texture(0, GL_TEXTURE_2D, red.get(), red->gl_name);
    EXPECT_EQ(draw_bound_texture().r, 255);

    for (const char* name : {"green", "cube", "dyn"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(get_texture(name)) << new_log();
        // The renderer still believes red is bound, and it is.
        EXPECT_EQ(renderer->bound_texture(0, GL_TEXTURE_2D), red.get());
        // Binding red again may be skipped since the renderer thinks it is bound, so the drawn
        // colour checks the GL's own binding and not only the record.
        renderer->bind_texture(0, GL_TEXTURE_2D, red.get(), red->gl_name);
        const Rgba c = draw_bound_texture();
        EXPECT_EQ(c.r, 255);
        EXPECT_EQ(c.g, 0);
    }
}

TEST_F(TextureTest, DestroyedTextureLeavesTheRenderersBindings) {
    data("p.png", flat_png(2, 2, {1, 2, 3}));
    define("p", "{ file = \"p.png\", mipmaps = false }");
    // Made by its factory alone, so nothing but this reference holds it.
    Ref<ResourceObject> resource = make_resource<Texture>(make_script_string("p"), ScriptObject());
    ASSERT_TRUE(resource) << new_log();
    Texture* t = static_cast<Texture*>(resource.get());
    renderer->bind_texture(3, GL_TEXTURE_2D, t, t->gl_name);
    // Unit 0 is made active, so the texture destroyed below is bound on a unit other than the
    // active one.
    renderer->set_active_texture_unit(0);
    ASSERT_EQ(renderer->bound_texture(3, GL_TEXTURE_2D), t);
    // Dropping the only reference destroys the texture, which must clear the renderer's record for
    // unit 3 and the GL binding there.
    resource.reset();
    EXPECT_EQ(renderer->bound_texture(3, GL_TEXTURE_2D), nullptr);
    GLint bound = -1;
    // Switching units to query unit 3 changes GL state, so the renderer's active unit is restored
    // straight after.
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(GL_TEXTURE0 + renderer->active_texture_unit());
    EXPECT_EQ(bound, 0);
}

TEST_F(TextureTest, RefusedUploadFailsTheLoad) {
    // A bound pixel-unpack buffer too small for the upload makes the GL
    // refuse glTexImage2D.
    data("p.png", flat_png(16, 16, {1, 2, 3, 4}));
    define("p", "{ file = \"p.png\", mipmaps = false }");
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    // Four bytes, far fewer than a 16 x 16 picture needs, so the upload reads past the buffer and
    // the GL refuses it.
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 4, nullptr, GL_STATIC_DRAW);
    Ref<Texture> t = get_texture("p");
    // Unbound and deleted before the checks, so a failed expectation cannot leave the buffer bound
    // for later uploads.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    EXPECT_FALSE(t);
    EXPECT_TRUE(logged("OpenGL error 0x0502 while uploading the pixels of texture 'p'.")) << new_log();
    EXPECT_TRUE(logged("Unable to load texture 'p'.")) << new_log();
}

}  // namespace
}  // namespace me

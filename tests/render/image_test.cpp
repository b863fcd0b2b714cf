// The PNG and JPEG readers and the pixel operations.
//
// Files in data/ were made by other programs (Debian 12):
//   palette_trns.png  pnmtopng -transparent=rgb:ff/00/ff (6 x 5, 2-bit palette + tRNS;
//                     colours red, blue, magenta by (x + y) mod 3)
//   grey_alpha.png    pamtopng from a GRAYSCALE_ALPHA PAM (grey x * 40 + y, alpha 255 for x < 3 else 64)
//   grey16.png        pnmtopng from a 16-bit PGM (sample (x * 10000 + y * 3000) mod 65536)
//   interlaced.png    pnmtopng -interlace
//   progressive.jpg   cjpeg -progressive -quality 95 (16 x 16, R = x * 16, G = y * 16, B = 128)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "render/image.h"
#include "image_files.h"
#include "support/script_fixture.h"

using me::Image;

namespace {

std::string data_file(const std::string& name) { return me::test::read_fixture(name); }

// Views a string's bytes as the pointer type the readers take.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Reads one 16-bit pixel in host byte order, and memcpy avoids an unaligned read. The index uses
// width, the stored row length, so (1, 0) reads bytes 2 and 3.
uint16_t word_at(const Image& image, int x, int y) {
    uint16_t v;
    std::memcpy(&v, &image.pixels[(size_t(y) * image.width + x) * 2], 2);
    return v;
}

// Copies one pixel's bytes. The row length is width, which can exceed image_width after extension.
std::vector<uint8_t> pixel_at(const Image& image, int x, int y) {
    const int bpp = image.bytes_per_pixel();
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * bpp];
    return std::vector<uint8_t>(p, p + bpp);
}

// An RGB8 or RGBA8 image from pixel values.
Image make_image(int w, int h, int format, const std::vector<uint8_t>& values) {
    // The size check is an EXPECT, so a wrong value count is reported and the values still replace
    // the buffer.
    Image image;
    EXPECT_TRUE(image.allocate(w, h, format));
    EXPECT_EQ(values.size(), image.pixels.size());
    image.pixels = values;
    return image;
}

uint32_t crc32_of(const std::string& bytes) {
    // Bitwise CRC-32 as carried by PNG chunks. 0u - (crc & 1u) is all ones when the low bit is set
    // and zero otherwise, so the polynomial is XORed in without a branch.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Appends v most significant byte first, as PNG stores lengths and sizes; e.g. 16 gives 00 00 00
// 10.
void be32(std::string& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void png_chunk(std::string& file, const std::string& type_and_data) {
    // The length counts the data only, not the four type bytes, while the CRC covers type and
    // data; e.g. "IEND" gives length 0.
    be32(file, static_cast<uint32_t>(type_and_data.size() - 4));
    file += type_and_data;
    be32(file, crc32_of(type_and_data));
}

// A PNG of any declared size: IHDR, then (unless `header_only`) one small
// IDAT chunk of a single compressed zero byte and IEND.
std::string crafted_png(uint32_t w, uint32_t h, bool header_only = false) {
    std::string s("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr = "IHDR";
    be32(ihdr, w);
    be32(ihdr, h);
    // The explicit length keeps the zero bytes, which would otherwise end the literal early.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    png_chunk(s, ihdr);
    if (header_only) return s;
    // The explicit length again keeps the embedded zero bytes. Whatever size IHDR declares, this
    // chunk is all the pixel data there is.
    png_chunk(s, std::string("IDAT\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 13));
    png_chunk(s, "IEND");
    return s;
}

}  // namespace

class ImageTest : public me::test::ScriptFixture {
protected:
    // Tests call mark_log() first and then look for the text in new_log().
    bool logged(const std::string& text) { return new_log().find(text) != std::string::npos; }
};

// ---------------------------------------------------------------------------
// Pixel operations

TEST_F(ImageTest, NextPowerOfTwo) {
    // Each pair is an input and its expected result: 0 gives 1, exact powers stay, and the others
    // round up.
    const int cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64}, {300, 512}, {1025, 2048}, {2048, 2048}};
    for (const auto& c : cases) EXPECT_EQ(me::next_power_of_two(c[0]), c[1]) << c[0];
}

TEST_F(ImageTest, ExtendRepeatsLastColumnAndRow) {
    // 3 x 2 RGB, every pixel distinct.
    Image image = make_image(3, 2, me::IMAGE_RGB8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    // Width 3 becomes 4 and height 2 stays. The new column copies column 2, so (3, 0) equals (2,
    // 0).
    image.extend_to_power_of_two();
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 2);
    // image_width and image_height keep the picture's own size after padding.
    EXPECT_EQ(image.image_width, 3);
    EXPECT_EQ(image.image_height, 2);
    EXPECT_EQ(image.byte_size(), 4 * 2 * 3);
    EXPECT_EQ(pixel_at(image, 3, 0), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(pixel_at(image, 3, 1), (std::vector<uint8_t>{16, 17, 18}));
    EXPECT_EQ(pixel_at(image, 0, 1), (std::vector<uint8_t>{10, 11, 12}));

    // Already powers of two: untouched.
    Image square = make_image(2, 1, me::IMAGE_RGBA8, {1, 2, 3, 4, 5, 6, 7, 8});
    square.extend_to_power_of_two();
    EXPECT_EQ(square.width, 2);
    EXPECT_EQ(square.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(ImageTest, PremultiplyAlpha) {
    Image image = make_image(3, 1, me::IMAGE_RGBA8, {200, 100, 50, 128, 255, 255, 255, 255, 90, 80, 70, 0});
    // Each colour becomes about c * a / 255; e.g. 200 * 128 / 255 is 100.4, giving 100. Alpha 255
    // leaves a pixel as it is, and alpha 0 zeroes it.
    image.premultiply_alpha();
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{100, 50, 25, 128, 255, 255, 255, 255, 0, 0, 0, 0}));
    // RGB images have no alpha to apply.
    Image rgb = make_image(1, 1, me::IMAGE_RGB8, {200, 100, 50});
    rgb.premultiply_alpha();
    EXPECT_EQ(rgb.pixels, (std::vector<uint8_t>{200, 100, 50}));
}

// One 8-bit pixel and the 16-bit word expected from it; word_at compares the word in host byte
// order.
struct SixteenBitCase {
    const char* name;
    int format;
    std::vector<uint8_t> pixel;
    // Premultiplies before packing. RGB input has no alpha, so there the flag changes nothing.
    bool premultiplied;
    // For RGBA input this chooses RGBA5551 over RGBA4444; RGB input goes to RGB565 either way.
    bool rgba5551;
    int expected_format;
    // e.g. rgb565 of FF 80 08: 0xFF >> 3 = 31, 0x80 >> 2 = 32 and 0x08 >> 3 = 1, packed as 31 <<
    // 11 | 32 << 5 | 1 = 0xFC01. In RGBA5551 alpha is the low bit, set from 0x80 up, so alpha 0x80
    // gives 0xFC03 and alpha 0x7F gives 0xFC02.
    uint16_t expected;
};

// Shared by the image operation and the PNG reader's row conversion.
const SixteenBitCase k_sixteen_bit_cases[] = {
    {"rgb565", me::IMAGE_RGB8, {0xFF, 0x80, 0x08}, false, false, me::IMAGE_RGB565, 0xFC01},
    {"rgb565 ignores premultiply", me::IMAGE_RGB8, {0x10, 0x20, 0x30}, true, true, me::IMAGE_RGB565, 0x1106},
    {"rgba4444", me::IMAGE_RGBA8, {0xF0, 0x80, 0x1F, 0x7F}, false, false, me::IMAGE_RGBA4444, 0xF817},
    // a4 = 8; each channel (c * 8 * 1118482) >> 28.
    {"rgba4444 premultiplied", me::IMAGE_RGBA8, {0xFF, 0x80, 0x10, 0x80}, true, false, me::IMAGE_RGBA4444, 0x8408},
    {"rgba5551", me::IMAGE_RGBA8, {0xFF, 0x80, 0x08, 0x80}, false, true, me::IMAGE_RGBA5551, 0xFC03},
    {"rgba5551 low alpha", me::IMAGE_RGBA8, {0xFF, 0x80, 0x08, 0x7F}, false, true, me::IMAGE_RGBA5551, 0xFC02},
    {"rgba5551 premultiplied low alpha", me::IMAGE_RGBA8, {0xFF, 0xFF, 0xFF, 0x7F}, true, true, me::IMAGE_RGBA5551, 0},
    {"rgba5551 premultiplied opaque", me::IMAGE_RGBA8, {0xFF, 0x80, 0x08, 0xFF}, true, true, me::IMAGE_RGBA5551,
     0xFC03},
};

TEST_F(ImageTest, ConvertTo16Bits) {
    for (const SixteenBitCase& c : k_sixteen_bit_cases) {
        SCOPED_TRACE(c.name);
        // Two pixels, so the in-place conversion has a second pixel to keep.
        std::vector<uint8_t> values = c.pixel;
        values.insert(values.end(), c.pixel.begin(), c.pixel.end());
        Image image = make_image(2, 1, c.format, values);
        image.convert_to_16_bits(c.premultiplied, c.rgba5551);
        EXPECT_EQ(image.format, c.expected_format);
        // Two pixels at two bytes each.
        ASSERT_EQ(image.byte_size(), 4);
        EXPECT_EQ(word_at(image, 0, 0), c.expected);
        EXPECT_EQ(word_at(image, 1, 0), c.expected);
    }
}

TEST_F(ImageTest, MaskColour) {
    Image rgb = make_image(2, 1, me::IMAGE_RGB8, {255, 0, 255, 10, 20, 30});
    // The RGB image gains alpha: pure magenta becomes transparent black and every other pixel gets
    // alpha 255.
    rgb.apply_mask_color();
    EXPECT_EQ(rgb.format, me::IMAGE_RGBA8);
    EXPECT_EQ(rgb.width, 2);
    EXPECT_EQ(rgb.pixels, (std::vector<uint8_t>{0, 0, 0, 0, 10, 20, 30, 255}));

    // Magenta goes whatever its alpha; near-magenta stays.
    Image rgba = make_image(3, 1, me::IMAGE_RGBA8, {255, 0, 255, 7, 255, 1, 255, 9, 1, 2, 3, 4});
    rgba.apply_mask_color();
    EXPECT_EQ(rgba.pixels, (std::vector<uint8_t>{0, 0, 0, 0, 255, 1, 255, 9, 1, 2, 3, 4}));
}

namespace {

// 21 x 11 RGB: two 10 x 10 frames side by side, a magenta column at x = 10
// and a magenta row at y = 10.
Image two_frames() {
    // Outside the lines red is x and green is y, so every pixel within a frame differs and the two
    // frames differ from each other.
    std::vector<uint8_t> v;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 21; ++x) {
            const bool line = x == 10 || y == 10;
            v.push_back(line ? 255 : uint8_t(x));
            v.push_back(line ? 0 : uint8_t(y));
            v.push_back(line ? 255 : 7);
        }
    return make_image(21, 11, me::IMAGE_RGB8, v);
}

// Prints each rectangle as (x,y,width,height), so a whole result compares as one string.
std::string rects_text(const me::Array<me::ImageRect>& rects) {
    std::string s;
    for (const me::ImageRect& r : rects)
        s += "(" + std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + "," + std::to_string(int(r.width)) +
             "," + std::to_string(int(r.height)) + ")";
    return s;
}

}  // namespace

TEST_F(ImageTest, SubRectanglesBetweenMagentaLines) {
    Image image = two_frames();
    // The left frame covers x 0 to 9, the magenta column sits at x 10 and the right frame starts
    // at 11; the row at y 10 closes both frames.
    EXPECT_EQ(rects_text(image.find_sub_rectangles()), "(0,0,10,10)(11,0,10,10)");

    // After extension the padding repeats the last column and the magenta
    // row; only the picture itself is scanned.
    image.extend_to_power_of_two();
    // 21 and 11 round up to 32 and 16.
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 16);
    EXPECT_EQ(rects_text(image.find_sub_rectangles()), "(0,0,10,10)(11,0,10,10)");

    // The same as RGBA, and rows of different heights.
    std::vector<uint8_t> v;
    // '#' is magenta with alpha 0, and any other letter is an opaque pixel whose red is the
    // letter's code. The letter blocks are 2 x 3, 1 x 2, 1 x 1 and 2 x 1.
    const char* rows[] = {"aa#b", "aa#b", "aa##", "####", "c#dd"};
    for (const char* row : rows)
        for (const char* p = row; *p; ++p) {
            const bool line = *p == '#';
            v.insert(v.end(), {uint8_t(line ? 255 : *p), 0, uint8_t(line ? 255 : 0), uint8_t(line ? 0 : 255)});
        }
    Image rgba = make_image(4, 5, me::IMAGE_RGBA8, v);
    EXPECT_EQ(rects_text(rgba.find_sub_rectangles()), "(0,0,2,3)(3,0,1,2)(0,4,1,1)(2,4,2,1)");
}

TEST_F(ImageTest, MoveFromLeavesSourceEmpty) {
    Image a = make_image(1, 1, me::IMAGE_RGB8, {1, 2, 3});
    Image b;
    b.move_from(a);
    EXPECT_EQ(b.width, 1);
    EXPECT_EQ(b.pixels, (std::vector<uint8_t>{1, 2, 3}));
    // After move_from the source is empty, with width 0.
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.width, 0);
}

TEST_F(ImageTest, SixteenBitImagesRefusePixelAccessAndExtension) {
    // Each block runs in a child process, which must die with a message matching the escaped
    // regex. The first image is 3 wide, so extension has work to do; the second reaches get_pixel
    // through find_sub_rectangles.
    EXPECT_DEATH(
        {
            Image image = make_image(3, 1, me::IMAGE_RGB8, {1, 2, 3, 4, 5, 6, 7, 8, 9});
            image.convert_to_16_bits(false, false);
            image.extend_to_power_of_two();
        },
        "Image::extend_to_power_of_two\\(\\) not supported for 16bpp\\.");
    EXPECT_DEATH(
        {
            Image image = make_image(2, 1, me::IMAGE_RGB8, {1, 2, 3, 4, 5, 6});
            image.convert_to_16_bits(false, false);
            image.find_sub_rectangles();
        },
        "Image::get_pixel\\(\\) not supported for 16bpp\\.");
}

// ---------------------------------------------------------------------------
// PNG

TEST_F(ImageTest, PngExtendedToPowersOfTwo) {
    me::test::PngSpec spec;
    spec.width = 3;
    spec.height = 5;
    // Sample i is i * 5, so the first channel of pixel (sx, sy) is (sy * 3 + sx) * 15.
    for (int i = 0; i < 3 * 5 * 3; ++i) spec.samples.push_back(uint8_t(i * 5));
    const std::string file = me::test::make_png(spec);

    Image image;
    ASSERT_TRUE(me::read_png(bytes(file), file.size(), image, me::IMAGE_POWER_OF_TWO));
    EXPECT_EQ(image.format, me::IMAGE_RGB8);
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 8);
    EXPECT_EQ(image.image_width, 3);
    EXPECT_EQ(image.image_height, 5);
    for (int y = 0; y < 8; ++y) {
        // Padding rows and columns repeat row 4 and column 2; e.g. (3, 7) reads (2, 4), and 14 *
        // 15 = 210 gives 210, 215, 220.
        const int sy = y < 5 ? y : 4;
        for (int x = 0; x < 4; ++x) {
            const int sx = x < 3 ? x : 2;
            const uint8_t first = uint8_t((sy * 3 + sx) * 3 * 5);
            EXPECT_EQ(pixel_at(image, x, y), (std::vector<uint8_t>{first, uint8_t(first + 5), uint8_t(first + 10)}))
                << x << "," << y;
        }
    }

    // Without the flag the block is the picture.
    ASSERT_TRUE(me::read_png(bytes(file), file.size(), image, 0));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 5);
    EXPECT_EQ(image.byte_size(), 3 * 5 * 3);
}

TEST_F(ImageTest, PngConversionFlags) {
    for (const SixteenBitCase& c : k_sixteen_bit_cases) {
        SCOPED_TRACE(c.name);
        me::test::PngSpec spec;
        spec.width = 3;
        spec.height = 3;
        // Colour type 6 is RGBA and 2 is RGB, matching the case's 8-bit format.
        spec.color_type = c.format == me::IMAGE_RGBA8 ? 6 : 2;
        for (int i = 0; i < 9; ++i) spec.samples.insert(spec.samples.end(), c.pixel.begin(), c.pixel.end());
        const std::string file = me::test::make_png(spec);
        // The 3 x 3 picture is padded to 4 x 4 before packing, so each of the 16 words, padding
        // included, equals the case's expected word.
        uint32_t flags = me::IMAGE_POWER_OF_TWO | me::IMAGE_16_BITS;
        if (c.premultiplied) flags |= me::IMAGE_PREMULTIPLY;
        if (c.rgba5551) flags |= me::IMAGE_RGBA_5551;
        Image image;
        ASSERT_TRUE(me::read_png(bytes(file), file.size(), image, flags));
        EXPECT_EQ(image.format, c.expected_format);
        ASSERT_EQ(image.width, 4);
        ASSERT_EQ(image.height, 4);
        EXPECT_EQ(image.byte_size(), 4 * 4 * 2);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(word_at(image, x, y), c.expected) << x << "," << y;
    }
}

TEST_F(ImageTest, PngPremultipliedRgba) {
    me::test::PngSpec spec;
    spec.width = 2;
    spec.color_type = 6;
    // The first pixel is the same as in PremultiplyAlpha, so it becomes 100, 50, 25, 128; the
    // opaque pixel stays as it is.
    spec.samples = {200, 100, 50, 128, 10, 20, 30, 255};
    const std::string file = me::test::make_png(spec);
    Image image;
    ASSERT_TRUE(me::read_png(bytes(file), file.size(), image, me::IMAGE_PREMULTIPLY));
    EXPECT_EQ(image.format, me::IMAGE_RGBA8);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{100, 50, 25, 128, 10, 20, 30, 255}));
}

TEST_F(ImageTest, PngColourTypesMadeHere) {
    me::test::PngSpec palette;
    palette.width = 3;
    // Colour type 3 is a palette image; the samples are indices, one per byte before packing.
    palette.color_type = 3;
    palette.bit_depth = 4;
    palette.palette = {10, 20, 30, 40, 50, 60};
    // tRNS gives entry 0 alpha 0 and entry 1 alpha 200, so the indices 1, 0, 1 read as
    // (40,50,60,200), (10,20,30,0), (40,50,60,200).
    palette.trns = {0, 200};
    palette.samples = {1, 0, 1};
    me::test::PngSpec grey16;
    grey16.width = 2;
    grey16.color_type = 0;
    grey16.bit_depth = 16;
    // The samples are big-endian 0x1234 and 0xABCD; the reader keeps each high byte and repeats it
    // over R, G and B.
    grey16.samples = {0x12, 0x34, 0xAB, 0xCD};
    me::test::PngSpec grey1;
    grey1.width = 3;
    grey1.color_type = 0;
    grey1.bit_depth = 1;
    // The 1-bit samples 1 and 0 read as 255 and 0 in every channel.
    grey1.samples = {1, 0, 1};
    me::test::PngSpec rgba16;
    rgba16.width = 1;
    rgba16.color_type = 6;
    rgba16.bit_depth = 16;
    // The big-endian pairs 1 2, 3 4, 5 6 and 7 8 reduce to their high bytes 1, 3, 5, 7.
    rgba16.samples = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        me::test::PngSpec spec;
        int format;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"palette with tRNS", palette, me::IMAGE_RGBA8, {40, 50, 60, 200, 10, 20, 30, 0, 40, 50, 60, 200}},
        {"16-bit grey", grey16, me::IMAGE_RGB8, {0x12, 0x12, 0x12, 0xAB, 0xAB, 0xAB}},
        {"1-bit grey", grey1, me::IMAGE_RGB8, {255, 255, 255, 0, 0, 0, 255, 255, 255}},
        {"16-bit RGBA", rgba16, me::IMAGE_RGBA8, {1, 3, 5, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = me::test::make_png(c.spec);
        Image image;
        ASSERT_TRUE(me::read_png(bytes(file), file.size(), image, 0));
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.pixels, c.pixels);
    }
}

TEST_F(ImageTest, PngFilesFromOtherPrograms) {
    Image image;
    const std::string palette = data_file("palette_trns.png");
    ASSERT_TRUE(me::read_png(bytes(palette), palette.size(), image, 0));
    EXPECT_EQ(image.format, me::IMAGE_RGBA8);
    ASSERT_EQ(image.width, 6);
    ASSERT_EQ(image.height, 5);
    // Magenta is the tRNS colour, so it reads with alpha 0; e.g. (1, 1) has (x + y) mod 3 = 2.
    const std::vector<uint8_t> colours[] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {255, 0, 255, 0}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(pixel_at(image, x, y), colours[(x + y) % 3]) << x << "," << y;

    const std::string grey_alpha = data_file("grey_alpha.png");
    ASSERT_TRUE(me::read_png(bytes(grey_alpha), grey_alpha.size(), image, me::IMAGE_POWER_OF_TWO));
    EXPECT_EQ(image.format, me::IMAGE_RGBA8);
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 8);
    // Grey is x * 40 + y, so (2, 1) is 81 with alpha 255 and (5, 4) is 204 with alpha 64, since x
    // is 3 or more.
    EXPECT_EQ(pixel_at(image, 2, 1), (std::vector<uint8_t>{81, 81, 81, 255}));
    EXPECT_EQ(pixel_at(image, 5, 4), (std::vector<uint8_t>{204, 204, 204, 64}));

    const std::string grey16 = data_file("grey16.png");
    ASSERT_TRUE(me::read_png(bytes(grey16), grey16.size(), image, 0));
    EXPECT_EQ(image.format, me::IMAGE_RGB8);
    // 4 * 10000 + 3 * 3000 = 49000, whose high byte is 191.
    const int sample = (4 * 10000 + 3 * 3000) % 65536;
    const uint8_t high = uint8_t(sample >> 8);
    EXPECT_EQ(pixel_at(image, 4, 3), (std::vector<uint8_t>{high, high, high}));

    mark_log();
    const std::string interlaced = data_file("interlaced.png");
    // A refused read leaves the image empty.
    EXPECT_FALSE(me::read_png(bytes(interlaced), interlaced.size(), image, 0));
    EXPECT_TRUE(image.empty());
    EXPECT_TRUE(logged("Interlaced PNG not supported.")) << new_log();
}

TEST_F(ImageTest, PngRefusals) {
    me::test::PngSpec interlaced;
    interlaced.width = 9;
    interlaced.height = 9;
    interlaced.interlaced = true;
    me::test::PngSpec good;
    good.width = 4;
    good.height = 4;
    // good_file also serves the truncated case: dropping its last 30 bytes removes the 12-byte
    // IEND chunk and the 18 bytes before it.
    const std::string good_file = me::test::make_png(good);
    me::test::PngSpec wide;
    wide.width = 2049;
    const std::string corrupt = [&] {
        std::string s = good_file;
        s[s.size() - 20] ^= 0x5A;  // inside the IDAT data or its CRC
        return s;
    }();
    // Each case holds a file, the read flags and the text its refusal must log. Sizes in the
    // message are the declared ones, e.g. 2049x1.
    struct Case {
        const char* name;
        std::string file;
        uint32_t flags;
        const char* message;
    } cases[] = {
        {"interlaced", me::test::make_png(interlaced), 0, "Interlaced PNG not supported."},
        {"not a PNG", "GIF89a and then some bytes", 0, "Error reading PNG file."},
        {"empty", "", 0, "Error reading PNG file."},
        {"truncated rows", good_file.substr(0, good_file.size() - 30), 0, "Error reading PNG file."},
        {"corrupt data", corrupt, 0, "Error reading PNG file."},
        {"header only", crafted_png(16, 16, true), 0, "Error reading PNG file."},
        {"too little pixel data", crafted_png(16, 16), 0, "Error reading PNG file."},
        {"wider than a texture", me::test::make_png(wide), 0, "Invalid or unsupported texture size 2049x1."},
        {"wider than a texture, 16 bits", me::test::make_png(wide), me::IMAGE_16_BITS,
         "Invalid or unsupported texture size 2049x1."},
        {"taller than a texture", crafted_png(1, 4096), me::IMAGE_POWER_OF_TWO,
         "Invalid or unsupported texture size 1x4096."},
        // 2^20 x 2^20 x 4 wraps a 32-bit size to 0 (libpng itself refuses
        // sides above 10^6); 65536 x 65536 x 4 does too.
        {"2^20 square", crafted_png(1 << 20, 1 << 20), me::IMAGE_POWER_OF_TWO, "Error reading PNG file."},
        {"65536 square", crafted_png(65536, 65536), me::IMAGE_POWER_OF_TWO,
         "Invalid or unsupported texture size 65536x65536."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark_log();
        Image image;
        // Every case starts from an allocated 2 x 2 image, so each refusal is shown to clear
        // earlier contents.
        image.allocate(2, 2, me::IMAGE_RGB8);
        EXPECT_FALSE(me::read_png(bytes(c.file), c.file.size(), image, c.flags));
        EXPECT_TRUE(image.empty());
        EXPECT_EQ(image.width, 0);
        EXPECT_TRUE(logged(c.message)) << new_log();
    }
}

// ---------------------------------------------------------------------------
// JPEG

namespace {

// Four 8 x 8 blocks of flat colour.
std::vector<uint8_t> quadrants(int w, int h) {
    // The colour halves split at w / 2 and h / 2: red is 20 or 240, green 40 or 200, and blue is
    // always 100. For 10 x 6 the split falls at x 5 and y 3.
    std::vector<uint8_t> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            v.push_back(right ? 240 : 20);
            v.push_back(bottom ? 200 : 40);
            v.push_back(100);
        }
    return v;
}

bool near(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
    // Lists of different lengths never match; otherwise each byte may differ by up to tolerance.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

}  // namespace

TEST_F(ImageTest, JpegDecodes) {
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        // Quality 100 is used, and the probes at 2 and 13 sit away from the colour edges at 8,
        // where flat colour is expected within 4.
        const std::string file = me::test::make_jpeg(16, 16, quadrants(16, 16), progressive, 100);
        Image image;
        ASSERT_TRUE(me::read_jpeg(bytes(file), file.size(), image));
        EXPECT_EQ(image.format, me::IMAGE_RGB8);
        EXPECT_EQ(image.width, 16);
        EXPECT_EQ(image.height, 16);
        EXPECT_EQ(image.image_width, 16);
        EXPECT_EQ(image.image_height, 16);
        EXPECT_TRUE(near(pixel_at(image, 2, 2), {20, 40, 100}, 4));
        EXPECT_TRUE(near(pixel_at(image, 13, 2), {240, 40, 100}, 4));
        EXPECT_TRUE(near(pixel_at(image, 2, 13), {20, 200, 100}, 4));
        EXPECT_TRUE(near(pixel_at(image, 13, 13), {240, 200, 100}, 4));
    }
}

TEST_F(ImageTest, ProgressiveJpegFromAnotherProgram) {
    const std::string file = data_file("progressive.jpg");
    Image image;
    ASSERT_TRUE(me::read_jpeg(bytes(file), file.size(), image));
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 16);
    // The probes are at x and y 1, 6 and 11 on the gradient; e.g. (11, 6) expects 176, 96, 128
    // within 12.
    for (int y = 1; y < 16; y += 5)
        for (int x = 1; x < 16; x += 5)
            EXPECT_TRUE(near(pixel_at(image, x, y), {uint8_t(x * 16), uint8_t(y * 16), 128}, 12)) << x << "," << y;
}

TEST_F(ImageTest, DecodeImageAppliesFlagsToJpeg) {
    // 10 x 6 pads to 16 x 8. RGB has no alpha, so premultiply changes nothing, and the RGBA_5551
    // flag still yields RGB565.
    const std::string file = me::test::make_jpeg(10, 6, quadrants(10, 6), false, 100);
    struct Case {
        uint32_t flags;
        int format, width, height;
    } cases[] = {
        {0, me::IMAGE_RGB8, 10, 6},
        {me::IMAGE_POWER_OF_TWO, me::IMAGE_RGB8, 16, 8},
        {me::IMAGE_POWER_OF_TWO | me::IMAGE_PREMULTIPLY, me::IMAGE_RGB8, 16, 8},
        {me::IMAGE_POWER_OF_TWO | me::IMAGE_16_BITS, me::IMAGE_RGB565, 16, 8},
        {me::IMAGE_POWER_OF_TWO | me::IMAGE_16_BITS | me::IMAGE_PREMULTIPLY | me::IMAGE_RGBA_5551, me::IMAGE_RGB565,
         16, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Image image;
        ASSERT_TRUE(me::decode_image(bytes(file), file.size(), image, me::IMAGE_KIND_JPEG, c.flags));
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.image_width, 10);
        EXPECT_EQ(image.image_height, 6);
        // e.g. RGB565 gives 16 * 8 * 2 = 256 bytes.
        EXPECT_EQ(image.byte_size(), c.width * c.height * image.bytes_per_pixel());
    }
    // PNG goes through the PNG reader with the same flags.
    me::test::PngSpec spec;
    spec.width = 3;
    const std::string png = me::test::make_png(spec);
    Image image;
    ASSERT_TRUE(me::decode_image(bytes(png), png.size(), image, me::IMAGE_KIND_PNG, me::IMAGE_POWER_OF_TWO));
    EXPECT_EQ(image.width, 4);

    mark_log();
    // A kind value the decoder does not take is refused and logged, and the image is left empty.
    EXPECT_FALSE(me::decode_image(bytes(png), png.size(), image, 2, 0));
    EXPECT_TRUE(image.empty());
    EXPECT_TRUE(logged("Invalid image input format specified.")) << new_log();
}

namespace {

// A progressive JPEG whose last scan is repeated `copies` more times.
std::string jpeg_with_repeated_scan(int copies) {
    const std::string file = me::test::make_jpeg(16, 16, quadrants(16, 16), true, 90);
    // rfind finds the last start-of-scan marker and the end-of-image marker; the bytes between
    // them are the last scan.
    const size_t last_scan = file.rfind("\xFF\xDA");
    const size_t end = file.rfind("\xFF\xD9");
    const std::string scan = file.substr(last_scan, end - last_scan);
    std::string out = file.substr(0, end);
    for (int i = 0; i < copies; ++i) out += scan;
    // e.g. with copies 3 the last scan appears four times before the end marker.
    return out + "\xFF\xD9";
}

}  // namespace

TEST_F(ImageTest, JpegRefusals) {
    const std::string good = me::test::make_jpeg(16, 16, quadrants(16, 16));
    // An APP1 segment claiming 65533 bytes more than the file holds.
    const std::string long_skip = std::string("\xFF\xD8\xFF\xE1\xFF\xFF", 6) + "abc";
    // The too-wide case passes no samples; make_jpeg zero-fills them into a black 2049 x 100
    // picture.
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    } cases[] = {
        {"too wide", me::test::make_jpeg(2049, 100, {}, false, 10), "Invalid or unsupported texture size 2049x100."},
        {"not a JPEG", "\x89PNG and more", "Error reading JPEG file."},
        {"empty", "", "Error reading JPEG file."},
        {"cut in the header", good.substr(0, 100), "Error reading JPEG file."},
        {"skip past the end", long_skip, "Error reading JPEG file."},
        {"endless scans", jpeg_with_repeated_scan(600), "JPEG file has too many scans."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark_log();
        Image image;
        image.allocate(2, 2, me::IMAGE_RGB8);
        EXPECT_FALSE(me::read_jpeg(bytes(c.file), c.file.size(), image));
        EXPECT_TRUE(image.empty());
        EXPECT_TRUE(logged(c.message)) << new_log();
        // Each refusal must also log one of these two general lines besides its own message.
        EXPECT_TRUE(logged("Error reading JPEG file.") || logged("Invalid or unsupported texture size")) << new_log();
    }

    // A few repeated scans are only a warning, and the picture decodes.
    const std::string repeated = jpeg_with_repeated_scan(3);
    Image image;
    EXPECT_TRUE(me::read_jpeg(bytes(repeated), repeated.size(), image));
    EXPECT_EQ(image.width, 16);

    // A file cut inside the pixel data decodes with what is there.
    const std::string cut = good.substr(0, good.size() - 40);
    EXPECT_TRUE(me::read_jpeg(bytes(cut), cut.size(), image));
    EXPECT_EQ(image.width, 16);
}

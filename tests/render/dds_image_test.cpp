// The DDS reader.
//
// Files in data/ were made by NVIDIA Texture Tools 2.0 (Debian 12 libnvtt-bin):
//   mips_dxt1.dds  nvcompress -bc1 of a 16 x 16 RGB picture (5 mip levels)
//   cube_dxt5.dds  nvassemble -cube of six 16 x 16 pictures, then nvcompress -bc3
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/byte_buffer.h"
#include "image_files.h"
#include "render/dds_image.h"
#include "support/script_fixture.h"

using me::DdsImage;
using me::test::DdsSpec;

namespace {

std::string data_file(const std::string& name) { return me::test::read_fixture(name); }

// Copies the string into a block of the same size; the copy is skipped for an empty string, the
// case that tests a zero-byte file.
me::ByteBlock block_of(const std::string& s) {
    me::ByteBlock block;
    block.allocate(static_cast<int32_t>(s.size()));
    if (!s.empty()) std::memcpy(block.data, s.data(), s.size());
    return block;
}

// 64 x 64 DXT1 with mip levels: complex + mipmap caps and the count flag.
DdsSpec mipmapped(int declared, int laid_out) {
    // declared becomes the header's mip count and laid_out the number of levels written, so
    // refusal cases can make the two disagree.
    DdsSpec spec;
    spec.width = spec.height = 64;
    spec.flags = 0x1007 | 0x20000;
    spec.caps = 0x1000 | 0x8 | 0x400000;
    spec.mip_count = declared;
    spec.levels = laid_out;
    return spec;
}

DdsSpec cube(uint32_t face_bits, int faces) {
    // An 8 x 8 DXT5 cube: face_bits are or-ed into caps2 beside the cube flag, and faces sets how
    // many faces of data follow, so the header and the data can be set apart.
    DdsSpec spec;
    spec.width = spec.height = 8;
    spec.caps = 0x1000 | 0x8;
    spec.caps2 = 0x200 | face_bits;
    spec.faces = faces;
    std::memcpy(spec.four_cc, "DXT5", 4);
    return spec;
}

}  // namespace

class DdsImageTest : public me::test::ScriptFixture {
protected:
    // parse hands the file bytes to parse_dds; logged looks only at log lines written since the
    // last mark_log.
    bool parse(const std::string& file, DdsImage& dds) { return me::parse_dds(block_of(file), dds); }
    bool logged(const std::string& text) { return new_log().find(text) != std::string::npos; }
};

TEST_F(DdsImageTest, LevelsPointIntoTheFile) {
    DdsImage dds;
    const std::string file = me::test::make_dds(mipmapped(7, 7));
    ASSERT_TRUE(parse(file, dds)) << new_log();
    EXPECT_EQ(dds.format, me::DDS_DXT1);
    EXPECT_EQ(dds.levels, 7);
    EXPECT_EQ(dds.width, 64);
    EXPECT_EQ(dds.height, 64);
    EXPECT_FALSE(dds.cube_map);
    ASSERT_EQ(dds.faces[0].count(), 7);
    EXPECT_EQ(dds.faces[1].count(), 0);
    EXPECT_EQ(std::memcmp(dds.header, file.data(), 128), 0);
    const int sides[] = {64, 32, 16, 8, 4, 2, 1};
    // DXT1 stores 8 bytes per 4 x 4 block: 64 x 64 is 16 x 16 blocks, 2048 bytes, 32 x 32 is 512,
    // and the 2 x 2 and 1 x 1 levels still take one whole block of 8.
    const int sizes[] = {2048, 512, 128, 32, 8, 8, 8};
    // Level data starts right after the 128-byte header, 4 magic bytes and the 124-byte header.
    int64_t offset = 128;
    for (int j = 0; j < 7; ++j) {
        const me::DdsLevel& level = dds.faces[0][j];
        EXPECT_EQ(level.width, sides[j]);
        EXPECT_EQ(level.height, sides[j]);
        EXPECT_EQ(level.byte_size, sizes[j]);
        EXPECT_EQ(level.data, dds.data.data + offset);
        EXPECT_EQ(level.data[0], j) << "level " << j << " reads its own bytes";
        offset += sizes[j];
    }
    // The seven levels end exactly at the end of the file: 128 + 2744 = 2872 bytes.
    EXPECT_EQ(offset, dds.data.size);
}

TEST_F(DdsImageTest, FormatsAndShapes) {
    struct Case {
        const char* name;
        DdsSpec spec;
        int format;
        int64_t level0_bytes;
    };
    // Block counts round up: 5 x 3 DXT3 is 2 x 1 blocks of 16 bytes, and 12 x 8 DXT5 is 3 x 2
    // blocks, 96 bytes, which the header's linear size has to match.
    DdsSpec dxt3;
    std::memcpy(dxt3.four_cc, "DXT3", 4);
    dxt3.width = 5;
    dxt3.height = 3;
    DdsSpec dxt5_linear;
    std::memcpy(dxt5_linear.four_cc, "DXT5", 4);
    dxt5_linear.width = 12;
    dxt5_linear.height = 8;
    dxt5_linear.flags |= 0x80000;
    dxt5_linear.linear_size = 3 * 2 * 16;
    // 4096 x 4 is one row of 1024 blocks, 8192 bytes of DXT1.
    DdsSpec wide;
    wide.width = 4096;
    wide.height = 4;
    const Case cases[] = {
        {"DXT1 4x4", DdsSpec(), me::DDS_DXT1, 8},
        {"DXT3 5x3", dxt3, me::DDS_DXT3, 2 * 1 * 16},
        {"DXT5 with linear size", dxt5_linear, me::DDS_DXT5, 96},
        {"wider than an image texture", wide, me::DDS_DXT1, 1024 * 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsImage dds;
        ASSERT_TRUE(parse(me::test::make_dds(c.spec), dds)) << new_log();
        EXPECT_EQ(dds.format, c.format);
        EXPECT_EQ(dds.levels, 1);
        ASSERT_EQ(dds.faces[0].count(), 1);
        EXPECT_EQ(dds.faces[0][0].byte_size, c.level0_bytes);
    }
}

TEST_F(DdsImageTest, CubeMapHasSixFaces) {
    DdsImage dds;
    ASSERT_TRUE(parse(me::test::make_dds(cube(0xFC00, 6)), dds)) << new_log();
    EXPECT_TRUE(dds.cube_map);
    EXPECT_EQ(dds.face_count(), 6);
    // Each 8 x 8 DXT5 face is 2 x 2 blocks of 16 bytes, 64 bytes, with one level per face.
    for (int face = 0; face < 6; ++face) {
        ASSERT_EQ(dds.faces[face].count(), 1);
        EXPECT_EQ(dds.faces[face][0].byte_size, 2 * 2 * 16);
        EXPECT_EQ(dds.faces[face][0].data[0], face * 16);
    }
}

TEST_F(DdsImageTest, EveryRefusal) {
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    };
    // Each bad file starts from the default spec or from mipmapped() and changes one thing, so
    // each case trips one check.
    auto with = [](auto change) {
        DdsSpec spec;
        change(spec);
        return me::test::make_dds(spec);
    };
    auto mips = [](int declared, int laid_out, auto change) {
        DdsSpec spec = mipmapped(declared, laid_out);
        change(spec);
        return me::test::make_dds(spec);
    };
    auto none = [](DdsSpec&) {};
    // The default file; its first 127 bytes are one short of the 128-byte header.
    const std::string valid = me::test::make_dds(DdsSpec());
    // Seven levels of 64 x 64 DXT1 need 2744 bytes, so the short-last-level case lacks one byte,
    // and an eighth level after the 1 x 1 one would be a second 1 x 1.
    const Case cases[] = {
        {"empty", "", "DDS: File size is too small."},
        {"127 bytes", valid.substr(0, 127), "DDS: File size is too small."},
        {"magic", with([](DdsSpec& s) { s.magic[3] = 'X'; }), "DDS: Invalid magic in header."},
        {"header size", with([](DdsSpec& s) { s.header_size = 128; }), "DDS: Invalid header."},
        {"pixel format size", with([](DdsSpec& s) { s.pixel_format_size = 0; }), "DDS: Invalid header."},
        {"flags", with([](DdsSpec& s) { s.flags = 0x1006; }), "DDS: Invalid header."},
        {"zero height", with([](DdsSpec& s) { s.height = 0; }), "DDS: Invalid header."},
        {"zero width", with([](DdsSpec& s) { s.width = 0; }), "DDS: Invalid header."},
        {"negative width", with([](DdsSpec& s) {
             // Only the top bit set, so the width reads as negative; data_bytes stays small so the
             // file itself is short.
             s.width = 0x80000000LL;
             s.data_bytes = 64;
         }), "DDS: Invalid header."},
        {"texture caps", with([](DdsSpec& s) { s.caps = 0x8; }), "DDS: Invalid header."},
        {"cube not complex", with([](DdsSpec& s) { s.caps2 = 0xFE00; }),
         "DDS: Contains cubemap but not marked as complex surface."},
        {"five faces", me::test::make_dds(cube(0xFC00 & ~0x8000u, 6)),
         "DDS: Partial cubemaps are not supported, all six faces must be defined."},
        {"cube flag only", me::test::make_dds(cube(0, 6)),
         "DDS: Partial cubemaps are not supported, all six faces must be defined."},
        {"zero mip count", mips(0, 1, none), "DDS: Invalid mipmap count."},
        {"mips without mipmap caps", mips(2, 2, [](DdsSpec& s) { s.caps = 0x1008; }),
         "DDS: Surface with mipmaps is not marked as mipmapped surface."},
        {"mips without complex caps", mips(2, 2, [](DdsSpec& s) { s.caps = 0x401000; }),
         "DDS: Mipmapped surface is not marked as complex surface."},
        {"count without flag", with([](DdsSpec& s) { s.mip_count = 1; }),
         "DDS: Invalid mipmap count for surface without mipmaps."},
        {"mipmap caps without flag", with([](DdsSpec& s) { s.caps |= 0x400000; }),
         "DDS: Surface without mipmaps is marked as mipmapped surface."},
        {"no FourCC", with([](DdsSpec& s) { s.pixel_flags = 0x40; }),
         "DDS: Unsupported DDS format. Only compressed formats for now."},
        {"DXT2", with([](DdsSpec& s) { s.four_cc[3] = '2'; }),
         "DDS: Unsupported DDS compressed format. Only DXT1, DXT3 and DXT5 are supported."},
        {"linear size", with([](DdsSpec& s) {
             // The default 4 x 4 DXT1 level is 8 bytes, so a declared linear size of 16 disagrees
             // with it.
             s.flags |= 0x80000;
             s.linear_size = 16;
         }),
         "DDS: Invalid zero level mipmap size."},
        {"short data", with([](DdsSpec& s) { s.data_bytes = 7; }), "DDS: Invalid file size, mipmaps out of the file."},
        {"short last level", mips(7, 7, [](DdsSpec& s) { s.data_bytes = 2048 + 512 + 128 + 32 + 8 + 8 + 7; }),
         "DDS: Invalid file size, mipmaps out of the file."},
        {"eight levels of 64", mips(8, 8, none), "DDS: Contains two or more 1x1 mipmaps."},
        {"five faces of data", me::test::make_dds(cube(0xFC00, 5)), "DDS: Invalid file size, mipmaps out of the file."},
        // Sizes that wrap in 32 bits: 65536 x 65536 DXT5 is 2^32 bytes.
        {"65536 square DXT5", with([](DdsSpec& s) {
             // 16384 blocks a side, 16384 x 16384 x 16 = 2^32 bytes, which is 0 in 32 bits; the
             // level must still be seen to run past 64 bytes of data.
             s.width = s.height = 65536;
             std::memcpy(s.four_cc, "DXT5", 4);
             s.data_bytes = 64;
         }),
         "DDS: Invalid file size, mipmaps out of the file."},
        {"65536 square DXT5, linear size 0", with([](DdsSpec& s) {
             s.width = s.height = 65536;
             std::memcpy(s.four_cc, "DXT5", 4);
             // A linear size of 0 would equal the level size wrapped to 32 bits, and it is still
             // refused as a wrong zero-level size.
             s.flags |= 0x80000;
             s.linear_size = 0;
             s.data_bytes = 64;
         }),
         "DDS: Invalid zero level mipmap size."},
        {"largest sides", with([](DdsSpec& s) {
             // The largest positive sides; their level size must not wrap to something that fits
             // in 64 bytes.
             s.width = s.height = 0x7FFFFFFF;
             s.data_bytes = 64;
         }),
         "DDS: Invalid file size, mipmaps out of the file."},
        {"endless mip count", mips(0x7FFFFFFF, 7, none), "DDS: Contains two or more 1x1 mipmaps."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks the log for each case so logged() sees only this case's messages.
        mark_log();
        DdsImage dds;
        EXPECT_FALSE(parse(c.file, dds));
        EXPECT_TRUE(logged(c.message)) << new_log();
        EXPECT_EQ(dds.data.data, nullptr) << "the file is freed";
        EXPECT_EQ(dds.faces[0].count(), 0);
        EXPECT_EQ(dds.levels, 0);
    }
}

TEST_F(DdsImageTest, FilesFromAnotherProgram) {
    // Through the data folder, as textures read them.
    me::test::write_file(dir().file("data/sub/mips.dds"), data_file("mips_dxt1.dds"));
    me::test::write_file(dir().file("data/cube.dds"), data_file("cube_dxt5.dds"));

    DdsImage dds;
    ASSERT_TRUE(me::read_dds("sub/mips.dds", dds)) << new_log();
    EXPECT_EQ(dds.format, me::DDS_DXT1);
    EXPECT_EQ(dds.levels, 5);
    EXPECT_FALSE(dds.cube_map);
    ASSERT_EQ(dds.faces[0].count(), 5);
    // 16 x 16 has five levels, 16 down to 1; the last is one 8-byte block that ends the file.
    EXPECT_EQ(dds.faces[0][4].width, 1);
    EXPECT_EQ(dds.faces[0][4].data + 8, dds.data.data + dds.data.size);

    // The same DdsImage is parsed again, and its levels then point into the cube file's data.
    ASSERT_TRUE(me::read_dds("cube.dds", dds)) << new_log();
    EXPECT_EQ(dds.format, me::DDS_DXT5);
    EXPECT_TRUE(dds.cube_map);
    EXPECT_EQ(dds.levels, 5);
    for (int face = 0; face < 6; ++face) ASSERT_EQ(dds.faces[face].count(), 5);
    // 16 x 16 DXT5 is 4 x 4 blocks of 16, 256 bytes; one face's levels take 256 + 64 + 16 + 16 +
    // 16 = 368 bytes, so face 1 starts at 128 + 368, after all of face 0's levels.
    EXPECT_EQ(dds.faces[0][0].byte_size, 256);
    EXPECT_EQ(dds.faces[1][0].data, dds.data.data + 128 + 256 + 64 + 16 + 16 + 16);
    EXPECT_EQ(dds.faces[5][4].data + 16, dds.data.data + dds.data.size);

    mark_log();
    // A file that isn't there fails with a read error in the log.
    EXPECT_FALSE(me::read_dds("missing.dds", dds));
    EXPECT_TRUE(logged("Can't read file")) << new_log();
}

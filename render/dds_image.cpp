// The DDS reader. Every size is computed in 64 bits and checked against the
// file before a level is recorded; nothing is allocated from the header.
#include "render/dds_image.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/file.h"
#include "core/log.h"

namespace me {

namespace {

constexpr uint32_t k_flags_required = 0x1007;  // caps, height, width, pixel format
constexpr uint32_t k_flag_mip_map_count = 0x20000;
constexpr uint32_t k_flag_linear_size = 0x80000;
constexpr uint32_t k_caps_complex = 0x8;
constexpr uint32_t k_caps_texture = 0x1000;
constexpr uint32_t k_caps_mip_map = 0x400000;
constexpr uint32_t k_caps2_cube_all = 0xFE00;
constexpr uint32_t k_pixel_four_cc = 0x4;

// Reads a little-endian 32-bit word one byte at a time, so it does not depend on the host's byte
// order or on alignment.
uint32_t word_at(const uint8_t* p, int offset) {
    return uint32_t(p[offset]) | uint32_t(p[offset + 1]) << 8 | uint32_t(p[offset + 2]) << 16 |
           uint32_t(p[offset + 3]) << 24;
}

// Clears the image so that a failed parse holds no data and no levels pointing into it; callers
// write `return fail(...)`.
bool fail(DdsImage& dds, const char* message) {
    log_error(message);
    dds.clear();
    return false;
}

}  // namespace

void DdsImage::clear() {
    data.free();
    std::memset(header, 0, sizeof(header));
    format = levels = width = height = 0;
    cube_map = false;
    for (Array<DdsLevel>& face : faces) face.clear();
}

// Counts 4x4 blocks of 8 bytes for DXT1 and 16 otherwise. For a 5 x 3 DXT5 image: 2 x 1 blocks x
// 16 = 32 bytes. Because widths are positive int32, the product stays below 2^62 and fits in 64
// bits.
int64_t dds_level_bytes(int32_t format, int64_t width, int64_t height) {
    const int64_t block = format == DDS_DXT1 ? 8 : 16;
    return ((width + 3) / 4) * ((height + 3) / 4) * block;
}

bool read_dds(const String& file_name, DdsImage& dds) {
    dds.clear();
    ByteBlock file;
    if (!read_data_file(file_name, file)) return false;
    return parse_dds(std::move(file), dds);
}

bool parse_dds(ByteBlock&& file, DdsImage& dds) {
    dds.clear();
    // The image takes ownership of the bytes, and every level record points into dds.data, so the
    // levels stay valid only while that data is held.
    dds.data = std::move(file);
    const uint8_t* bytes = dds.data.data;
    const int64_t file_size = dds.data.size;
    if (!bytes || file_size < DdsImage::k_header_bytes) return fail(dds, "DDS: File size is too small.");
    std::memcpy(dds.header, bytes, DdsImage::k_header_bytes);

    if (std::memcmp(bytes, "DDS ", 4) != 0) return fail(dds, "DDS: Invalid magic in header.");
    const uint32_t header_size = word_at(bytes, 4), flags = word_at(bytes, 8);
    // Values of 2^31 or more turn negative here and are rejected by the <= 0 checks below.
    const int32_t height = static_cast<int32_t>(word_at(bytes, 12)), width = static_cast<int32_t>(word_at(bytes, 16));
    const uint32_t linear_size = word_at(bytes, 20);
    const int32_t mip_count = static_cast<int32_t>(word_at(bytes, 28));
    const uint32_t pixel_format_size = word_at(bytes, 76), pixel_flags = word_at(bytes, 80);
    const uint32_t caps = word_at(bytes, 108), caps2 = word_at(bytes, 112);
    if (header_size != 124 || pixel_format_size != 32 || (flags & k_flags_required) != k_flags_required ||
        height <= 0 || width <= 0 || !(caps & k_caps_texture))
        return fail(dds, "DDS: Invalid header.");
    // A cube map must be marked as a complex surface and must have every bit of k_caps2_cube_all
    // set; any subset is rejected.
    const uint32_t cube_bits = caps2 & k_caps2_cube_all;
    if (cube_bits) {
        if (!(caps & k_caps_complex)) return fail(dds, "DDS: Contains cubemap but not marked as complex surface.");
        if (cube_bits != k_caps2_cube_all)
            return fail(dds, "DDS: Partial cubemaps are not supported, all six faces must be defined.");
    }

    int32_t levels = 1;
    // The mip count is used only when its flag is set, and then the complex and mip-map caps are
    // required; without the flag, a nonzero count or the mip-map cap is an error.
    if (flags & k_flag_mip_map_count) {
        if (mip_count <= 0) return fail(dds, "DDS: Invalid mipmap count.");
        if (!(caps & k_caps_complex) || !(caps & k_caps_mip_map)) {
            return fail(dds, (caps & k_caps_complex) ? "DDS: Surface with mipmaps is not marked as mipmapped surface."
                                                   : "DDS: Mipmapped surface is not marked as complex surface.");
        }
        levels = mip_count;
    } else {
        if (mip_count != 0) return fail(dds, "DDS: Invalid mipmap count for surface without mipmaps.");
        if (caps & k_caps_mip_map) return fail(dds, "DDS: Surface without mipmaps is marked as mipmapped surface.");
    }

    // Only FourCC formats are accepted, and the FourCC must be one of the three DXT codes.
    if (!(pixel_flags & k_pixel_four_cc))
        return fail(dds, "DDS: Unsupported DDS format. Only compressed formats for now.");
    const uint8_t* four_cc = bytes + 84;
    int32_t format = 0;
    if (std::memcmp(four_cc, "DXT1", 4) == 0)
        format = DDS_DXT1;
    else if (std::memcmp(four_cc, "DXT3", 4) == 0)
        format = DDS_DXT3;
    else if (std::memcmp(four_cc, "DXT5", 4) == 0)
        format = DDS_DXT5;
    else
        return fail(dds, "DDS: Unsupported DDS compressed format. Only DXT1, DXT3 and DXT5 are supported.");

    // The linear size is checked only when its flag is set, and it must equal the byte size of
    // level 0.
    if ((flags & k_flag_linear_size) && int64_t(linear_size) != dds_level_bytes(format, width, height))
        return fail(dds, "DDS: Invalid zero level mipmap size.");

    dds.cube_map = cube_bits != 0;
    int64_t offset = DdsImage::k_header_bytes;
    // `offset` carries on across faces, so the faces are read one after another, each with a full
    // mip chain.
    for (int face = 0; face < dds.face_count(); ++face) {
        int32_t w = width, h = height;
        // The level count comes from the header: the loop ends at the file's
        // end or at a second 1 x 1 level long before it could run away.
        for (int32_t level = 0; level < levels; ++level) {
            const int64_t level_bytes = dds_level_bytes(format, w, h);
            // Compares against the bytes left instead of adding to `offset`; `offset` never passes
            // file_size, so the subtraction cannot go negative.
            if (level_bytes > file_size - offset) return fail(dds, "DDS: Invalid file size, mipmaps out of the file.");
            DdsLevel record;
            record.width = w;
            record.height = h;
            record.byte_size = static_cast<int32_t>(level_bytes);
            record.data = bytes + offset;
            dds.faces[face].push_back(record);
            offset += level_bytes;
            // Example: 4 x 4 with 4 levels reads 4x4, 2x2, then 1x1 at level 2, which is not the
            // last level, so it fails.
            if (w == 1 && h == 1 && level != levels - 1) return fail(dds, "DDS: Contains two or more 1x1 mipmaps.");
            // Halving stops at 1, so 8 x 2 goes on to 4x1, 2x1 and then 1x1.
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
    }
    // The summary fields are set only once every face and level has been read.
    dds.format = format;
    dds.levels = levels;
    dds.width = width;
    dds.height = height;
    return true;
}

}  // namespace me

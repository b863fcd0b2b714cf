// DDS files of DXT-compressed pixels, with mip levels and cube maps. The file
// is kept whole; each level points at its bytes inside it.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/byte_buffer.h"
#include "core/string.h"

namespace me {

enum DdsFormat : int32_t { DDS_DXT1 = 1, DDS_DXT3 = 2, DDS_DXT5 = 3 };

struct DdsLevel {
    int32_t width = 0, height = 0, byte_size = 0;
    const uint8_t* data = nullptr;  // inside DdsImage::data
};

struct DdsImage {
    static constexpr int32_t k_header_bytes = 128;
    static constexpr int32_t k_max_faces = 6;

    ByteBlock data;  // the whole file
    uint8_t header[k_header_bytes] = {};
    int32_t format = 0;
    int32_t levels = 0;
    int32_t width = 0, height = 0;  // level 0
    bool cube_map = false;
    Array<DdsLevel> faces[k_max_faces];  // a 2D texture uses the first only

    int face_count() const { return cube_map ? k_max_faces : 1; }
    void clear();
};

// Bytes of one w x h level: 4 x 4 blocks of 8 bytes (DXT1) or 16 (DXT3, DXT5).
int64_t dds_level_bytes(int32_t format, int64_t width, int64_t height);

// Reads a DDS file from the data folder. Failure logs its message and leaves
// the image empty.
bool read_dds(const String& file_name, DdsImage& dds);
// The same checks on a file already in memory; takes over `file`.
bool parse_dds(ByteBlock&& file, DdsImage& dds);

}  // namespace me

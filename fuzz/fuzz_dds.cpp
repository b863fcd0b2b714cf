// DDS files through the reader: every level it accepts lies inside the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "render/dds_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs over 16 MiB are skipped, so the int32_t size given to allocate stays positive.
    if (size > (1u << 24)) return 0;
    me::ByteBlock file;
    if (!file.allocate(static_cast<int32_t>(size))) return 0;
    if (size) std::memcpy(file.data, data, size);
    me::DdsImage dds;
    // The block moves into dds, so the levels are checked against dds.data rather than the input.
    if (!me::parse_dds(std::move(file), dds)) return 0;
    const uint8_t* begin = dds.data.data;
    const uint8_t* end = begin + dds.data.size;
    for (int face = 0; face < dds.face_count(); ++face) {
        if (dds.faces[face].count() != dds.levels) __builtin_trap();
        for (const me::DdsLevel& level : dds.faces[face]) {
            // A level must start past the 128-byte DDS magic and header and end inside the file;
            // comparing byte_size with end - level.data never forms a pointer past the end.
            if (level.data < begin + 128 || level.byte_size <= 0 || level.byte_size > end - level.data) __builtin_trap();
            volatile uint8_t last = level.data[level.byte_size - 1];
            (void)last;
        }
    }
    return 0;
}

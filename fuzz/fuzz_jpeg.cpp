// JPEG files through the reader, then the conversions a texture applies.
#include <cstddef>
#include <cstdint>

#include "render/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    me::Image image;
    if (!me::read_jpeg(data, size, image)) return 0;
    if (image.byte_size() != image.width * image.height * 3) __builtin_trap();
    image.extend_to_power_of_two();
    image.convert_to_16_bits(true, false);
    if (image.byte_size() != image.width * image.height * 2) __builtin_trap();
    return 0;
}

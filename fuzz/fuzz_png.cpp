// PNG files through the reader with the texture loader's conversions, then
// the pixel operations that run on a decoded picture.
#include <cstddef>
#include <cstdint>

#include "render/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    me::Image image;
    // The first read runs the full texture conversion, ending in 16-bit RGBA 5551, so every pixel
    // takes 2 bytes.
    if (me::read_png(data, size, image, me::IMAGE_POWER_OF_TWO | me::IMAGE_16_BITS | me::IMAGE_PREMULTIPLY |
                                             me::IMAGE_RGBA_5551)) {
        if (image.byte_size() != image.width * image.height * 2) __builtin_trap();
    }
    // This read into the same image leaves out the 16-bit flags, so pixels keep their decoded
    // size; image_width and image_height give the picture inside the power-of-two width and
    // height.
    if (me::read_png(data, size, image, me::IMAGE_POWER_OF_TWO | me::IMAGE_PREMULTIPLY)) {
        if (image.byte_size() != image.width * image.height * image.bytes_per_pixel()) __builtin_trap();
        if (image.image_width > image.width || image.image_height > image.height) __builtin_trap();
        image.apply_mask_color();
        const me::Array<me::ImageRect> rects = image.find_sub_rectangles();
        // Sub-rectangles must lie inside the picture, not in the padding.
        for (const me::ImageRect& r : rects)
            if (r.x + r.width > image.image_width || r.y + r.height > image.image_height) __builtin_trap();
    }
    return 0;
}

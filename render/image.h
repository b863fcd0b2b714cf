// Decoded pictures ready for a texture upload: the image record, the PNG and
// JPEG readers (both from memory) and the pixel operations the texture loader
// applies (extension to powers of two, premultiplied alpha, 16-bit formats,
// the magenta mask colour and the scan for frames between magenta lines).
//
// Image files are outside input. Every reader checks the picture size from
// the file's header against k_max_image_side before it allocates anything, and
// computes block sizes in 64 bits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/array.h"

namespace me {

enum ImageFormat : int32_t {
    IMAGE_RGB8 = 0,      // 3 bytes: R, G, B
    IMAGE_RGBA8 = 1,     // 4 bytes: R, G, B, A
    IMAGE_RGB565 = 2,    // one 16-bit word per pixel, red in the highest bits
    IMAGE_RGBA4444 = 3,  // alpha in the lowest bits
    IMAGE_RGBA5551 = 4,
};

// Conversion flags of read_png and decode_image.
enum ImageDecodeFlags : uint32_t {
    IMAGE_POWER_OF_TWO = 1,  // extend the block to powers of two
    IMAGE_PREMULTIPLY = 2,   // premultiply colour by alpha
    IMAGE_16_BITS = 4,       // output 16-bit pixels
    IMAGE_RGBA_5551 = 8,     // RGBA as 5-5-5-1 instead of 4-4-4-4
};

enum ImageKind : int32_t { IMAGE_KIND_PNG = 0, IMAGE_KIND_JPEG = 1 };

// The largest picture side a texture accepts; readers refuse larger headers.
constexpr int32_t k_max_image_side = 2048;

struct ImageRect {
    float x = 0, y = 0, width = 0, height = 0;
};

class Image {
public:
    int32_t width = 0, height = 0;              // size of the pixel block
    int32_t image_width = 0, image_height = 0;  // picture inside it, top-left aligned
    int32_t format = IMAGE_RGB8;
    std::vector<uint8_t> pixels;  // rows top to bottom, tightly packed

    int32_t byte_size() const { return static_cast<int32_t>(pixels.size()); }
    // 3, 4, 2, 2, 2 for the formats above; 0 for any other value.
    static int bytes_per_pixel(int32_t format);
    int bytes_per_pixel() const { return bytes_per_pixel(format); }
    bool empty() const { return pixels.empty(); }

    // A w x h block of `format` (contents zero), picture size w x h. False
    // (nothing allocated) when a side lies outside 1..k_max_image_side or the
    // format is unknown.
    bool allocate(int32_t w, int32_t h, int32_t format);
    // Drops the block and every size.
    void clear();
    // Takes over the other image's block, leaving it empty.
    void move_from(Image& other);

    // Extends the block to powers of two, repeating the last column and row;
    // RGB8 and RGBA8 only (a 16-bit image is a fatal error).
    void extend_to_power_of_two();
    // RGBA8 only; other formats are left unchanged.
    void premultiply_alpha();
    // RGB8 to 5-6-5; RGBA8 to 4-4-4-4, or 5-5-5-1 with `rgba5551`.
    void convert_to_16_bits(bool premultiplied, bool rgba5551);
    // Magenta (255, 0, 255) becomes (0, 0, 0, 0); an RGB8 image becomes RGBA8.
    void apply_mask_color();
    // Frames laid out in rows separated by one-pixel magenta lines, found
    // inside the picture (not the padding), in scan order.
    Array<ImageRect> find_sub_rectangles() const;

    // The pixel's first byte; a 16-bit image is a fatal error.
    const uint8_t* get_pixel(int32_t x, int32_t y) const;
};

// The smallest power of two at or above n; 0 gives 1.
int32_t next_power_of_two(int32_t n);

// Row helpers shared by the readers and the image operations. A pixel is
// read whole before its result is written, so `out` may be `in` itself.
void premultiply_row(uint8_t* rgba, int32_t count);
// `in` holds `count` RGB8 or RGBA8 pixels (by `format`); `out` gets 16-bit
// words in native byte order.
void convert_row_to_16_bits(const uint8_t* in, int32_t format, int32_t count, uint8_t* out, bool premultiplied,
                            bool rgba5551);
// The 16-bit format convert_row_to_16_bits produces for an 8-bit format.
int32_t format_16_bits(int32_t format, bool rgba5551);

// Logs "Invalid or unsupported texture size WxH." and returns false when a
// side lies outside 1..k_max_image_side.
bool check_image_size(int64_t width, int64_t height);

// PNG from memory, with the flags above. RGB or RGBA output (or their 16-bit
// forms). Failure logs its message and leaves the image empty.
bool read_png(const uint8_t* data, size_t size, Image& image, uint32_t flags);
// JPEG from memory; RGB8 output.
bool read_jpeg(const uint8_t* data, size_t size, Image& image);
// A PNG (kind 0) or a JPEG (kind 1) with the flags above.
bool decode_image(const uint8_t* data, size_t size, Image& image, int32_t kind, uint32_t flags);

}  // namespace me

// PNG from memory on libpng. libpng reports errors by longjmp, so the frame
// that calls setjmp holds only what must survive the jump, and the row work
// below it keeps no objects with destructors.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "core/log.h"
#include "render/image.h"

namespace me {

namespace {

// Read cursor over the caller's bytes; position starts at 0 and only grows, and it never passes
// size because every read is checked first.
struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// size - position is the number of bytes left, so a request for more raises png_error, which jumps
// back through png_error_jump to read_png's setjmp. For example, size 100, position 96 and count 8
// is refused, and nothing is copied.
void png_read_from_memory(png_structp png, png_bytep out, png_size_t count) {
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->position) png_error(png, "read past the end of the data");
    std::memcpy(out, source->data + source->position, count);
    source->position += count;
}

// Both handlers drop libpng's message text: an error jumps straight to the setjmp in read_png,
// which logs its own generic line, and warnings are silent.
void png_error_jump(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warning_ignore(png_structp, png_const_charp) {}

// Repeats the last `bpp` bytes of the first `used` pixels to the row's end.
void repeat_last_pixel(uint8_t* row, int32_t used, int32_t total, int bpp) {
    // used must be at least 1. The bpp bytes of pixel used - 1 are copied into every slot from
    // used to total - 1. For example, used 3, total 4 and bpp 2 copies bytes 4..5 to 6..7, and
    // used equal to total copies nothing.
    const uint8_t* last = row + size_t(used - 1) * bpp;
    for (int32_t x = used; x < total; ++x) std::memcpy(row + size_t(x) * bpp, last, bpp);
}

// Everything after the header: transforms, checks, allocation, rows. Returns
// the error text of a refusal, null on success; libpng errors jump out.
const char* read_png_pixels(png_structp png, png_infop info, Image& image, uint32_t flags, uint8_t* row_buffer) {
    png_read_info(png, info);
    const png_uint_32 header_w = png_get_image_width(png, info), header_h = png_get_image_height(png, info);
    // This is checked on the header size before any transform is set; an empty refusal text makes
    // read_png log nothing more.
    if (!check_image_size(header_w, header_h)) return "";

    const int bit_depth = png_get_bit_depth(png, info);
    const int color_type = png_get_color_type(png, info);
    // These transforms bring every input to 8 bits per channel, RGB or RGBA: 16-bit input is
    // stripped, low depths unpacked, palettes expanded, tRNS turned into alpha and gray widened to
    // RGB.
    if (bit_depth == 16) png_set_strip_16(png);
    if (bit_depth < 8) png_set_packing(png);
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // The pass count is 1 for a non-interlaced file; any other count is refused below, after the
    // transformed info is read.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // After png_read_update_info the info describes the transformed rows, so these checks accept
    // only 8-bit RGB with 3 channels or RGBA with 4.
    if (png_get_bit_depth(png, info) != 8) return "Invalid PNG bit depth.";
    const int channels = png_get_channels(png, info);
    const int out_type = png_get_color_type(png, info);
    if (!((out_type == PNG_COLOR_TYPE_RGB && channels == 3) || (out_type == PNG_COLOR_TYPE_RGB_ALPHA && channels == 4)))
        return "Invalid PNG color type.";
    if (passes != 1) return "Interlaced PNG not supported.";
    const int32_t w = static_cast<int32_t>(header_w), h = static_cast<int32_t>(header_h);
    // png_read_row writes rowbytes bytes, so this equality makes each decoded row exactly one
    // image row of w pixels.
    if (png_get_rowbytes(png, info) != size_t(channels) * size_t(w)) return "Invalid PNG bytes per row.";

    // With IMAGE_POWER_OF_TWO the allocation W by H can exceed w by h; the extra columns are
    // filled per row by repeat_last_pixel, and the extra rows below.
    const int32_t W = (flags & IMAGE_POWER_OF_TWO) ? next_power_of_two(w) : w;
    const int32_t H = (flags & IMAGE_POWER_OF_TWO) ? next_power_of_two(h) : h;
    const int32_t in_format = channels == 4 ? IMAGE_RGBA8 : IMAGE_RGB8;
    const bool premultiply = (flags & IMAGE_PREMULTIPLY) != 0;
    const bool rgba5551 = (flags & IMAGE_RGBA_5551) != 0;

    if (flags & IMAGE_16_BITS) {
        // Rows pass through the fixed buffer of k_max_image_side RGBA pixels.
        if (w > k_max_image_side) return "Can't process PNG wider than 2048.";
        if (!image.allocate(W, H, format_16_bits(in_format, rgba5551))) return "Invalid PNG bytes per row.";
        for (int32_t y = 0; y < h; ++y) {
            png_read_row(png, row_buffer, nullptr);
            uint8_t* out = &image.pixels[size_t(y) * size_t(W) * 2];
            convert_row_to_16_bits(row_buffer, in_format, w, out, premultiply, rgba5551);
            repeat_last_pixel(out, w, W, 2);
        }
    } else {
        if (!image.allocate(W, H, in_format)) return "Invalid PNG bytes per row.";
        for (int32_t y = 0; y < h; ++y) {
            // The 8-bit path decodes straight into the image, with a stride of W pixels rather
            // than w.
            uint8_t* out = &image.pixels[size_t(y) * size_t(W) * channels];
            png_read_row(png, out, nullptr);
            if (premultiply && channels == 4) premultiply_row(out, w);
            repeat_last_pixel(out, w, W, channels);
        }
    }
    // bytes_per_pixel comes from the allocated format, so this fits both paths. Rows h..H-1 copy
    // row h-1; for example, h 100 and H 128 fill rows 100..127 from row 99.
    const size_t row_bytes = size_t(W) * image.bytes_per_pixel();
    for (int32_t y = h; y < H; ++y)
        std::memcpy(&image.pixels[size_t(y) * row_bytes], &image.pixels[size_t(h - 1) * row_bytes], row_bytes);
    // The real size is recorded, while the pixel storage stays W by H.
    image.image_width = w;
    image.image_height = h;
    return nullptr;
}

}  // namespace

bool read_png(const uint8_t* data, size_t size, Image& image, uint32_t flags) {
    image.clear();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_jump, png_warning_ignore);
    if (!png) {
        log_error("Can't initialize PNG reader.");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        log_error("Can't initialize PNG info structure.");
        return false;
    }
    // A null data pointer gives size 0, so the first read raises an error.
    PngSource source = {data, data ? size : 0, 0};
    png_set_read_fn(png, &source, png_read_from_memory);
    // The buffer is static and thread_local, so it lives outside the setjmp frame and each thread
    // decoding at once has its own.
    static thread_local uint8_t row_buffer[k_max_image_side * 4];

    // A nonzero return means png_longjmp fired from somewhere under read_png_pixels; both structs
    // are destroyed and a partly filled image is cleared.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        image.clear();
        log_error("Error reading PNG file.");
        return false;
    }
    const char* refusal = read_png_pixels(png, info, image, flags, row_buffer);
    // The structs are destroyed on both the success and the refusal path.
    png_destroy_read_struct(&png, &info, nullptr);
    if (refusal) {
        image.clear();
        if (*refusal) log_error(refusal);
        return false;
    }
    return true;
}

}  // namespace me

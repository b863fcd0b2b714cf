// The image record and its pixel operations.
#include "render/image.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/log.h"
#include "core/string.h"

namespace me {

namespace {

// Compares only the first three bytes, so an RGBA8 pixel counts as magenta whatever its alpha.
bool is_magenta(const uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 255; }

void store_u16(uint8_t* out, uint16_t v) { std::memcpy(out, &v, 2); }

// Zero and negative sides give false; for example 64 & 63 is 0, but 96 & 95 is 64.
bool is_power_of_two(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

// Doubles from 1 while below n, for example 300 gives 512. The cap at 1 << 30 keeps the shift from
// overflowing int32, so any larger n also gives 1 << 30.
int32_t next_power_of_two(int32_t n) {
    int32_t p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

// Takes 64-bit sides so that a reader can pass header values wider than int32 without narrowing
// them first.
bool check_image_size(int64_t width, int64_t height) {
    if (width >= 1 && width <= k_max_image_side && height >= 1 && height <= k_max_image_side) return true;
    log_error(String::format("Invalid or unsupported texture size %lldx%lld.", static_cast<long long>(width),
                             static_cast<long long>(height)));
    return false;
}

int Image::bytes_per_pixel(int32_t format) {
    switch (format) {
        case IMAGE_RGB8: return 3;
        case IMAGE_RGBA8: return 4;
        case IMAGE_RGB565:
        case IMAGE_RGBA4444:
        case IMAGE_RGBA5551: return 2;
        default: return 0;
    }
}

// Computes the size in 64 bits: the largest RGBA8 block, 2048 x 2048 x 4, is 16 MiB. On failure
// the image keeps its old contents.
bool Image::allocate(int32_t w, int32_t h, int32_t fmt) {
    const int bpp = bytes_per_pixel(fmt);
    if (bpp == 0 || w < 1 || h < 1 || w > k_max_image_side || h > k_max_image_side) return false;
    pixels.assign(static_cast<size_t>(int64_t(w) * h * bpp), 0);
    width = image_width = w;
    height = image_height = h;
    format = fmt;
    return true;
}

void Image::clear() {
    // Swapping with an empty vector frees the capacity, which clear() on the vector would keep.
    std::vector<uint8_t>().swap(pixels);
    width = height = image_width = image_height = 0;
    format = IMAGE_RGB8;
}

void Image::move_from(Image& other) {
    // Without this guard, other.clear() below would drop this image's own pixels.
    if (&other == this) return;
    width = other.width;
    height = other.height;
    image_width = other.image_width;
    image_height = other.image_height;
    format = other.format;
    pixels = std::move(other.pixels);
    other.clear();
}

void Image::extend_to_power_of_two() {
    // The size check comes first, so a 16-bit image whose sides are already powers of two returns
    // without the fatal error.
    if (is_power_of_two(width) && is_power_of_two(height)) return;
    if (format != IMAGE_RGB8 && format != IMAGE_RGBA8) fatal_error("Image::extend_to_power_of_two() not supported for 16bpp.");
    if (pixels.empty() || width < 1 || height < 1) return;
    const int bpp = bytes_per_pixel();
    const int32_t w2 = next_power_of_two(width), h2 = next_power_of_two(height);
    const size_t src_row = size_t(width) * bpp, dst_row = size_t(w2) * bpp;
    std::vector<uint8_t> block(dst_row * size_t(h2));
    for (int32_t y = 0; y < h2; ++y) {
        // Rows past the old bottom copy the last row, and columns past the old width copy that
        // row's last pixel. For example, 3 x 5 becomes 4 x 8: rows 5 to 7 repeat row 4, and column
        // 3 repeats column 2. image_width and image_height stay as they were.
        const uint8_t* src = &pixels[size_t(std::min(y, height - 1)) * src_row];
        uint8_t* dst = &block[size_t(y) * dst_row];
        std::memcpy(dst, src, src_row);
        const uint8_t* last = src + src_row - bpp;
        for (int32_t x = width; x < w2; ++x) std::memcpy(dst + size_t(x) * bpp, last, bpp);
    }
    pixels.swap(block);
    width = w2;
    height = h2;
}

void premultiply_row(uint8_t* p, int32_t count) {
    for (int32_t i = 0; i < count; ++i, p += 4) {
        const uint32_t a = p[3];
        // 65794 is about 2^24 / 255, so this is c * a / 255 without a division. For example, c 200
        // and a 128 give 100, and 255 * 255 gives 255. Alpha stays as it is.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((uint32_t(p[c]) * a * 65794u) >> 24);
    }
}

void Image::premultiply_alpha() {
    if (format != IMAGE_RGBA8) return;
    // Treats the whole block, padding included, as one row of size / 4 pixels.
    premultiply_row(pixels.data(), static_cast<int32_t>(pixels.size() / 4));
}

int32_t format_16_bits(int32_t format, bool rgba5551) {
    if (format == IMAGE_RGB8) return IMAGE_RGB565;
    if (format == IMAGE_RGBA8) return rgba5551 ? IMAGE_RGBA5551 : IMAGE_RGBA4444;
    return format;
}

void convert_row_to_16_bits(const uint8_t* in, int32_t format, int32_t count, uint8_t* out, bool premultiplied,
                            bool rgba5551) {
    // Keeps the top 5, 6 and 5 bits, so white gives 0xFFFF. Each output pixel is 2 bytes against 3
    // or 4 in, so the writes never overtake the reads.
    if (format == IMAGE_RGB8) {
        for (int32_t i = 0; i < count; ++i, in += 3, out += 2) {
            const uint32_t r = in[0], g = in[1], b = in[2];
            store_u16(out, static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)));
        }
        return;
    }
    // Any other format writes nothing.
    if (format != IMAGE_RGBA8) return;
    for (int32_t i = 0; i < count; ++i, in += 4, out += 2) {
        uint32_t r = in[0], g = in[1], b = in[2];
        const uint32_t a = in[3];
        uint16_t v;
        if (rgba5551) {
            // Red sits at bit 11, green at 6, blue at 1, and alpha at bit 0, which is set when a
            // is 128 or more. With premultiplied input, a pixel below that becomes all zero.
            if (premultiplied && a < 128)
                v = 0;
            else
                v = static_cast<uint16_t>((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | (a >> 7));
        } else if (premultiplied) {
            // 1118482 is about 2^28 / 240, so each channel comes out as (c / 16) * (a4 / 15). For
            // example, r 255 with a 128 gives a4 = 8 and r = 8.
            const uint32_t a4 = a >> 4;
            r = (r * a4 * 1118482u) >> 28;
            g = (g * a4 * 1118482u) >> 28;
            b = (b * a4 * 1118482u) >> 28;
            v = static_cast<uint16_t>(r << 12 | g << 8 | b << 4 | a4);
        } else {
            v = static_cast<uint16_t>((r >> 4) << 12 | (g >> 4) << 8 | (b >> 4) << 4 | (a >> 4));
        }
        store_u16(out, v);
    }
}

void Image::convert_to_16_bits(bool premultiplied, bool rgba5551) {
    if (format != IMAGE_RGB8 && format != IMAGE_RGBA8) return;
    const int bpp = bytes_per_pixel();
    const int32_t count = static_cast<int32_t>(pixels.size() / bpp);
    convert_row_to_16_bits(pixels.data(), format, count, pixels.data(), premultiplied, rgba5551);
    // Shrinks the block to 2 bytes per pixel, for example 64 bytes of 4 x 4 RGBA8 become 32.
    pixels.resize(size_t(count) * 2);
    format = format_16_bits(format, rgba5551);
}

void Image::apply_mask_color() {
    if (format == IMAGE_RGBA8) {
        for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
            if (is_magenta(&pixels[i])) std::memset(&pixels[i], 0, 4);
        }
        return;
    }
    if (format != IMAGE_RGB8) return;
    const size_t count = pixels.size() / 3;
    // The new block starts zeroed, so a skipped magenta pixel is already (0, 0, 0, 0). A 16-bit
    // image is left unchanged.
    std::vector<uint8_t> block(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* s = &pixels[i * 3];
        uint8_t* d = &block[i * 4];
        if (is_magenta(s)) continue;  // stays (0, 0, 0, 0)
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
    pixels.swap(block);
    format = IMAGE_RGBA8;
}

const uint8_t* Image::get_pixel(int32_t x, int32_t y) const {
    if (format != IMAGE_RGB8 && format != IMAGE_RGBA8) fatal_error("Image::get_pixel() not supported for 16bpp.");
    // The block width is the row length, not image_width.
    return &pixels[(size_t(y) * size_t(width) + size_t(x)) * bytes_per_pixel()];
}

Array<ImageRect> Image::find_sub_rectangles() const {
    Array<ImageRect> rects;
    // The picture lies inside the block; never scan past either.
    const int32_t w = std::min(image_width, width), h = std::min(image_height, height);
    if (pixels.empty() || w < 1 || h < 1) return rects;
    // At (x, y), run_w counts non-magenta pixels to the right and run_h counts them downwards. A
    // found frame moves x past its separator column, and row_height keeps the tallest frame of the
    // band. For example, a 7-wide picture with 3 x 2 frames at x 0 and x 4 yields both frames,
    // then y becomes 3.
    int32_t x = 0, y = 0, row_height = 0;
    while (y < h) {
        int32_t run_w = 0, run_h = 0;
        while (x + run_w < w && !is_magenta(get_pixel(x + run_w, y))) ++run_w;
        while (y + run_h < h && !is_magenta(get_pixel(x, y + run_h))) ++run_h;
        if (run_w > 0 && run_h > 0) {
            ImageRect r;
            r.x = float(x);
            r.y = float(y);
            r.width = float(run_w);
            r.height = float(run_h);
            rects.push_back(r);
            x += run_w + 1;
            row_height = std::max(row_height, run_h);
            if (x < w) continue;
        }
        // Also taken when the start pixel is magenta. Then row_height may be 0, which advances a
        // single line.
        y += row_height + 1;
        x = 0;
        row_height = 0;
    }
    return rects;
}

bool decode_image(const uint8_t* data, size_t size, Image& image, int32_t kind, uint32_t flags) {
    if (kind == IMAGE_KIND_PNG) return read_png(data, size, image, flags);
    if (kind != IMAGE_KIND_JPEG) {
        log_error("Invalid image input format specified.");
        image.clear();
        return false;
    }
    // read_png applies the flags itself; a JPEG gets them here. The extension comes before the
    // 16-bit conversion, which would otherwise make it fatal. premultiply_alpha leaves the RGB8
    // result unchanged, and the conversion gives 5-6-5 either way.
    if (!read_jpeg(data, size, image)) return false;
    if (flags & IMAGE_POWER_OF_TWO) image.extend_to_power_of_two();
    const bool premultiply = (flags & IMAGE_PREMULTIPLY) != 0, bits16 = (flags & IMAGE_16_BITS) != 0;
    if (premultiply && bits16)
        image.convert_to_16_bits(true, (flags & IMAGE_RGBA_5551) != 0);
    else if (premultiply)
        image.premultiply_alpha();
    else if (bits16)
        image.convert_to_16_bits(false, (flags & IMAGE_RGBA_5551) != 0);
    return true;
}

}  // namespace me

/*
 * Builds PNG, JPEG and DDS images in memory and moves bytes to and from disk. PNG output goes
 * through libpng's writer, whose write callback appends each encoded block to a std::string. JPEG
 * output goes through libjpeg's memory destination; the buffer the library allocates is copied
 * into a string and freed. Both copy the caller's samples and zero-pad them to the size that
 * width, height and format call for, so short or empty sample lists still yield a whole image. DDS
 * files are put together by hand: a 128-byte header with each field stored little-endian at its
 * fixed offset, followed by level data for each face.
 */
#include "image_files.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>

#include "core/file.h"
#include "core/string.h"
#include "support/process.h"

namespace me::test {

namespace {

// libpng write callback. The io pointer is the std::string given to png_set_write_fn, and each
// block of encoded bytes is appended to it in order.
void png_append(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// Nothing is buffered outside the string, so a flush has nothing to do.
void png_no_flush(png_structp) {}

// Gives the samples per pixel for a PNG colour type; a palette pixel is one index sample.
int samples_per_pixel(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        case PNG_COLOR_TYPE_PALETTE: return 1;
    }
    return 0;
}

// Stores v little-endian over four existing bytes of s, so at + 3 must lie inside s; e.g. 0x1007
// at offset 8 gives the bytes 07 10 00 00.
void put_u32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string make_png(const PngSpec& spec) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by a longjmp back to here; both structs are freed and the error
    // becomes an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png write failed");
    }
    png_set_write_fn(png, &out, png_append, png_no_flush);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Groups the palette bytes into RGB entries and drops a trailing incomplete triple, so 7 bytes
    // give 2 entries.
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        palette.push_back(png_color{spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!spec.trns.empty())
        png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
    png_write_info(png, info);
    // Sub-byte samples arrive one per byte, so libpng is told to pack them into the row's bits.
    if (spec.bit_depth < 8) png_set_packing(png);
    const int spp = samples_per_pixel(spec.color_type);
    // Counts one byte per sample before packing and two at depth 16; e.g. width 3 RGB at depth 16
    // gives 3 * 3 * 2 = 18 bytes per row.
    const size_t row_bytes = size_t(spec.width) * spp * (spec.bit_depth == 16 ? 2 : 1);
    // The rows are copied because libpng takes writable row pointers; resize zero-fills missing
    // samples and drops extra ones.
    std::vector<uint8_t> samples = spec.samples;
    samples.resize(row_bytes * spec.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < spec.height; ++y) rows.push_back(&samples[y * row_bytes]);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string make_jpeg(int width, int height, const std::vector<uint8_t>& rgb, bool progressive, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    // in_color_space must be set before jpeg_set_defaults, which reads it to choose the defaults.
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE keeps the quantization table entries within the baseline range.
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> samples = rgb;
    // Zero-padding lets callers pass fewer samples, even none, and get black for the rest.
    samples.resize(size_t(width) * height * 3);
    // jpeg_write_scanlines advances next_scanline, here by one row per call.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &samples[size_t(cinfo.next_scanline) * width * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // size holds the compressed length only once jpeg_finish_compress has run, so the copy comes
    // after it.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    free(buffer);
    return out;
}

int64_t dds_bytes(const char* four_cc, int64_t w, int64_t h) {
    // Only four chars are compared because four_cc has no terminator. DXT1 gives 8 bytes per block
    // and any other four_cc gives 16.
    const int64_t block = std::strncmp(four_cc, "DXT1", 4) == 0 ? 8 : 16;
    // Counts 4 x 4 blocks, rounding partial ones up; e.g. DXT1 at 5 x 3 gives 2 * 1 * 8 = 16
    // bytes.
    return ((w + 3) / 4) * ((h + 3) / 4) * block;
}

std::string make_dds(const DdsSpec& spec) {
    // Any offset not written below stays zero.
    std::string s(128, '\0');
    std::memcpy(&s[0], spec.magic, 4);
    put_u32(s, 4, spec.header_size);
    put_u32(s, 8, spec.flags);
    put_u32(s, 12, static_cast<uint32_t>(spec.height));
    put_u32(s, 16, static_cast<uint32_t>(spec.width));
    put_u32(s, 20, spec.linear_size);
    put_u32(s, 28, spec.mip_count);
    put_u32(s, 76, spec.pixel_format_size);
    put_u32(s, 80, spec.pixel_flags);
    std::memcpy(&s[84], spec.four_cc, 4);
    put_u32(s, 108, spec.caps);
    put_u32(s, 112, spec.caps2);
    std::string data;
    // Each face repeats the whole chain of levels, starting from the top size.
    for (int face = 0; face < spec.faces; ++face) {
        int64_t w = spec.width, h = spec.height;
        for (int level = 0; level < spec.levels; ++level) {
            int64_t n = dds_bytes(spec.four_cc, w, h);
            // Huge sides only ever come with a short data size.
            if (spec.data_bytes >= 0) n = std::min<int64_t>(n, std::max<int64_t>(spec.data_bytes - int64_t(data.size()), 0));
            // The fill byte face * 16 + level tells the blocks apart; e.g. face 1, level 2 is
            // 0x12.
            data.append(static_cast<size_t>(n), static_cast<char>(face * 16 + level));
            // Halves each side down to a floor of 1, so DXT1 at 4 x 4 gives levels of 8, 8 and 8
            // bytes.
            w = std::max<int64_t>(w / 2, 1);
            h = std::max<int64_t>(h / 2, 1);
        }
    }
    // Pads with 0x55 past the laid-out levels, or cuts the data to exactly data_bytes; e.g.
    // data_bytes 10 with two DXT1 levels keeps 8 + 2 bytes.
    if (spec.data_bytes >= 0) data.resize(static_cast<size_t>(spec.data_bytes), '\x55');
    return s + data;
}

void write_file(const std::string& path, const std::string& bytes) {
    create_parent_directories(String(path.c_str()));
    // Binary mode writes the bytes unchanged, with no newline translation.
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_fixture(const std::string& name) {
    // The fixtures sit beside this source file, found from the source tree
    // (__FILE__ is relative where a compiler cache rewrites the paths).
    return read_file(source_dir() + "/tests/render/data/" + name);
}

}  // namespace me::test

// Small image files made in memory for the reader tests: PNG through libpng's
// writer, JPEG through libjpeg's compressor, DDS headers and DXT blocks by hand.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/process.h"  // read_file, to read such files back

namespace me::test {

struct PngSpec {
    int width = 1, height = 1;
    int color_type = 2;  // PNG_COLOR_TYPE_*
    int bit_depth = 8;
    bool interlaced = false;
    // Samples row by row as the colour type and depth say (16-bit samples
    // as two big-endian bytes; sub-byte depths one sample per byte).
    std::vector<uint8_t> samples;
    std::vector<uint8_t> palette;  // RGB triples for a palette image
    std::vector<uint8_t> trns;     // alpha per palette entry
};
std::string make_png(const PngSpec& spec);

// RGB samples row by row.
std::string make_jpeg(int width, int height, const std::vector<uint8_t>& rgb, bool progressive = false,
                      int quality = 95);

// A DDS file; the fields are written as given, so tests can break any of them.
struct DdsSpec {
    char magic[4] = {'D', 'D', 'S', ' '};
    uint32_t header_size = 124;
    uint32_t flags = 0x1007;
    int64_t height = 4, width = 4;
    uint32_t linear_size = 0;
    uint32_t mip_count = 0;
    uint32_t pixel_format_size = 32;
    uint32_t pixel_flags = 0x4;
    char four_cc[4] = {'D', 'X', 'T', '1'};
    uint32_t caps = 0x1000;
    uint32_t caps2 = 0;
    // Level data bytes after the header; -1: exactly what the levels need.
    int64_t data_bytes = -1;
    int faces = 1;
    int levels = 1;  // levels actually laid out in the data
};
// Level data is filled with a pattern that names face and level.
std::string make_dds(const DdsSpec& spec);
int64_t dds_bytes(const char* four_cc, int64_t w, int64_t h);

// Writes `bytes` to `path`, creating its folders.
void write_file(const std::string& path, const std::string& bytes);
// A file of tests/render/data (made by other programs), whole.
std::string read_fixture(const std::string& name);

}  // namespace me::test

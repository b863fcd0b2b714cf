// JPEG from memory on the libjpeg 6b interface. libjpeg reports errors by
// longjmp: the frame that calls setjmp holds only what must survive the jump.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "core/log.h"
#include "render/image.h"

namespace me {

namespace {

// A progressive file can hold any number of scans, and every scan is a pass
// over the whole picture; beyond this many the file is refused.
constexpr int k_max_jpeg_scans = 500;

struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void jpeg_error_exit(j_common_ptr cinfo) {
    char text[1024];
    text[0] = 0;
    (*cinfo->err->format_message)(cinfo, text);
    text[sizeof(text) - 1] = 0;
    log_error(text);
    longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings (a truncated file, a bad marker the decoder recovers from).
void jpeg_output_message(j_common_ptr cinfo) {
    char text[1024];
    text[0] = 0;
    (*cinfo->err->format_message)(cinfo, text);
    text[sizeof(text) - 1] = 0;
    log_warning(text);
}

void jpeg_limit_scans(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    const j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number <= k_max_jpeg_scans) return;
    log_error("JPEG file has too many scans.");
    longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// The whole buffer on the first request, then an endless end-of-image marker.
struct JpegSource {
    jpeg_source_mgr pub;
    const uint8_t* data;
    size_t size;
    bool handed_over;
};

const JOCTET k_end_of_image[2] = {0xFF, JPEG_EOI};

void jpeg_source_init(j_decompress_ptr) {}
void jpeg_source_term(j_decompress_ptr) {}

boolean jpeg_source_fill(j_decompress_ptr cinfo) {
    JpegSource* source = reinterpret_cast<JpegSource*>(cinfo->src);
    if (!source->handed_over) {
        source->handed_over = true;
        source->pub.next_input_byte = source->data;
        source->pub.bytes_in_buffer = source->size;
    } else {
        source->pub.next_input_byte = k_end_of_image;
        source->pub.bytes_in_buffer = 2;
    }
    return TRUE;
}

// A skip never moves past the bytes that are left.
void jpeg_source_skip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    const size_t n = std::min(static_cast<size_t>(count), src->bytes_in_buffer);
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
}

// Header, checks, allocation and rows. Returns the error text of a refusal
// ("" when it was already logged), null on success; libjpeg errors jump out.
const char* read_jpeg_pixels(jpeg_decompress_struct* cinfo, Image& image) {
    jpeg_read_header(cinfo, TRUE);
    if (!check_image_size(cinfo->image_width, cinfo->image_height)) return "";
    cinfo->out_color_space = JCS_RGB;
    cinfo->quantize_colors = FALSE;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 3) return "Invalid JPEG output components.";
    const int32_t w = static_cast<int32_t>(cinfo->output_width), h = static_cast<int32_t>(cinfo->output_height);
    if (!check_image_size(w, h)) return "";
    if (!image.allocate(w, h, IMAGE_RGB8)) return "Error reading JPEG file.";
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = &image.pixels[size_t(cinfo->output_scanline) * size_t(w) * 3];
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return "Error reading JPEG file.";
    }
    return nullptr;
}

}  // namespace

bool read_jpeg(const uint8_t* data, size_t size, Image& image) {
    image.clear();
    jpeg_decompress_struct cinfo;
    JpegErrorManager errors;
    JpegSource source;
    jpeg_progress_mgr progress;
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jpeg_error_exit;
    errors.pub.output_message = jpeg_output_message;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        image.clear();
        log_error("Error reading JPEG file.");
        return false;
    }
    jpeg_create_decompress(&cinfo);
    std::memset(&source, 0, sizeof(source));
    source.pub.init_source = jpeg_source_init;
    source.pub.fill_input_buffer = jpeg_source_fill;
    source.pub.skip_input_data = jpeg_source_skip;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = jpeg_source_term;
    source.data = data;
    source.size = data ? size : 0;
    source.handed_over = false;
    cinfo.src = &source.pub;
    std::memset(&progress, 0, sizeof(progress));
    progress.progress_monitor = jpeg_limit_scans;
    cinfo.progress = &progress;

    const char* refusal = read_jpeg_pixels(&cinfo, image);
    jpeg_destroy_decompress(&cinfo);
    if (refusal) {
        image.clear();
        if (*refusal) log_error(refusal);
        return false;
    }
    return true;
}

}  // namespace me

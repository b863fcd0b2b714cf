/*
 * Reads a whole file into a ByteBlock or a String through one helper, read_whole, which opens with
 * StdFile, checks the size against a cap, fills the output and closes. Byte reads are capped at
 * k_max_file_bytes and text reads at k_max_file_text. Each public overload empties its output
 * first, and the UTF-8 overloads convert to a WideString and call the wide ones. read_data_file
 * joins the path onto data_folder().
 */
#include "core/file_read.h"

#include "core/log.h"
#include "core/paths.h"
#include "core/std_file.h"

namespace me {

static bool read_whole(const WideString& path, int64_t limit, ByteBlock* block, String* text) {
    StdFile f;
    bool ok = f.open(path, StdFile::READ);
    const int64_t n = ok ? f.size() : -1;
    if (ok && n < 0) ok = false;
    if (ok && n > limit) {
        log_error("File too big.");
        ok = false;
    }
    if (ok) {
        if (block) {
            ok = block->allocate(static_cast<int32_t>(n)) && f.read(block->data, n);
        } else {
            char* dst = text->resize(static_cast<int>(n));
            ok = f.read(dst, n);
        }
    }
    // The close result is checked as well, so a failing close fails the read even after every byte
    // came in.
    if (!f.close()) ok = false;
    if (!ok) {
        if (block) block->free();
        if (text) text->clear();
        log_error(String("Can't read file '%1'.").arg(path.to_utf8()));
    }
    return ok;
}

bool read_file_bytes(const WideString& path, ByteBlock& block) {
    block.free();
    return read_whole(path, k_max_file_bytes, &block, nullptr);
}

bool read_file_bytes(const String& path, ByteBlock& block) { return read_file_bytes(WideString::from_string(path), block); }

bool read_file_text(const WideString& path, String& text) {
    text.clear();
    return read_whole(path, k_max_file_text, nullptr, &text);
}

bool read_file_text(const String& path, String& text) { return read_file_text(WideString::from_string(path), text); }

bool read_data_file(const String& path, ByteBlock& block) {
    WideString full = WideString::from_string(data_folder());
    full.append_path(WideString::from_string(path));
    return read_file_bytes(full, block);
}

}  // namespace me

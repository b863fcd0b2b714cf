#include "core/file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/cvar.h"
#include "core/log.h"

namespace me {

String* g_data_root = nullptr;

String resolve_path_prefix(const String& path) {
    const char* s = path.c_str();
    const char* colon = std::strchr(s, ':');
    if (!colon) return path;
    const int n = static_cast<int>(colon - s);
    if (n == 4 && std::memcmp(s, "root", 4) == 0) return String(colon + 1);
    if (n == 4 && std::memcmp(s, "user", 4) == 0) {
        const char* home = std::getenv("HOME");
        String docs = String(home ? home : "").append("/Documents");
        return String(docs).append("/").append(colon + 1);
    }
    return path;
}

String normalize_path(const String& path) {
    String out(path);
    int n = out.length();
    while (n > 1 && out.c_str()[n - 1] == '/' && !(n <= 2 && out.c_str()[0] == '/')) --n;
    if (n != out.length()) out = String(path.c_str(), n);
    return out;
}

String join_path(const String& a, const String& b) {
    if (a.empty()) return normalize_path(b);
    if (b.empty()) return normalize_path(a);
    String out(a);
    if (a.c_str()[a.length() - 1] != '/') out.append("/");
    out.append(b);
    return normalize_path(out);
}

String data_folder() { return g_data_root ? *g_data_root : String("data"); }

String save_folder() { return normalize_path(resolve_path_prefix(cvars::system_save_dir.get_string())); }

String save_path(const char* file_name) { return join_path(save_folder(), String(file_name)); }

void create_parent_directories(const String& path) {
    const char* s = path.c_str();
    for (int i = 1; i < path.length(); ++i) {
        if (s[i] != '/') continue;
        String prefix(s, i);
        mkdir(prefix.c_str(), 0777);
    }
}

bool StdFile::open(const String& path, int mode) {
    close();
    const char* m = nullptr;
    if (mode == (READ | WRITE)) m = "r+b";
    else if (mode == READ) m = "rb";
    else if (mode == WRITE) m = "wb";
    if (!m) {
        String msg("Invalid StdFile open mode %1.");
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", mode);
        log_error(msg.arg(hex));
        return false;
    }
    handle_ = std::fopen(path.c_str(), m);
    if (!handle_) {
        log_error(String("Can't open file '%1' for %2.").arg(path).arg((mode & WRITE) ? "writing" : "reading"));
        return false;
    }
    return true;
}

bool StdFile::close() {
    if (!handle_) return true;
    const int r = std::fclose(handle_);
    handle_ = nullptr;
    if (r != 0) {
        log_error("Error closing file. Disk full?");
        return false;
    }
    return true;
}

bool StdFile::read(void* buffer, int64_t n) {
    if (n == 0) return true;
    if (!handle_) { log_error("Invalid file handle."); return false; }
    if (static_cast<int64_t>(std::fread(buffer, 1, n, handle_)) != n) {
        log_error(String("Error reading %1 bytes from the file.").arg_int(n));
        return false;
    }
    return true;
}

bool StdFile::write(const void* bytes, int64_t n) {
    if (!handle_) { log_error("Invalid file handle."); return false; }
    if (n == 0) return true;
    if (static_cast<int64_t>(std::fwrite(bytes, 1, n, handle_)) != n) {
        log_error(String("Error writing %1 bytes to the file.").arg_int(n));
        return false;
    }
    return true;
}

int64_t StdFile::tell() {
    if (!handle_) { log_error("Invalid file handle."); return -1; }
    const off_t p = ftello(handle_);
    if (p < 0) { log_error("Can't get current file position."); return -1; }
    return p;
}

bool StdFile::seek(int64_t offset) {
    if (!handle_) { log_error("Invalid file handle."); return false; }
    if (offset >= (int64_t(1) << 31)) {
        log_error("Error seeking the file, invalid offset.");
        return false;
    }
    const int r = offset < 0 ? fseeko(handle_, 0, SEEK_END) : fseeko(handle_, offset, SEEK_SET);
    if (r != 0) { log_error("Error seeking the file."); return false; }
    return true;
}

int64_t StdFile::size() {
    const int64_t start = tell();
    if (start < 0 || !seek(-1)) return -1;
    const int64_t end = tell();
    if (end < 0 || !seek(start)) return -1;
    return end;
}

static bool read_whole(const String& path, int64_t limit, ByteBlock* block, String* text) {
    StdFile f;
    bool ok = f.open(path, StdFile::READ);
    int64_t n = ok ? f.size() : -1;
    if (ok && n < 0) ok = false;
    if (ok && n > limit) { log_error("File too big."); ok = false; }
    if (ok) {
        if (block) {
            ok = block->allocate(static_cast<int32_t>(n)) && f.read(block->data, n);
        } else {
            char* dst = text->resize(static_cast<int>(n));
            ok = f.read(dst, n);
        }
    }
    if (!f.close()) ok = false;
    if (!ok) {
        if (block) block->free();
        if (text) text->clear();
        log_error(String("Can't read file '%1'.").arg(path));
    }
    return ok;
}

bool read_file_bytes(const String& path, ByteBlock& block) {
    block.free();
    return read_whole(path, MAX_FILE_BYTES, &block, nullptr);
}

bool read_file_text(const String& path, String& text) {
    text.clear();
    return read_whole(path, MAX_FILE_TEXT, nullptr, &text);
}

String read_text_file(const String& path) {
    String s;
    read_file_text(path, s);
    return s;
}

bool read_binary_file(const String& path, ByteBlock& block) { return read_file_bytes(path, block); }
bool read_data_file(const String& path, ByteBlock& block) { return read_file_bytes(join_path(data_folder(), path), block); }

TiXmlDocument* load_xml_file(const String&) { return nullptr; }

String trim_text(const char* begin, const char* end) {
    while (begin < end && static_cast<unsigned char>(*begin) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 32) --end;
    return String(begin, static_cast<int>(end - begin));
}

String trim_unquote_text(const char* begin, const char* end) {
    while (begin < end && static_cast<unsigned char>(*begin) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 32) --end;
    if (end - begin >= 2 && *begin == '"' && end[-1] == '"') { ++begin; --end; }
    return String(begin, static_cast<int>(end - begin));
}

Array<String> split_string(const char* begin, const char* end, const char* delimiters) {
    Array<String> out;
    const char* start = begin;
    for (const char* p = begin; p <= end; ++p) {
        if (p == end || std::strchr(delimiters, *p)) {
            if (p > start) out.push_back(String(start, static_cast<int>(p - start)));
            start = p + 1;
        }
    }
    return out;
}

}  // namespace me

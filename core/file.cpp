#include "core/file.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include <tinyxml.h>

#include "core/cvar.h"
#include "core/log.h"
#include "platform/os_services.h"

namespace me {

String* g_data_root = nullptr;

// ---------------------------------------------------------------------------
// Paths

String resolve_path_prefix(const String& path) {
    const char* s = path.c_str();
    const char* colon = static_cast<const char*>(std::memchr(s, ':', path.length()));
    if (!colon) return path;
    const int prefix = static_cast<int>(colon - s);
    const char* rest = colon + 1;
    const int rest_length = path.length() - prefix - 1;
    if (prefix == 4 && std::memcmp(s, "root", 4) == 0) return String(rest, rest_length);
    if (prefix == 4 && std::memcmp(s, "user", 4) == 0) {
        String base = get_documents_folder();
        // Without a documents folder the home folder takes its place, so the
        // files never land in a folder literally named "user:...".
        if (base.empty()) base = get_home_folder();
        if (base.empty()) return String(rest, rest_length);
        return base.append("/").append(rest, rest_length);
    }
    return path;
}

// The same rules on bytes and on UTF-16 units (see WideString::normalize_path).
template <typename Char>
static int normalized_length(Char* text, int n) {
    for (int i = 0; i < n; ++i)
        if (text[i] == Char('\\')) text[i] = Char('/');
    int leading = 0;
    while (leading < n && leading < 2 && text[leading] == Char('/')) ++leading;
    while (n > leading && text[n - 1] == Char('/')) --n;
    return n;
}

String normalize_path(const String& path) {
    String out(path.c_str(), path.length());
    const int n = normalized_length(out.resize(out.length()), out.length());
    if (n != out.length()) out.resize(n);
    return out;
}

String join_path(const String& a, const String& b) {
    String out(a);
    if (!a.empty() && !b.empty()) {
        const char last = a.c_str()[a.length() - 1];
        if (last != '/' && last != '\\') out.append("/");
    }
    out.append(b);
    return normalize_path(out);
}

String data_folder() { return normalize_path(g_data_root ? *g_data_root : String("data")); }

static String save_dir_text() { return cvars::system_save_dir.get_string(); }

String save_folder() { return normalize_path(resolve_path_prefix(save_dir_text())); }

WideString save_path_wide(const String& file_name) {
    WideString path = WideString::from_string(save_dir_text());
    path.append_path(WideString::from_string(file_name));
    return path.resolve_path();
}

String save_path(const char* file_name) { return save_path_wide(String(file_name ? file_name : "")).to_utf8(); }

void create_parent_directories(const WideString& path) {
    const char16_t* s = path.c_str();
    for (int i = 0; i < path.length(); ++i) {
        if (s[i] != u'/' || i == 0) continue;
        const String prefix = utf16_to_utf8(s, i);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            // Ignored, like every other error here: the open that follows
            // reports what matters.
        }
    }
}

void create_parent_directories(const String& path) { create_parent_directories(WideString::from_string(path)); }

// ---------------------------------------------------------------------------
// StdFile

bool StdFile::open(const WideString& path, int mode) {
    close();
    const char* m = nullptr;
    if (mode == (READ | WRITE)) m = "r+b";
    else if (mode == READ) m = "rb";
    else if (mode == WRITE) m = "wb";
    if (!m) {
        log_error(String("Invalid StdFile open mode %1.").arg(format_integer(static_cast<uint32_t>(mode), 16, false)));
        return false;
    }
    const String utf8 = path.to_utf8();
    handle_ = std::fopen(utf8.c_str(), m);
    if (handle_) {
        // A folder opens for reading on this platform; it is no file.
        struct stat st;
        if (fstat(fileno(handle_), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fclose(handle_);
            handle_ = nullptr;
        }
    }
    if (!handle_) {
        log_error(String("Can't open file '%1' for %2.").arg(utf8).arg((mode & WRITE) ? "writing" : "reading"));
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
    if (!handle_) {
        log_error("Invalid file handle.");
        return false;
    }
    if (n < 0 || static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(n), handle_)) != n) {
        log_error(String("Error reading %1 bytes from the file.").arg_int(n));
        return false;
    }
    return true;
}

bool StdFile::write(const void* bytes, int64_t n) {
    if (!handle_) {
        log_error("Invalid file handle.");
        return false;
    }
    if (n == 0) return true;
    if (n < 0 || static_cast<int64_t>(std::fwrite(bytes, 1, static_cast<size_t>(n), handle_)) != n) {
        log_error(String("Error writing %1 bytes to the file.").arg_int(n));
        return false;
    }
    return true;
}

int64_t StdFile::tell() {
    if (!handle_) {
        log_error("Invalid file handle.");
        return -1;
    }
    const off_t p = ftello(handle_);
    if (p < 0) {
        log_error("Can't get current file position.");
        return -1;
    }
    return p;
}

bool StdFile::seek(int64_t offset) {
    if (!handle_) {
        log_error("Invalid file handle.");
        return false;
    }
    if (offset >= (int64_t(1) << 31)) {
        log_error("Error seeking the file, invalid offset.");
        return false;
    }
    const int r = offset < 0 ? fseeko(handle_, 0, SEEK_END) : fseeko(handle_, static_cast<off_t>(offset), SEEK_SET);
    if (r != 0) {
        log_error("Error seeking the file.");
        return false;
    }
    return true;
}

int64_t StdFile::size() {
    const int64_t start = tell();
    if (start < 0 || !seek(-1)) return -1;
    const int64_t end = tell();
    if (end < 0 || !seek(start)) return -1;
    return end;
}

// ---------------------------------------------------------------------------
// Whole-file reads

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
    return read_whole(path, MAX_FILE_BYTES, &block, nullptr);
}

bool read_file_bytes(const String& path, ByteBlock& block) { return read_file_bytes(WideString::from_string(path), block); }

bool read_file_text(const WideString& path, String& text) {
    text.clear();
    return read_whole(path, MAX_FILE_TEXT, nullptr, &text);
}

bool read_file_text(const String& path, String& text) { return read_file_text(WideString::from_string(path), text); }

String read_text_file(const String& path) {
    String s;
    read_file_text(path, s);
    return s;
}

bool read_binary_file(const String& path, ByteBlock& block) { return read_file_bytes(path, block); }

bool read_data_file(const String& path, ByteBlock& block) {
    WideString full = WideString::from_string(data_folder());
    full.append_path(WideString::from_string(path));
    return read_file_bytes(full, block);
}

// ---------------------------------------------------------------------------
// XML

// An upper bound of the element nesting the parser will recurse through:
// every "<" that can open an element counts one level, "</" and "/>" close
// one. Comments, CDATA sections, declarations and quoted attribute values are
// skipped the way the parser skips them; anywhere the two could disagree this
// count errs high.
static int xml_nesting_bound(const char* p, const char* end) {
    int depth = 0, deepest = 0;
    auto starts = [&](const char* at, const char* s) {
        const size_t n = std::strlen(s);
        return static_cast<size_t>(end - at) >= n && std::memcmp(at, s, n) == 0;
    };
    auto skip_past = [&](const char* at, const char* s) {
        const size_t n = std::strlen(s);
        for (; at < end; ++at)
            if (static_cast<size_t>(end - at) >= n && std::memcmp(at, s, n) == 0) return at + n;
        return end;
    };
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        if (starts(p, "<!--")) {
            p = skip_past(p + 4, "-->");
        } else if (starts(p, "<![CDATA[")) {
            p = skip_past(p + 9, "]]>");
        } else if (starts(p, "</")) {
            if (depth > 0) --depth;
            p = skip_past(p + 2, ">");
        } else if (starts(p, "<!") || starts(p, "<?")) {
            p = skip_past(p + 2, ">");
        } else {
            // An element start tag: attributes until ">" or "/>".
            if (++depth > deepest) deepest = depth;
            ++p;
            while (p < end && *p != '>') {
                if (*p == '=') {
                    ++p;
                    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
                    if (p < end && (*p == '"' || *p == '\'')) {
                        const char quote = *p++;
                        while (p < end && *p != quote) ++p;
                        if (p < end) ++p;
                    }
                    continue;
                }
                if (*p == '/' && p + 1 < end && p[1] == '>') {
                    if (depth > 0) --depth;
                    ++p;
                    break;
                }
                ++p;
            }
            if (p < end) ++p;
        }
    }
    return deepest;
}

TiXmlDocument* parse_xml_text(const String& text) {
    const char* begin = text.c_str();
    const char* end = begin + std::strlen(begin);  // the parser stops at a zero byte too
    if (xml_nesting_bound(begin, end) > MAX_XML_DEPTH) {
        log_error(String("Error reading xml: %1").arg("Elements nested too deeply."));
        return nullptr;
    }
    TiXmlDocument* doc = new TiXmlDocument();
    doc->Parse(begin);
    if (doc->Error()) {
        log_error(String("Error reading xml: %1").arg(doc->ErrorDesc() ? doc->ErrorDesc() : ""));
        delete doc;
        return nullptr;
    }
    return doc;
}

TiXmlDocument* load_xml_file(const String& path) {
    String text;
    if (!read_file_text(path, text)) return nullptr;
    return parse_xml_text(text);
}

// ---------------------------------------------------------------------------
// Text helpers

String trim_text(const char* begin, const char* end) {
    while (begin < end && static_cast<unsigned char>(*begin) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 32) --end;
    return String(begin, static_cast<int>(end - begin));
}

String trim_unquote_text(const char* begin, const char* end) {
    while (begin < end && static_cast<unsigned char>(*begin) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 32) --end;
    if (end - begin >= 2 && *begin == '"' && end[-1] == '"') {
        ++begin;
        --end;
    }
    return String(begin, static_cast<int>(end - begin));
}

Array<String> split_string(const char* begin, const char* end, const char* delimiters) {
    Array<String> out;
    const size_t ndelim = delimiters ? std::strlen(delimiters) : 0;
    const char* start = begin;
    for (const char* p = begin; p <= end; ++p) {
        if (p == end || std::memchr(delimiters, *p, ndelim)) {
            if (p > start) out.push_back(String(start, static_cast<int>(p - start)));
            start = p + 1;
        }
    }
    return out;
}

String format_integer(int64_t value, int base, bool is_signed) {
    char buf[32];
    if (base == 10 && is_signed) std::snprintf(buf, sizeof buf, "%" PRId64, value);
    else if (base == 10) std::snprintf(buf, sizeof buf, "%" PRIu64, static_cast<uint64_t>(value));
    else std::snprintf(buf, sizeof buf, "%" PRIx64, static_cast<uint64_t>(value));
    return String(buf);
}

String& append_line_end(String& s) { return s.append("\r\n", 2); }

}  // namespace me

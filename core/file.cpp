#include "core/file.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <strings.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include <tinyxml.h>

#include "core/cvar.h"
#include "core/log.h"
#include "core/paths.h"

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
//
// The parser recurses once per element level (about 220 bytes of stack each),
// and deleting a document does too; its time also grows with the square of
// the depth. So:
// - a scan that follows the parser's own rules (comments, CDATA, quoted
//   attribute values, declarations) refuses a document nested deeper than
//   MAX_XML_DEPTH before it is parsed;
// - since every level starts at a distinct "<" followed by a name
//   character, counting those bounds the depth whatever the scan says: a
//   small document is parsed right here, a larger one on a helper thread
//   whose stack fits that bound;
// - the depth of the parsed document is measured, and a document deeper than
//   MAX_XML_DEPTH is refused (and deleted on the same large stack).

namespace {

enum : int64_t {
    kXmlDirectParseBound = 2048,        // element starts parsed on the caller's stack
    kXmlStackPerLevel = 512,            // bytes of helper stack per possible level
    kXmlStackBase = 4 << 20,            // bytes of helper stack besides the levels
    kXmlMaxStack = int64_t(2) << 30,    // beyond this the document is refused
};

// The parser's test for the first character of a name.
bool is_name_start(unsigned char c) { return c >= 127 || c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

int64_t count_element_starts(const char* p, const char* end) {
    int64_t n = 0;
    for (; p + 1 < end; ++p)
        if (*p == '<' && is_name_start(static_cast<unsigned char>(p[1]))) ++n;
    return n;
}

// The deepest element nesting of the text, following the parser's rules
// closely enough for any well-formed document.
int64_t xml_nesting_estimate(const char* p, const char* end) {
    int64_t depth = 0, deepest = 0;
    auto starts = [&](const char* at, const char* s, bool ignore_case) {
        const size_t n = std::strlen(s);
        if (static_cast<size_t>(end - at) < n) return false;
        return ignore_case ? strncasecmp(at, s, n) == 0 : std::memcmp(at, s, n) == 0;
    };
    auto skip_past = [&](const char* at, const char* s) {
        const size_t n = std::strlen(s);
        for (; at < end; ++at)
            if (static_cast<size_t>(end - at) >= n && std::memcmp(at, s, n) == 0) return at + n;
        return end;
    };
    // Attributes up to the end of a tag; quoted values are skipped whole.
    // Returns the position after ">" and whether the tag ended in "/>".
    auto skip_tag = [&](const char* at, bool* empty) {
        *empty = false;
        while (at < end && *at != '>') {
            if (*at == '=') {
                ++at;
                while (at < end && (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n')) ++at;
                if (at < end && (*at == '"' || *at == '\'')) {
                    const char quote = *at++;
                    while (at < end && *at != quote) ++at;
                    if (at < end) ++at;
                }
                continue;
            }
            if (*at == '/' && at + 1 < end && at[1] == '>') *empty = true;
            ++at;
        }
        return at < end ? at + 1 : end;
    };
    // The declaration honours quotes only in its three known attributes.
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto skip_declaration = [&](const char* at) {
        while (at < end) {
            if (*at == '>') return at + 1;
            while (at < end && is_space(*at)) ++at;
            if (starts(at, "version", true) || starts(at, "encoding", true) || starts(at, "standalone", true)) {
                while (at < end && !is_space(*at) && *at != '=' && *at != '>') ++at;
                while (at < end && is_space(*at)) ++at;
                if (at == end || *at != '=') return end;  // the parser stops here
                ++at;
                while (at < end && is_space(*at)) ++at;
                if (at < end && (*at == '"' || *at == '\'')) {
                    const char quote = *at++;
                    while (at < end && *at != quote) ++at;
                    if (at < end) ++at;
                } else {
                    while (at < end && !is_space(*at) && *at != '/' && *at != '>') ++at;
                }
            } else {
                while (at < end && *at != '>' && !is_space(*at)) ++at;
            }
        }
        return end;
    };
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        bool empty = false;
        if (starts(p, "<?xml", true)) {
            p = skip_declaration(p + 5);
        } else if (starts(p, "<!--", false)) {
            p = skip_past(p + 4, "-->");
        } else if (starts(p, "<![CDATA[", false)) {
            p = skip_past(p + 9, "]]>");
        } else if (starts(p, "</", false)) {
            if (depth > 0) --depth;
            p = skip_past(p + 2, ">");
        } else if (p + 1 < end && is_name_start(static_cast<unsigned char>(p[1]))) {
            p = skip_tag(p + 1, &empty);
            if (!empty && ++depth > deepest) deepest = depth;
        } else {
            p = skip_past(p + 1, ">");  // "<!DOCTYPE ...>" and anything else unknown
        }
    }
    return deepest;
}

// The deepest element level of a document, without recursion.
int xml_depth(const TiXmlDocument* doc) {
    int depth = 0, deepest = 0;
    const TiXmlNode* n = doc->FirstChild();
    if (n) depth = 1;
    while (n) {
        if (depth > deepest) deepest = depth;
        if (n->FirstChild()) {
            n = n->FirstChild();
            ++depth;
            continue;
        }
        while (n && n != doc && !n->NextSibling()) {
            n = n->Parent();
            --depth;
        }
        if (!n || n == doc) break;
        n = n->NextSibling();
    }
    return deepest;
}

struct XmlParseJob {
    const char* text = nullptr;
    TiXmlDocument* doc = nullptr;  // the result, null on failure
    String error;                  // the description on failure
};

void run_xml_parse(XmlParseJob* job) {
    TiXmlDocument* doc = new TiXmlDocument();
    doc->Parse(job->text);
    if (doc->Error()) {
        job->error = String(doc->ErrorDesc() ? doc->ErrorDesc() : "");
        delete doc;
        return;
    }
    if (xml_depth(doc) > MAX_XML_DEPTH) {
        job->error = String("Elements nested too deeply.");
        delete doc;
        return;
    }
    job->doc = doc;
}

void* xml_parse_thread(void* job) {
    run_xml_parse(static_cast<XmlParseJob*>(job));
    return nullptr;
}

}  // namespace

TiXmlDocument* parse_xml_text(const String& text) {
    // The parser can step up to three bytes past a zero byte inside a
    // multi-byte sequence: give it zeros to land on.
    const size_t length = std::strlen(text.c_str());
    char* padded = static_cast<char*>(std::calloc(length + 8, 1));
    if (!padded) {
        log_error(String("Error reading xml: %1").arg("Out of memory."));
        return nullptr;
    }
    std::memcpy(padded, text.c_str(), length);
    XmlParseJob job;
    job.text = padded;
    const int64_t bound = count_element_starts(padded, padded + length);
    if (xml_nesting_estimate(padded, padded + length) > MAX_XML_DEPTH) {
        job.error = String("Elements nested too deeply.");
    } else if (bound <= kXmlDirectParseBound) {
        run_xml_parse(&job);
    } else {
        const int64_t stack = kXmlStackBase + bound * kXmlStackPerLevel;
        bool ran = false;
        pthread_attr_t attr;
        if (stack <= kXmlMaxStack && pthread_attr_init(&attr) == 0) {
            pthread_t thread;
            if (pthread_attr_setstacksize(&attr, static_cast<size_t>(stack)) == 0 &&
                pthread_create(&thread, &attr, xml_parse_thread, &job) == 0) {
                pthread_join(thread, nullptr);
                ran = true;
            }
            pthread_attr_destroy(&attr);
        }
        if (!ran) job.error = String("Document too large.");
    }
    std::free(padded);
    if (!job.doc) log_error(String("Error reading xml: %1").arg(job.error));
    return job.doc;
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
        if (p == end || (ndelim && std::memchr(delimiters, *p, ndelim))) {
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

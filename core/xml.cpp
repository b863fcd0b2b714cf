#include "core/xml.h"

#include <pthread.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include <tinyxml.h>

#include "core/file_read.h"
#include "core/log.h"

namespace me {

// The parser recurses once per element level (about 220 bytes of stack each),
// and deleting a document does too; its time also grows with the square of
// the depth. So:
// - a scan that follows the parser's own rules (comments, CDATA, quoted
//   attribute values, declarations) refuses a document nested deeper than
//   k_max_xml_depth before it is parsed;
// - since every level starts at a distinct "<" followed by a name
//   character, counting those bounds the depth whatever the scan says: a
//   small document is parsed right here, a larger one on a helper thread
//   whose stack fits that bound;
// - the depth of the parsed document is measured, and a document deeper than
//   k_max_xml_depth is refused (and deleted on the same large stack).

namespace {

constexpr int64_t k_xml_direct_parse_bound = 2048;     // element starts parsed on the caller's stack
constexpr int64_t k_xml_stack_per_level = 512;         // bytes of helper stack per possible level
constexpr int64_t k_xml_stack_base = 4 << 20;          // bytes of helper stack besides the levels
constexpr int64_t k_xml_max_stack = int64_t(2) << 30;  // beyond this the document is refused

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
    if (xml_depth(doc) > k_max_xml_depth) {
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
    if (xml_nesting_estimate(padded, padded + length) > k_max_xml_depth) {
        job.error = String("Elements nested too deeply.");
    } else if (bound <= k_xml_direct_parse_bound) {
        run_xml_parse(&job);
    } else {
        const int64_t stack = k_xml_stack_base + bound * k_xml_stack_per_level;
        bool ran = false;
        pthread_attr_t attr;
        if (stack <= k_xml_max_stack && pthread_attr_init(&attr) == 0) {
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

}  // namespace me

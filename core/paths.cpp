// Paths and folders.
#include "core/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cvar.h"
#include "core/file_open.h"
#include "core/log.h"

namespace me {

// Stays null unless set elsewhere; data_folder() then uses "data". Either value is normalised on
// every call.
String* g_data_root = nullptr;

// ---------------------------------------------------------------------------
// Paths

String resolve_path_prefix(const String& path) {
    const char* s = path.c_str();
    // Only the first colon splits the path. For "user:saves/a.txt", prefix is 4 and rest_length is
    // 16 - 4 - 1 = 11, which is "saves/a.txt".
    const char* colon = static_cast<const char*>(std::memchr(s, ':', path.length()));
    if (!colon) return path;
    const int prefix = static_cast<int>(colon - s);
    const char* rest = colon + 1;
    const int rest_length = path.length() - prefix - 1;
    // Any other prefix, such as "C:", and any path without a colon, reaches the final return
    // unchanged.
    if (prefix == 4 && std::memcmp(s, "root", 4) == 0) return String(rest, rest_length);
    if (prefix == 4 && std::memcmp(s, "user", 4) == 0) {
        String base = get_documents_folder();
        // Without a documents folder the home folder takes its place, so the
        // files never land in a folder literally named "user:...".
        if (base.empty()) base = get_home_folder();
        // With neither folder known, the rest is returned as a relative path.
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
    // Up to two leading slashes are protected from the trailing trim, so "/" and "//" survive
    // while "///" becomes "//". "a\b\" first becomes "a/b/", and the trim then gives length 3,
    // "a/b".
    int leading = 0;
    while (leading < n && leading < 2 && text[leading] == Char('/')) ++leading;
    while (n > leading && text[n - 1] == Char('/')) --n;
    return n;
}

String normalize_path(const String& path) {
    String out(path.c_str(), path.length());
    const int n = normalized_length(out.resize(out.length()), out.length());
    // The copy is edited in place and shortened only when trailing separators were dropped.
    if (n != out.length()) out.resize(n);
    return out;
}

String join_path(const String& a, const String& b) {
    String out(a);
    // A separator is added only between two non-empty parts that lack one. join_path("a", "b")
    // gives "a/b", while join_path("a/", "b/") gives "a/b" after normalising.
    if (!a.empty() && !b.empty()) {
        const char last = a.c_str()[a.length() - 1];
        if (last != '/' && last != '\\') out.append("/");
    }
    out.append(b);
    return normalize_path(out);
}

String data_folder() { return normalize_path(g_data_root ? *g_data_root : String("data")); }

static String save_dir_text() { return cvars::system_save_dir.get_string(); }

// The cvar text gets its "user:" or "root:" prefix resolved first, then its separators normalised.
String save_folder() { return normalize_path(resolve_path_prefix(save_dir_text())); }

WideString save_path_wide(const String& file_name) {
    WideString path = WideString::from_string(save_dir_text());
    path.append_path(WideString::from_string(file_name));
    return path.resolve_path();
}

// A null file name is treated as an empty one.
String save_path(const char* file_name) { return save_path_wide(String(file_name ? file_name : "")).to_utf8(); }

void create_parent_directories(const WideString& path) {
    const char16_t* s = path.c_str();
    for (int i = 0; i < path.length(); ++i) {
        // Each "/" after index 0 ends a folder prefix. "/a/b/c.txt" runs mkdir on "/a", then
        // "/a/b". The last part gets no mkdir because no slash follows it.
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
// Folders

String get_home_folder() {
    // An empty HOME counts as unset, so the lookup falls through to the password database.
    const char* home = std::getenv("HOME");
    if (home && *home) return String(home);
    struct passwd pw;
    struct passwd* result = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir && *result->pw_dir)
        return String(result->pw_dir);
    return String();
}

static bool is_directory(const String& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs: a double-quoted path that
// is absolute or starts with "$HOME"; backslash escapes the next character.
// Empty when the file or the line is missing or the value has another form.
static String read_xdg_documents_dir(const String& home) {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    String config;
    // A relative XDG_CONFIG_HOME is ignored in favour of home/.config.
    if (config_home && config_home[0] == '/') config = String(config_home);
    else if (!home.empty()) config = join_path(home, String(".config"));
    else return String();
    String refusal;
    FILE* f = open_file_stream(join_path(config, String("user-dirs.dirs")), FileAccess::READ, &refusal);
    if (!refusal.empty()) log_error(refusal);
    if (!f) return String();
    String result;
    char line[4096];
    int lines = 0;
    // Reading stops after 1000 lines. The loop does not break on a match, so the last valid
    // XDG_DOCUMENTS_DIR line wins.
    while (std::fgets(line, sizeof line, f) && ++lines <= 1000) {
        const char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        static const char k_key[] = "XDG_DOCUMENTS_DIR";
        if (std::strncmp(p, k_key, sizeof k_key - 1) != 0) continue;
        p += sizeof k_key - 1;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p++ != '=') continue;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p++ != '"') continue;
        String value;
        bool closed = false;
        for (; *p && *p != '\n'; ++p) {
            // A backslash copies the next character literally, so an escaped quote does not close
            // the value. A backslash at the end of the line is kept as written.
            if (*p == '\\' && p[1] && p[1] != '\n') {
                value.append(++p, 1);
            } else if (*p == '"') {
                closed = true;
                break;
            } else {
                value.append(p, 1);
            }
        }
        if (!closed) continue;
        const char* v = value.c_str();
        // "$HOME" must be followed by the end or "/", so "$HOMEX" is skipped. With home "/home/u",
        // "$HOME/Docs" becomes "/home/u/Docs".
        if (std::strncmp(v, "$HOME", 5) == 0 && (v[5] == 0 || v[5] == '/')) {
            if (home.empty()) continue;
            result = String(home).append(v + 5);
        } else if (v[0] == '/') {
            result = value;
        } else {
            continue;
        }
    }
    std::fclose(f);
    return normalize_path(result);
}

String get_documents_folder() {
    const String home = get_home_folder();
    String docs = read_xdg_documents_dir(home);
    if (docs.empty() && !home.empty()) docs = join_path(home, String("Documents"));
    if (!docs.empty()) {
        if (!is_directory(docs)) {
            // Joining "x" makes docs itself the last folder prefix, so it gets created. The second
            // is_directory check then decides success.
            create_parent_directories(join_path(docs, String("x")));
        }
        if (is_directory(docs)) return docs;
    }
    log_error("Failed to obtain My Documents directory.");
    return String();
}

}  // namespace me

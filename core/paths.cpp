// The user's folders: home and documents.
#include "core/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/log.h"

namespace me {

// ---------------------------------------------------------------------------
// Folders

String get_home_folder() {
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
    if (config_home && config_home[0] == '/') config = String(config_home);
    else if (!home.empty()) config = join_path(home, String(".config"));
    else return String();
    FILE* f = std::fopen(join_path(config, String("user-dirs.dirs")).c_str(), "rb");
    if (!f) return String();
    String result;
    char line[4096];
    int lines = 0;
    while (std::fgets(line, sizeof line, f) && ++lines <= 1000) {
        const char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        static const char kKey[] = "XDG_DOCUMENTS_DIR";
        if (std::strncmp(p, kKey, sizeof kKey - 1) != 0) continue;
        p += sizeof kKey - 1;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p++ != '=') continue;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p++ != '"') continue;
        String value;
        bool closed = false;
        for (; *p && *p != '\n'; ++p) {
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
            create_parent_directories(join_path(docs, String("x")));
        }
        if (is_directory(docs)) return docs;
    }
    log_error("Failed to obtain My Documents directory.");
    return String();
}

}  // namespace me

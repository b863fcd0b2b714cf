#include "platform/os_services.h"

#include <SDL.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/log.h"
#include "core/wide_string.h"
#include "script/binding.h"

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

// ---------------------------------------------------------------------------
// URL, clipboard

static UrlOpener& url_opener() {
    static UrlOpener opener;
    return opener;
}

void set_url_opener(UrlOpener opener) { url_opener() = std::move(opener); }

bool shell_open_url(const char* url) {
    if (!url) url = "";
    bool ok;
    if (url_opener()) ok = url_opener()(url);
    else ok = *url && SDL_OpenURL(url) == 0;
    if (!ok) log_error(String("Failed to open url %1.").arg(url));
    return ok;
}

String read_clipboard_text() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return String();
    char* text = SDL_GetClipboardText();
    if (!text) return String();
    // Through UTF-16 and back, so that what scripts get is valid UTF-8.
    String out = WideString::from_utf8(text).to_utf8();
    SDL_free(text);
    return out;
}

// ---------------------------------------------------------------------------
// Console

void open_console() {
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (g_log) g_log->console = true;
}

void wait_for_key_on_exit(int input_fd, FILE* out) {
    struct termios saved;
    if (!isatty(input_fd) || tcgetattr(input_fd, &saved) != 0) return;
    struct termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(input_fd, TCSANOW, &raw) != 0) return;
    std::fputs("Press any key...", out);
    std::fflush(out);
    tcflush(input_fd, TCIFLUSH);
    char c;
    ssize_t r;
    do {
        r = ::read(input_fd, &c, 1);
    } while (r < 0 && errno == EINTR);
    tcsetattr(input_fd, TCSANOW, &saved);
    std::fputs("\n", out);
    std::fflush(out);
}

void wait_for_key_on_exit() { wait_for_key_on_exit(STDIN_FILENO, stdout); }

// ---------------------------------------------------------------------------
// Absent device services ("System" table)

static SQInteger system_is_vibration_available(HSQUIRRELVM v) {
    sq_pushbool(v, SQFalse);
    return 1;
}

static SQInteger system_is_game_center_available(HSQUIRRELVM v) {
    sq_pushbool(v, SQFalse);
    return 1;
}

static SQInteger system_is_game_center_achievement_completed(HSQUIRRELVM v) {
    const char* id = nullptr;
    if (!read_string(v, 2, &id)) return script_error(v, "Expecting string.");
    sq_pushbool(v, SQFalse);
    return 1;
}

static SQInteger system_get_game_center_achievement_progress(HSQUIRRELVM v) {
    const char* id = nullptr;
    if (!read_string(v, 2, &id)) return script_error(v, "Expecting string.");
    sq_pushfloat(v, 0.0f);
    return 1;
}

static SQInteger system_submit_game_center_achievement_progress(HSQUIRRELVM v) {
    const char* id = nullptr;
    float progress = 0.0f;
    if (!read_string(v, 2, &id)) return script_error(v, "Expecting string.");
    if (!read_float(v, 3, &progress)) return script_error(v, "Expecting float.");
    return 0;
}

static SQInteger system_is_xinput_controller_connected(HSQUIRRELVM v) {
    int32_t pad = 0;
    if (!read_int(v, 2, &pad)) return script_error(v, "Expecting integer.");
    sq_pushbool(v, SQFalse);
    return 1;
}

// is_xbutton_down, was_xbutton_pressed, was_xbutton_released: no pad is ever
// connected.
static SQInteger system_xbutton_state(HSQUIRRELVM v) {
    int32_t pad = 0, button = 0;
    if (!read_int(v, 2, &pad) || !read_int(v, 3, &button)) return script_error(v, "Expecting integer.");
    sq_pushbool(v, SQFalse);
    return 1;
}

static const char* const kXButtonNames[] = {
    "XBUTTON_A",
    "XBUTTON_B",
    "XBUTTON_X",
    "XBUTTON_Y",
    "XBUTTON_START",
    "XBUTTON_BACK",
    "XBUTTON_LEFT_THUMB",
    "XBUTTON_RIGHT_THUMB",
    "XBUTTON_LEFT_SHOULDER",
    "XBUTTON_RIGHT_SHOULDER",
    "XBUTTON_DPAD_UP",
    "XBUTTON_DPAD_DOWN",
    "XBUTTON_DPAD_LEFT",
    "XBUTTON_DPAD_RIGHT",
    "XBUTTON_LEFT_TRIGGER",
    "XBUTTON_RIGHT_TRIGGER",
    "XBUTTON_LEFT_THUMB_UP",
    "XBUTTON_LEFT_THUMB_DOWN",
    "XBUTTON_LEFT_THUMB_LEFT",
    "XBUTTON_LEFT_THUMB_RIGHT",
    "XBUTTON_RIGHT_THUMB_UP",
    "XBUTTON_RIGHT_THUMB_DOWN",
    "XBUTTON_RIGHT_THUMB_LEFT",
    "XBUTTON_RIGHT_THUMB_RIGHT",
};

// The natives check their own arguments (count 0, no mask), so that a wrong
// type gets the engine's error text rather than the VM's.
static const NativeDef k_device_service_natives[] = {
    {"is_vibration_available", system_is_vibration_available, 0, nullptr},
    {"vibrate", native_do_nothing, 0, nullptr},
    {"is_game_center_available", system_is_game_center_available, 0, nullptr},
    {"is_game_center_achievement_completed", system_is_game_center_achievement_completed, 0, nullptr},
    {"get_game_center_achievement_progress", system_get_game_center_achievement_progress, 0, nullptr},
    {"submit_game_center_achievement_progress", system_submit_game_center_achievement_progress, 0, nullptr},
    {"show_game_center_achievements", native_do_nothing, 0, nullptr},
    {"is_xinput_controller_connected", system_is_xinput_controller_connected, 0, nullptr},
    {"is_xbutton_down", system_xbutton_state, 0, nullptr},
    {"was_xbutton_pressed", system_xbutton_state, 0, nullptr},
    {"was_xbutton_released", system_xbutton_state, 0, nullptr},
};

void register_device_service_natives() {
    register_natives(get_or_create_root_table("System"), k_device_service_natives);
    for (int i = 0; i < static_cast<int>(sizeof kXButtonNames / sizeof kXButtonNames[0]); ++i)
        set_constant(kXButtonNames[i], i);
}

}  // namespace me

// "System" rows of the operating-system services: URLs and the clipboard.
#include "platform/natives.h"
#include "platform/os_services.h"
#include "core/binding.h"

namespace me {

namespace {

// Pushes whether the URL opened; an argument that can't be read as a string gives the string
// error, and shell_open_url logs the failure itself.
SQInteger system_open_url(HSQUIRRELVM v) {
    const char* url = nullptr;
    if (!read_string(v, 2, &url)) return script_error(v, k_expecting_string);
    return push_bool(v, shell_open_url(url));
}

// Pushes an empty string when the clipboard holds no text or video is not running; 1 tells
// Squirrel one value was returned.
SQInteger system_get_clipboard_text(HSQUIRRELVM v) {
    push_string(v, read_clipboard_text());
    return 1;
}

const NativeDef k_os_services_system_rows[] = {
    {"open_url", system_open_url, 0, nullptr},
    {"get_clipboard_text", system_get_clipboard_text, 0, nullptr},
};

}  // namespace

void register_os_services_system_rows(const ScriptObject& system) { register_natives(system, k_os_services_system_rows); }

}  // namespace me

// "System" rows of the logger: message, warning, error, format and
// fatal_error join the text forms of their arguments.
#include "core/log.h"
#include "core/natives.h"
#include "core/binding.h"

namespace me {

namespace {

// Each row joins the arguments from stack index 2 on, past the receiver at index 1, into one text.
// A failed join returns SQ_ERROR without logging anything.
SQInteger system_message(HSQUIRRELVM v) {
    String text;
    if (!join_arguments(v, 2, &text)) return SQ_ERROR;
    log_plain(text);
    return 0;
}

SQInteger system_warning(HSQUIRRELVM v) {
    String text;
    if (!join_arguments(v, 2, &text)) return SQ_ERROR;
    log_warning(text);
    return 0;
}

SQInteger system_error(HSQUIRRELVM v) {
    String text;
    if (!join_arguments(v, 2, &text)) return SQ_ERROR;
    log_error(text);
    return 0;
}

// This is the only row that returns a value: the joined text is pushed, and 1 tells the VM there
// is a result.
SQInteger system_format(HSQUIRRELVM v) {
    String text;
    if (!join_arguments(v, 2, &text)) return SQ_ERROR;
    push_string(v, text);
    return 1;
}

SQInteger system_fatal_error(HSQUIRRELVM v) {
    String text;
    if (!join_arguments(v, 2, &text)) return SQ_ERROR;
    // fatal_error is noreturn, so no return statement follows.
    fatal_error(text.c_str());
}

// A count of 0 leaves Squirrel's argument count unchecked, so every row takes any number of
// arguments of any type.
const NativeDef k_log_system_rows[] = {
    {"message", system_message, 0, nullptr},
    {"warning", system_warning, 0, nullptr},
    {"error", system_error, 0, nullptr},
    {"format", system_format, 0, nullptr},
    {"fatal_error", system_fatal_error, 0, nullptr},
};

}  // namespace

void register_log_system_rows(const ScriptObject& system) { register_natives(system, k_log_system_rows); }

}  // namespace me

// What the state-buffer writer, the readers, the value format and the dump
// share beyond the manager's interface (the format itself is described in
// state/state_value.h). For the state module's own sources.
#pragma once
#include <squirrel.h>

#include <cstdint>

#include "core/log.h"
#include "core/string.h"

namespace me {

// A script's misuse of the world state ends the process through the fatal
// path; data that does not fit is only a warning.
[[noreturn]] inline void state_misuse(const String& text) { fatal_error(text.c_str()); }

// The name a script value's type prints under in the writer's messages.
const char* script_type_name(SQObjectType type);

}  // namespace me

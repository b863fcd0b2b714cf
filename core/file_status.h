// Why a file that exists cannot be read, for messages the user must see.
#pragma once
#include <cstdint>

#include "core/string.h"

namespace me {

// "" when nothing exists at `path` (UTF-8) or it is a regular file of at most
// `limit` bytes that can be opened for reading; otherwise one sentence naming
// the file and the reason: a folder, larger than the limit, or the system's
// error text.
String unreadable_file_reason(const String& path, int64_t limit);

}  // namespace me

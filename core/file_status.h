// Why a file that exists cannot be read, for messages the user must see.
#pragma once
#include <cstdint>

#include "core/string.h"

namespace me {

// "" when nothing exists at `path` (UTF-8) or it is a regular file of at most
// `limit` bytes that can be opened for reading; otherwise one sentence naming
// the file and the reason: a folder or anything else that is not a regular
// file (a named pipe, a device, a socket), larger than the limit, or the
// system's error text. Nothing at the path is opened in a way that can wait.
String unreadable_file_reason(const String& path, int64_t limit);

}  // namespace me

// Small operating-system services: opening a URL, clipboard text and the
// console's wait at exit.
#pragma once
#include <cstdio>
#include <functional>

#include "core/string.h"

namespace me {

// Opens a URL with the desktop's handler. Logs "Failed to open url %1." and
// returns false on failure.
bool shell_open_url(const char* url);
// Tests replace the opener (returns true on success); empty restores SDL's.
using UrlOpener = std::function<bool(const char* url)>;
void set_url_opener(UrlOpener opener);

// The clipboard's text as UTF-8; empty when it holds no text or the video
// subsystem is not running.
String read_clipboard_text();

// "Press any key..." on a terminal, then waits for one key in raw mode and
// restores the terminal. Returns at once, printing nothing, when standard
// input is not a terminal; returns at end of input.
void wait_for_key_on_exit();
// The same on a given input descriptor and output stream (tests).
void wait_for_key_on_exit(int input_fd, FILE* out);

}  // namespace me

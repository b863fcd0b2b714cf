// Small operating-system services: the documents folder, opening a URL,
// clipboard text, the console and its wait at exit, and the script natives
// of device services this platform does not have (vibration, game centre,
// gamepads), which always report absence.
#pragma once
#include <cstdio>
#include <functional>

#include "core/string.h"

namespace me {

// The user's documents folder as UTF-8, created when missing: the XDG
// documents folder (from user-dirs.dirs), else $HOME/Documents. When it can
// be neither found nor created, logs "Failed to obtain My Documents
// directory." and returns the empty string.
String get_documents_folder();
// The user's home folder ($HOME, else the password database); empty when
// neither has one.
String get_home_folder();

// Opens a URL with the desktop's handler. Logs "Failed to open url %1." and
// returns false on failure.
bool shell_open_url(const char* url);
// Tests replace the opener (returns true on success); empty restores SDL's.
using UrlOpener = std::function<bool(const char* url)>;
void set_url_opener(UrlOpener opener);

// The clipboard's text as UTF-8; empty when it holds no text or the video
// subsystem is not running.
String read_clipboard_text();

// Makes the log also go to standard output, unbuffered.
void open_console();
// "Press any key..." on a terminal, then waits for one key in raw mode and
// restores the terminal. Returns at once, printing nothing, when standard
// input is not a terminal; returns at end of input.
void wait_for_key_on_exit();
// The same on a given input descriptor and output stream (tests).
void wait_for_key_on_exit(int input_fd, FILE* out);

// The "System" natives of the absent device services, the gamepad natives
// and the XBUTTON_* constants.
void register_device_service_natives();

}  // namespace me

// The levelled logger ("game_log.txt" and the console) and the fatal exit.
#pragma once
#include <squirrel.h>

#include <cstdio>
#include <functional>

#include "core/string.h"

namespace me {

enum LogLevel { LOG_PLAIN = 0, LOG_ERROR = 1, LOG_WARNING = 2 };

// The log-file holder: one stream, null until open_log() succeeds.
class Log {
public:
    Log();
    ~Log();
    // Opens "game_log.txt" in the save folder (a new file at each start).
    // When it can't be opened, says so on standard error and sends the
    // lines there for the rest of the run (unless they go to standard
    // output already).
    void open_log();
    // Opens the given path as the log stream (tests, tools).
    bool open_path(const char* path);
    void close();
    void write_log(int level, const char* text);
    FILE* stream() const { return stream_; }
    // Whether lines also go to standard output. On by default when stdout is
    // a terminal; `system::console` turns it on as well.
    bool console = true;

private:
    // Writes one line, and the call stack when it goes with it; flushed at once.
    static bool write_line(FILE* out, const char* prefix, const char* text, const String* stack);
    // Says on standard error that the file could not be opened or written
    // ("Can't <failed> log file ..."), and sends the lines there from then on.
    void log_to_stderr(const char* failed, int error);
    // The first failed write (a full disk): says so on standard error once,
    // closes the file and sends the lines there from then on, as when the
    // file can't be opened.
    void give_up_file();
    FILE* stream_ = nullptr;
    String path_;
    bool to_stderr_ = false;
};

extern Log* g_log;

void log_plain(const char* text);
void log_plain(const String& text);
void log_warning(const char* text);
void log_warning(const String& text);
void log_error(const char* text);
void log_error(const String& text);
// While one lives, nothing is logged (a resource that failed before is
// tried again without writing its lines again). Scopes nest.
class LogMute {
public:
    LogMute();
    ~LogMute();
    LogMute(const LogMute&) = delete;
    LogMute& operator=(const LogMute&) = delete;
};
// The VM's print and error function: formats into 1024 bytes, one plain line.
void vm_print(HSQUIRRELVM v, const SQChar* fmt, ...);

// Makes the log also go to standard output, unbuffered.
void open_console();

// Shows a message box captioned `caption`: the text goes to stderr, then to
// the window system's box when the platform has installed one (it does not
// without a display, or when TESSAVEL_HEADLESS is set). A sink replaces both.
using MessageBoxSink = std::function<void(const char* caption, const char* text)>;
void set_message_box_sink(MessageBoxSink sink);  // empty = default behaviour
void show_message_box(const char* caption, const char* text);

// Called by fatal_exit before the message box: tears the window down.
extern void (*g_fatal_teardown)();
// Called by fatal_exit on re-entry and by exit handlers: restores the timer period.
extern void (*g_restore_timer_period)();
// The running VM's call stack for error lines (`system::dump_script_callstack_on_any_error`);
// installed by the script host while a VM is open.
extern String (*g_script_call_stack)();
// The window system's message box; installed by the platform.
extern void (*g_message_box_display)(const char* caption, const char* text);

// Logs nothing itself: shows `text` ("No error info." when null) in an
// "Error" box, writes `after` (when given) as one more line to standard
// error, and exits with code 1; a second call while the first runs aborts.
[[noreturn]] void fatal_exit(const char* text, const char* after = nullptr);
// Writes `text` as an error line, then fatal_exit(text).
[[noreturn]] void fatal_error(const char* text);
// Shows `text` in an "Error" box and aborts (script failures in callbacks).
[[noreturn]] void abort_with_message(const char* text);

}  // namespace me

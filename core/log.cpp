/*
 * Holds the one log stream and routes each line to the file, to standard output when the console
 * is on, or to standard error once the file has failed to open or write. The free log_plain,
 * log_warning and log_error functions go through g_log and drop everything while it is null or a
 * LogMute lives. Hook pointers installed elsewhere (teardown, timer restore, call stack,
 * message-box display) are called only when non-null. fatal_exit guards against its own re-entry
 * with a flag.
 */
#include "core/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/cvar.h"
#include "core/paths.h"

namespace me {

Log* g_log = nullptr;
void (*g_fatal_teardown)() = nullptr;
void (*g_restore_timer_period)() = nullptr;
String (*g_script_call_stack)() = nullptr;
void (*g_message_box_display)(const char* caption, const char* text) = nullptr;

// A function-local static, so the sink exists on first use whatever order globals are built in.
static MessageBoxSink& message_box_sink() {
    static MessageBoxSink sink;
    return sink;
}

Log::Log() { console = isatty(STDOUT_FILENO) != 0; }

Log::~Log() { close(); }

void Log::open_log() {
    if (!stream_) {
        const String path = save_path("game_log.txt");
        create_parent_directories(path);
        path_ = path;
        stream_ = std::fopen(path.c_str(), "w");
        // Errors that are only logged (a refused save, a failed load) must
        // not vanish with the file: they go to standard error.
        if (!stream_) log_to_stderr("open", errno);
    }
    // This runs even when the file was already open, so a later call still honours the cvar.
    if (cvars::system_console.get_bool()) open_console();
}

// Any earlier stream is closed first. On failure the path is still recorded and the stream stays
// null, and to_stderr_ is not set, so lines then go only to standard output if the console is on.
bool Log::open_path(const char* path) {
    close();
    stream_ = std::fopen(path, "w");
    path_ = String(path);
    return stream_ != nullptr;
}

void Log::close() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
}

bool Log::write_line(FILE* out, const char* prefix, const char* text, const String* stack) {
    bool ok = std::fprintf(out, "%s%s\n", prefix, text) >= 0;
    if (stack) ok = std::fprintf(out, "%s\n", stack->c_str()) >= 0 && ok;
    // The flush is tried even after a failed print, and its result joins the others, so a single
    // false reports whichever step failed.
    return std::fflush(out) == 0 && ok;
}

void Log::log_to_stderr(const char* failed, int error) {
    std::fprintf(stderr, "Can't %s log file '%s': %s. Logging to standard error.\n", failed, path_.c_str(),
                 std::strerror(error));
    std::fflush(stderr);
    to_stderr_ = true;
}

void Log::give_up_file() {
    // errno is saved before fclose, which may change it, so the message names the write failure.
    const int error = errno;
    // The stream's buffer can't be written either: it goes with the handle.
    std::fclose(stream_);
    stream_ = nullptr;
    log_to_stderr("write", error);
}

static int g_log_mutes = 0;

LogMute::LogMute() { ++g_log_mutes; }
LogMute::~LogMute() { --g_log_mutes; }

void Log::write_log(int level, const char* text) {
    // Muted lines and null text are dropped before any work, the call-stack fetch included.
    if (!text || g_log_mutes > 0) return;
    const char* prefix = level == LOG_ERROR ? "error: " : level == LOG_WARNING ? "warning: " : "";
    const bool with_stack =
        level == LOG_ERROR && g_script_call_stack && cvars::system_dump_script_callstack_on_any_error.get_bool();
    // The stack is fetched once and shared by every destination the line goes to.
    const String stack = with_stack ? g_script_call_stack() : String();
    const String* stack_line = with_stack ? &stack : nullptr;
    // A line the file refused goes on with the rest, to standard error.
    if (stream_ && !write_line(stream_, prefix, text, stack_line)) give_up_file();
    // When the console is on and the file has also failed, standard output wins and standard error
    // gets nothing.
    if (console) write_line(stdout, prefix, text, stack_line);
    else if (to_stderr_) write_line(stderr, prefix, text, stack_line);
}

void log_plain(const char* text) { if (g_log && text) g_log->write_log(LOG_PLAIN, text); }
void log_plain(const String& text) { log_plain(text.c_str()); }
void log_warning(const char* text) { if (g_log && text) g_log->write_log(LOG_WARNING, text); }
void log_warning(const String& text) { log_warning(text.c_str()); }
void log_error(const char* text) { if (g_log && text) g_log->write_log(LOG_ERROR, text); }
void log_error(const String& text) { log_error(text.c_str()); }

// One plain line of at most 1023 characters (longer output is cut).
void vm_print(HSQUIRRELVM, const SQChar* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log_plain(buf);
}

void open_console() {
    std::fflush(stdout);
    // The flush first pushes out anything already buffered, so earlier output keeps its order
    // before buffering is switched off.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (g_log) g_log->console = true;
}

void set_message_box_sink(MessageBoxSink sink) { message_box_sink() = std::move(sink); }

void show_message_box(const char* caption, const char* text) {
    // An installed sink takes the whole message: nothing goes to stderr or to the platform box.
    if (message_box_sink()) {
        message_box_sink()(caption, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    if (g_message_box_display) g_message_box_display(caption, text);
}

static bool g_fatal_exit_running = false;

void fatal_exit(const char* text, const char* after) {
    // A fatal call made from teardown or from the message box lands here again; it only restores
    // the timer period and aborts instead of exiting.
    if (g_fatal_exit_running) {
        if (g_restore_timer_period) g_restore_timer_period();
        std::abort();
    }
    // Set before teardown, so any fatal call made during it takes the abort path.
    g_fatal_exit_running = true;
    if (g_fatal_teardown) g_fatal_teardown();
    show_message_box("Error", text ? text : "No error info.");
    if (after) {
        std::fprintf(stderr, "%s\n", after);
        std::fflush(stderr);
    }
    std::exit(1);
}

void fatal_error(const char* text) {
    // Logged first, so the text reaches the log file before teardown and the box.
    log_error(text);
    fatal_exit(text);
}

void abort_with_message(const char* text) {
    show_message_box("Error", text ? text : "No error info.");
    std::abort();
}

}  // namespace me

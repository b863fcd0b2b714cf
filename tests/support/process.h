// Runs the engine executable in a subprocess (its own working directory and
// HOME), for the paths that end the process.
#pragma once
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace me::test {

class Process {
public:
    // Starts `binary` with `args` in `cwd` with HOME = cwd and
    // TESSAVEL_HEADLESS=1 plus `env`.
    Process(const std::string& binary, const std::string& cwd, const std::map<std::string, std::string>& env = {},
            const std::vector<std::string>& args = {});
    ~Process();
    // Waits up to `seconds`; kills the process when it takes longer (unless
    // told to leave it running). True when it ended by itself.
    bool wait(double seconds, bool kill_on_timeout = true);
    void signal(int sig);
    pid_t pid() const { return pid_; }
    bool exited() const { return done_; }
    // Exit code, or -1 when ended by a signal.
    int exit_code() const { return exit_code_; }
    int term_signal() const { return term_signal_; }
    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    bool done_ = false;
    int exit_code_ = -1;
    int term_signal_ = 0;
    std::string out_path_, err_path_;
};

// The engine executable under test (from TESSAVEL_BINARY), or "" when unknown.
std::string engine_binary();
// The source tree (TESSAVEL_SOURCE_DIR, else the one this build came from).
std::string source_dir();
// Polls a file until it contains `text` (or the time runs out).
bool wait_for_file_text(const std::string& path, const std::string& text, double seconds);
// Polls `done` until it holds (true) or the time runs out (false).
bool wait_until(const std::function<bool()>& done, double seconds);
std::string read_file(const std::string& path);
bool display_available();
// What a shell command prints on standard output, without its trailing line breaks.
std::string command_output(const std::string& command);
// Whether a shell command exits 0.
bool run_ok(const std::string& command);

}  // namespace me::test

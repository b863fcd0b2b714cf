/*
 * Starts a child process with standard output and error sent to files, so a test can wait for it
 * with a deadline, signal it and read its output. The destructor kills and reaps a child that is
 * still running, then deletes both files. Free functions find the engine and source tree from
 * environment variables, with build-time defaults. Others poll files or conditions and run shell
 * commands.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>



namespace me::test {

Process::Process(const std::string& binary, const std::string& cwd, const std::map<std::string, std::string>& env,
                 const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs a null-terminated argv, and argv[0] is the binary path.
    argv.push_back(nullptr);
    char tmpl[] = "/tmp/tessavel-proc-XXXXXX";
    // mkstemp only reserves a unique name. That file is deleted, and the name becomes the prefix
    // of the ".out" and ".err" files.
    const int fd = mkstemp(tmpl);
    close(fd);
    out_path_ = std::string(tmpl) + ".out";
    err_path_ = std::string(tmpl) + ".err";
    unlink(tmpl);
    pid_ = fork();
    if (pid_ == 0) {
        // The files are opened in the child, so the parent holds no descriptors. Standard input
        // reads /dev/null.
        const int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // An unusable working directory exits with 127, the same status as a failed exec.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        setenv("HOME", cwd.c_str(), 1);
        setenv("TESSAVEL_HEADLESS", "1", 1);
        // XDG_CONFIG_HOME is removed before `env` is applied, so `env` can set it again or
        // override HOME and TESSAVEL_HEADLESS.
        unsetenv("XDG_CONFIG_HOME");
        for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
}

Process::~Process() {
    // Unless wait has already reaped the child, it is killed and reaped here so no zombie remains.
    if (pid_ > 0 && !done_) {
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
    unlink(out_path_.c_str());
    unlink(err_path_.c_str());
}

bool Process::wait(double seconds, bool kill_on_timeout) {
    if (done_) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (true) {
        // WNOHANG polls every 10 ms instead of blocking past the deadline.
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) break;
        if (std::chrono::steady_clock::now() > deadline) {
            // The child keeps running, and a later wait call can still reap it.
            if (!kill_on_timeout) return false;
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            done_ = true;
            // The status is not decoded here, so exit_code_ stays -1.
            term_signal_ = SIGKILL;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done_ = true;
    // A normal exit sets the code; a signal death leaves it at -1.
    if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) term_signal_ = WTERMSIG(status);
    return true;
}

void Process::signal(int sig) {
    // Does nothing once wait has reaped the child.
    if (pid_ > 0 && !done_) kill(pid_, sig);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // A missing or unreadable file yields an empty string.
    ss << in.rdbuf();
    return ss.str();
}

// The file is read at call time, so a running process shows its output so far.
std::string Process::out() const { return read_file(out_path_); }
std::string Process::err() const { return read_file(err_path_); }

std::string engine_binary() {
    const char* b = std::getenv("TESSAVEL_BINARY");
    // An empty value counts as unset and falls through to the build-time path, or to "".
    if (b && *b) return b;
#ifdef TESSAVEL_BINARY_PATH
    return TESSAVEL_BINARY_PATH;
#else
    return "";
#endif
}

std::string source_dir() {
    const char* d = std::getenv("TESSAVEL_SOURCE_DIR");
    if (d && *d) return d;
#ifdef TESSAVEL_SOURCE_PATH
    return TESSAVEL_SOURCE_PATH;
#else
    return "";
#endif
}

bool wait_for_file_text(const std::string& path, const std::string& text, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The whole file is reread every 20 ms. There is no final check after the deadline.
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_file(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool wait_until(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // `done` is checked before the deadline, so a condition that already holds returns true even
    // with 0 seconds.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool display_available() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the command to finish after its output reaches EOF.
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// std::system returns the shell's wait status, which is 0 only when the command exits 0.
bool run_ok(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace me::test

// A named pipe (a FIFO) in place of a file the engine reads or writes used to
// stop it for ever: opening one waits for a process at its other end. Every
// path that reads or writes outside files goes through the file layer, which
// refuses it at once with a line naming it and leaves it where it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/cvar.h"
#include "core/file_status.h"
#include "core/log.h"
#include "core/paths.h"
#include "net/network_log.h"
#include "platform/sound_system.h"
#include "state/replay.h"
#include "support/script_fixture.h"

namespace me {
namespace {

using Clock = std::chrono::steady_clock;

// Once `after` has passed, opens the other ends of the named pipe at `path`
// again and again (and drains what is written), so that code that waits on
// it goes on: the test then fails on the time taken instead of hanging.
class PipeWatchdog {
public:
    PipeWatchdog(const std::string& path, std::chrono::milliseconds after)
        : path_(path), deadline_(Clock::now() + after), thread_([this] { run(); }) {}
    ~PipeWatchdog() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        while (!stop_ && Clock::now() < deadline_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (!stop_) {
            const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
            const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);  // a reader that waited reads the end
            if (reader >= 0) {
                char buffer[4096];
                const auto until = Clock::now() + std::chrono::milliseconds(50);
                while (Clock::now() < until) {
                    if (::read(reader, buffer, sizeof buffer) <= 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                ::close(reader);
            }
        }
    }

    std::string path_;
    Clock::time_point deadline_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class NamedPipeTest : public test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // A writer whose reader went away gets an error, not a signal.
        old_pipe_handler_ = ::signal(SIGPIPE, SIG_IGN);
        g_sound = &sound_;
        ASSERT_TRUE(sound_.init_offline());
        g_cvars->set_text("system::save_dir", "root:save");
    }
    void TearDown() override {
        sound_.shutdown();
        g_sound = nullptr;
        ::signal(SIGPIPE, old_pipe_handler_);
        ScriptFixture::TearDown();
    }

    // Makes a named pipe at `name` (its folders too).
    void make_pipe(const std::string& name) {
        dir().write(name + ".tmp", "");
        ASSERT_EQ(::unlink(dir().file(name + ".tmp").c_str()), 0);
        ASSERT_EQ(::mkfifo(dir().file(name).c_str(), 0600), 0) << name;
    }
    bool is_pipe(const std::string& name) const {
        struct stat st;
        return ::lstat(dir().file(name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }

    // Runs `action` with a named pipe at `name`: it must return within a
    // second, say `line` (in the log, or on standard error when
    // `on_stderr`), and leave the pipe in place.
    void check(const std::string& name, const std::function<void()>& action, const std::string& line,
               bool on_stderr = false) {
        SCOPED_TRACE(name);
        make_pipe(name);
        mark_log();
        if (on_stderr) testing::internal::CaptureStderr();
        const Clock::time_point start = Clock::now();
        {
            PipeWatchdog watchdog(dir().file(name), std::chrono::seconds(3));
            action();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::string said = on_stderr ? testing::internal::GetCapturedStderr() : new_log();
        EXPECT_LT(seconds, 1.0) << "waited on the pipe";
        EXPECT_NE(said.find(line), std::string::npos) << said;
        EXPECT_TRUE(is_pipe(name)) << "the pipe is left in place";
        ::unlink(dir().file(name).c_str());
    }

    SoundSystem sound_;
    void (*old_pipe_handler_)(int) = nullptr;
};

TEST_F(NamedPipeTest, ReadersRefuseItWithALineNamingIt) {
    ok("g_texture_defs.pic <- { file = \"pictures/pipe.png\", mipmaps = false };"
       "g_sound_defs.fx <- { files = [\"sounds/pipe.wav\"] };"
       "g_sound_defs.music <- { streaming = true, files = [\"music/pipe.ogg\"] };");
    const struct {
        const char* name;
        std::function<void()> action;
        const char* line;
        bool on_stderr;
    } cases[] = {
        {"boot.config", [] { EXPECT_FALSE(g_cvars->load_boot_config()); },
         "error: 'boot.config' is a named pipe, not a file.\nerror: Can't open file 'boot.config' for reading.\n"},
        {"boot.config",
         [] {
             EXPECT_EQ(test::str(unreadable_file_reason(String("boot.config"), 1000)),
                       "'boot.config' is a named pipe, not a file.");
         },
         ""},
        // The log is not open yet when it is read: the reason goes to stderr,
        // and the settings are not saved over it.
        {"save/game_config.txt",
         [] {
             EXPECT_FALSE(g_cvars->load_game_config());
             EXPECT_TRUE(g_cvars->game_config_kept);
         },
         "'save/game_config.txt' is a named pipe, not a file. Settings will not be saved to it.\n", true},
        {"scripts/constants.nut",
         [this] {
             EXPECT_EQ(run_error("System.run_script(\"scripts/constants.nut\")"),
                       "Can't load 'scripts/constants.nut' file.");
         },
         "error: 'scripts/constants.nut' is a named pipe, not a file.\n"},
        {"data/pictures/pipe.png", [this] { ok("System.cache_resource(\"texture\", \"pic\")"); },
         "error: 'data/pictures/pipe.png' is a named pipe, not a file.\n"},
        {"data/sounds/pipe.wav", [this] { ok("System.cache_resource(\"sound\", \"fx\")"); },
         "error: 'data/sounds/pipe.wav' is a named pipe, not a file.\n"},
        {"data/music/pipe.ogg", [this] { ok("local c = SoundChannel(); c.set_sound(\"music\"); c.play()"); },
         "error: 'data/music/pipe.ogg' is a named pipe, not a file.\n"},
        {"data/notes.txt", [this] { EXPECT_FALSE(run_bool("return File().open(\"notes.txt\", \"r\")")); },
         "error: 'data/notes.txt' is a named pipe, not a file.\nerror: Can't open file 'data/notes.txt' for "
         "reading.\nerror: Can't read file 'data/notes.txt'.\n"},
        {"save/notes.txt", [this] { EXPECT_FALSE(run_bool("return File().open(\"notes.txt\", \"r\", \"save\")")); },
         "error: 'save/notes.txt' is a named pipe, not a file.\n"},
        {"save/match.replay", [] { EXPECT_FALSE(Replay().load(String("match.replay"))); },
         "error: 'save/match.replay' is a named pipe, not a file.\n"},
        // The documents folder is looked up in the desktop's settings.
        {".config/user-dirs.dirs",
         [this] { EXPECT_EQ(test::str(get_documents_folder()), dir().path() + "/Documents"); },
         "/.config/user-dirs.dirs' is a named pipe, not a file.\n"},
    };
    for (const auto& c : cases) check(c.name, c.action, c.line, c.on_stderr);
}

TEST_F(NamedPipeTest, WritersRefuseItWhenNothingReadsIt) {
    const struct {
        const char* name;
        std::function<void()> action;
        const char* line;
    } cases[] = {
        {"save/out.txt",
         [this] { EXPECT_FALSE(run_bool("return File().open(\"out.txt\", \"w\", \"save\")")); },
         "error: 'save/out.txt' is a named pipe that nothing reads.\nerror: Can't open file 'save/out.txt' for "
         "writing.\n"},
        {"save/game_config.txt",
         [] {
             g_cvars->game_config_read = true;
             g_cvars->save_game_config();
         },
         "error: 'save/game_config.txt' is a named pipe that nothing reads.\n"},
        {"save/network_log_all.txt", [] { NetworkLog().open_files(1, String("save")); },
         "error: 'save/network_log_all.txt' is a named pipe that nothing reads.\n"},
    };
    for (const auto& c : cases) check(c.name, c.action, c.line);
}

// The log file is written all through the run: in its place, a named pipe
// that nothing reads sends the lines to standard error.
TEST_F(NamedPipeTest, TheLogFileIsRefusedWhenNothingReadsIt) {
    make_pipe("save/game_log.txt");
    testing::internal::CaptureStderr();
    const Clock::time_point start = Clock::now();
    {
        PipeWatchdog watchdog(dir().file("save/game_log.txt"), std::chrono::seconds(3));
        g_log->close();
        g_log->open_log();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    log_plain("after the refusal");
    const std::string err = testing::internal::GetCapturedStderr();
    g_log->open_path(dir().file("test_log.txt").c_str());
    mark_log();
    EXPECT_LT(seconds, 1.0) << "waited on the pipe";
    EXPECT_NE(err.find("'save/game_log.txt' is a named pipe that nothing reads. Logging to standard error.\n"
                       "after the refusal\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(is_pipe("save/game_log.txt"));
}

// A pipe that is read takes what is written, in place.
TEST_F(NamedPipeTest, APipeThatIsReadIsWrittenInPlace) {
    make_pipe("save/out.txt");
    const std::string path = dir().file("save/out.txt");
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ok("local f = File(); f.open(\"out.txt\", \"w\", \"save\"); f.write_line(\"through\"); f.close()");
    char buffer[64] = {};
    const ssize_t got = ::read(reader, buffer, sizeof buffer - 1);
    ::close(reader);
    EXPECT_EQ(std::string(buffer, got > 0 ? size_t(got) : 0), "through\r\n");
    EXPECT_TRUE(is_pipe("save/out.txt"));
    EXPECT_EQ(new_log(), "");
}

}  // namespace
}  // namespace me

// Engine singletons and a running VM with the whole script API, for tests
// that run Squirrel snippets in-process. The working directory and HOME are
// a fresh temporary folder for the fixture's lifetime.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/script_object.h"
#include "core/string.h"
#include "core/binding.h"
#include "support/temp_dir.h"

namespace me::test {

// An engine string as a standard one, zero bytes included.
inline std::string str(const String& s) { return std::string(s.c_str(), s.length()); }

struct RunResult {
    bool ok = false;
    ScriptObject value;
    std::string error;  // the VM's error text when !ok
};

class ScriptEnv {
public:
    // register_api = false opens a bare VM (no standard libraries, no natives).
    explicit ScriptEnv(bool register_api = true);
    ~ScriptEnv();
    ScriptEnv(const ScriptEnv&) = delete;
    ScriptEnv& operator=(const ScriptEnv&) = delete;

    // Compiles and runs `source` with the root table as `this`.
    RunResult run(const std::string& source, const char* chunk_name = "test");
    int64_t run_int(const std::string& source);
    double run_float(const std::string& source);
    std::string run_string(const std::string& source);
    bool run_bool(const std::string& source);
    // Runs a snippet that must fail; returns the error text.
    std::string run_error(const std::string& source);

    // Everything logged so far ("game_log.txt" lines of this run).
    std::string log_text() const;
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::unique_ptr<ScopedChdir> chdir_;
    std::unique_ptr<ScopedEnv> home_;
    std::unique_ptr<ScopedEnv> xdg_;
    std::string log_path_;
};

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<ScriptEnv>();
        mark_log();
    }
    void TearDown() override { env_.reset(); }

    // Whether the log holds `text` anywhere.
    bool log_has(const std::string& text) const { return log_text().find(text) != std::string::npos; }
    // What was logged since SetUp or the last mark_log().
    std::string new_log() const { return log_text().substr(log_start_); }
    void mark_log() { log_start_ = log_text().size(); }
    // Runs a snippet that must succeed.
    void ok(const std::string& source) {
        const RunResult r = run(source);
        EXPECT_TRUE(r.ok) << r.error << "\n in: " << source;
    }

    RunResult run(const std::string& s) { return env_->run(s); }
    int64_t run_int(const std::string& s) { return env_->run_int(s); }
    double run_float(const std::string& s) { return env_->run_float(s); }
    std::string run_string(const std::string& s) { return env_->run_string(s); }
    bool run_bool(const std::string& s) { return env_->run_bool(s); }
    std::string run_error(const std::string& s) { return env_->run_error(s); }
    std::string log_text() const { return env_->log_text(); }
    const TempDir& dir() const { return env_->dir(); }
    // The engine object behind the root-table variable `name`; null when it
    // holds no T.
    template <typename T>
    T* native(const char* name) {
        root_table().get_named_slot(name).push(g_vm);
        T* object = get_instance<T>(g_vm, -1);
        sq_pop(g_vm, 1);
        return object;
    }
    ScriptEnv& env() { return *env_; }

    std::unique_ptr<ScriptEnv> env_;
    size_t log_start_ = 0;
};

}  // namespace me::test

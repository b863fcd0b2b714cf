/*
 * Sets up an in-process scripting engine inside a fresh temporary folder and runs Squirrel source
 * on its VM. The constructor redirects the working directory, HOME and XDG_CONFIG_HOME before the
 * services start, and sends the log to test_log.txt in that folder. run compiles a snippet and
 * calls it. The run_* wrappers add gtest expectations about success and result type.
 */
#include "support/script_fixture.h"

#include <fstream>
#include <sstream>

#include "app/dispatcher.h"
#include "app/engine.h"
#include "app/natives.h"
#include "app/services.h"
#include "core/app_state.h"
#include "core/cvar.h"
#include "core/paths.h"
#include "core/log.h"
#include "core/name.h"
#include "core/resource.h"
#include "script/script_host.h"

namespace me::test {

ScriptEnv::ScriptEnv(bool register_api) {
    // These redirections come before create_services so the engine starts inside the temporary
    // folder.
    chdir_ = std::make_unique<ScopedChdir>(dir_.path());
    home_ = std::make_unique<ScopedEnv>("HOME", dir_.path().c_str());
    xdg_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir_.path() + "/.config").c_str());
    log_path_ = dir_.file("test_log.txt");
    create_services(ServiceSet::SCRIPTING);
    g_log->console = false;
    g_log->open_path(log_path_.c_str());
    start_scripting(register_api);
    // Only done when start_scripting produced a VM.
    if (g_vm) g_names->publish();
}

// After the services go, the members are destroyed in reverse order. XDG_CONFIG_HOME and HOME are
// restored, then the working directory, and only then is the folder removed.
ScriptEnv::~ScriptEnv() { destroy_services(); }

RunResult ScriptEnv::run(const std::string& source, const char* chunk_name) {
    RunResult r;
    HSQUIRRELVM v = g_vm;
    // The top is recorded so every path can pop what it pushed.
    const SQInteger top = sq_gettop(v);
    // On failure the compiler's error is fetched with sq_getlasterror. A non-string error gives
    // "compile error".
    if (SQ_FAILED(sq_compilebuffer(v, source.c_str(), static_cast<SQInteger>(source.size()), chunk_name, SQTrue))) {
        sq_getlasterror(v);
        const SQChar* s = nullptr;
        r.error = SQ_SUCCEEDED(sq_getstring(v, -1, &s)) ? s : "compile error";
        sq_settop(v, top);
        return r;
    }
    sq_pushroottable(v);
    // The root table is the single argument, used as `this`. The return value is pushed, and
    // errors are raised.
    if (SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue))) {
        r.ok = true;
        // The value is read before sq_settop pops it.
        r.value = ScriptObject::from_stack(v, -1);
    } else {
        sq_getlasterror(v);
        const SQChar* s = nullptr;
        // A thrown non-string, such as `throw 5`, gets fixed text.
        if (SQ_SUCCEEDED(sq_getstring(v, -1, &s))) r.error = s;
        else r.error = "(non-string error)";
    }
    sq_settop(v, top);
    return r;
}

int64_t ScriptEnv::run_int(const std::string& source) {
    RunResult r = run(source);
    // EXPECT does not stop the test, so a value is returned even after a failure.
    EXPECT_TRUE(r.ok) << r.error << "\n in: " << source;
    EXPECT_EQ(r.value.type(), OT_INTEGER) << source;
    return r.value.to_int();
}

double ScriptEnv::run_float(const std::string& source) {
    RunResult r = run(source);
    EXPECT_TRUE(r.ok) << r.error << "\n in: " << source;
    EXPECT_TRUE(r.value.is_number()) << source;
    return r.value.to_float();
}

std::string ScriptEnv::run_string(const std::string& source) {
    RunResult r = run(source);
    EXPECT_TRUE(r.ok) << r.error << "\n in: " << source;
    EXPECT_TRUE(r.value.is_string()) << source;
    // The explicit length keeps embedded zero bytes.
    return std::string(r.value.c_str(), r.value.string_length());
}

bool ScriptEnv::run_bool(const std::string& source) {
    RunResult r = run(source);
    EXPECT_TRUE(r.ok) << r.error << "\n in: " << source;
    EXPECT_EQ(r.value.type(), OT_BOOL) << source;
    return r.value.to_bool();
}

std::string ScriptEnv::run_error(const std::string& source) {
    RunResult r = run(source);
    EXPECT_FALSE(r.ok) << "expected an error from: " << source;
    // If the snippet succeeded, error is still "".
    return r.error;
}

std::string ScriptEnv::log_text() const {
    // Flushing first makes recently logged lines visible in the file.
    if (g_log && g_log->stream()) std::fflush(g_log->stream());
    std::ifstream in(log_path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace me::test

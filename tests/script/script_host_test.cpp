/*
 * Exercises the script host through the test fixture. The tests compile buffers, call closures and
 * named slots with a this object and arguments, and read the error text and call stack. They also
 * check that an engine object maps to a single script instance. Each test judges the result by the
 * log text, the host's compile_line and error text, or a destructor counter.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/object.h"
#include "core/binding.h"
#include "script/script_host.h"
#include "support/script_fixture.h"

using me::g_script_host;
using me::ScriptObject;
using me::String;

class ScriptHostTest : public me::test::ScriptFixture {};

TEST_F(ScriptHostTest, CompileErrorsNameSourceLineAndColumn) {
    ScriptObject closure = g_script_host->compile_buffer(String("local a = 1;\nlocal b = ;\n"));
    EXPECT_TRUE(closure.is_null());
    const std::string log = log_text();
    EXPECT_NE(log.find("warning: Compile error in 'boot.nut', line 2, column"), std::string::npos) << log;
    EXPECT_NE(log.find("error: Error compiling script from source 'boot.nut': Compile error in 'boot.nut', line 2"),
              std::string::npos)
        << log;
    EXPECT_EQ(g_script_host->compile_line, 2);
}

TEST_F(ScriptHostTest, RuntimeErrorTextNamesEachErrorsOwnLocation) {
    ScriptObject c1 = g_script_host->compile_buffer(String("function first() {\n  throw \"one\";\n}\nfirst();"), "a.nut");
    EXPECT_FALSE(g_script_host->call_script_closure(nullptr, nullptr, c1));
    EXPECT_EQ(std::string(g_script_host->get_script_error_text().c_str()), "one\nWhile running a.nut:2:first().");

    ScriptObject c2 = g_script_host->compile_buffer(String("\n\nfunction second() {\n  local x = null; x.y = 1;\n}\nsecond();"), "b.nut");
    EXPECT_FALSE(g_script_host->call_script_closure(nullptr, nullptr, c2));
    const std::string text = g_script_host->get_script_error_text().c_str();
    EXPECT_NE(text.find("While running b.nut:4:second()."), std::string::npos) << text;
    EXPECT_NE(log_text().find("error: one\nWhile running a.nut:2:first()."), std::string::npos);
    EXPECT_NE(log_text().find("AN ERROR HAS OCCURED [one]"), std::string::npos);
}

TEST_F(ScriptHostTest, CallsPassThisArgumentsAndResults) {
    run("::obj <- { offset = 10, function add(a, b) { return offset + a + b; } }");
    ScriptObject obj = me::root_table().get_named_slot("obj");
    ScriptObject fn = obj.get_named_slot("add");
    ScriptObject result;
    ScriptObject a = me::make_script_int(1), b = me::make_script_int(2);
    // Passing &obj as this lets add read offset from the table: 10 + 1 + 2 = 13.
    ASSERT_TRUE(g_script_host->call_script_closure(&result, &obj, fn, &a, &b)) << log_text();
    EXPECT_EQ(result.to_int(), 13);
}

TEST_F(ScriptHostTest, TryCallOfAMissingSlotCallsNothing) {
    run("::obj <- { called = false, function hit(x) { called = x; } }");
    ScriptObject obj = me::root_table().get_named_slot("obj");
    // A missing slot returns false without raising anything, while an existing slot is called with
    // the given argument.
    EXPECT_FALSE(g_script_host->try_call_script_function(&obj, "missing"));
    ScriptObject arg = me::make_script_int(5);
    EXPECT_TRUE(g_script_host->try_call_script_function(&obj, "hit", &arg));
    EXPECT_EQ(run_int("return ::obj.called"), 5);
}

TEST_F(ScriptHostTest, FailingCallbackShowsTheErrorAndAborts) {
    run("::obj <- { function boom() { throw \"kaboom\"; } }");
    ScriptObject obj = me::root_table().get_named_slot("obj");
    // A failing callback ends the process, so EXPECT_DEATH runs it in a child; the regex escapes
    // the parentheses and dot of the location, whose source is 'test'.
    EXPECT_DEATH(g_script_host->try_call_script_function(&obj, "boom"), "Error: kaboom\nWhile running test:1:boom\\(\\)\\.");
}

TEST_F(ScriptHostTest, CallStackText) {
    run("function deep() { ::stack <- 1; }");
    const std::string stack = String(me::ScriptHost::get_script_call_stack(me::g_vm)).c_str();
    EXPECT_EQ(stack.rfind("CALLSTACK", 0), 0u);
}

namespace {
class Probe : public me::EngineObject {
    ME_DECLARE_CLASS()
public:
    explicit Probe(int* deaths) : deaths_(deaths) {}
    // Counts destructions through the caller's counter so the tests can see exactly when the
    // native object dies.
    ~Probe() override { ++*deaths_; }
    int* deaths_;
};
ME_DEFINE_CLASS(Probe, "Probe", "Probe", &me::EngineObject::class_record);
}  // namespace

TEST_F(ScriptHostTest, EngineObjectsKeepOneScriptInstance) {
    int deaths = 0;
    // The parent class record must have a script class before Probe, whose record names it as
    // parent, is registered.
    if (me::EngineObject::class_record.script_class.is_null())
        me::register_engine_class(me::EngineObject::class_record, 0);
    me::register_engine_class(Probe::class_record, 0);
    me::Ref<Probe> probe(new Probe(&deaths));
    ScriptObject a = me::to_script_object(probe.get());
    ScriptObject b = me::to_script_object(probe.get());
    EXPECT_TRUE(a.is_instance());
    EXPECT_EQ(a, b) << "the same instance every time";
    a.release();
    b.release();
    sq_collectgarbage(me::g_vm);
    EXPECT_EQ(deaths, 0) << "the native reference keeps the instance";
    // The script takes the instance, the engine lets go: the script keeps it alive.
    me::set_slot(me::root_table(), "held", me::to_script_object(probe.get()));
    // After reset the root table slot is the only owner; clearing it from script destroys the
    // Probe once.
    probe.reset();
    EXPECT_EQ(deaths, 0);
    run("::held = null");
    EXPECT_EQ(deaths, 1);
}

TEST_F(ScriptHostTest, UnreferencedObjectWithoutInstanceDiesAtOnce) {
    int deaths = 0;
    { me::Ref<Probe> p(new Probe(&deaths)); }
    // No script instance was ever made, so dropping the last Ref runs the destructor at once.
    EXPECT_EQ(deaths, 1);
}

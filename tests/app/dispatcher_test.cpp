/*
 * Tests the global dispatcher, which passes engine callbacks on to a script game object. Each test
 * first installs a game table with use_game or a boot script, and then calls dispatcher methods.
 * It checks what they return, what the game appended to its own log array, the fixture's log text,
 * or a process death with a given message. The script_object left by use_game is what every later
 * dispatcher call in the same test acts on, so a test that loops over cases installs a new game
 * for each case.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "core/binding.h"
#include "net/event_handler.h"
#include "support/scoped_global.h"
#include "support/script_fixture.h"

using me::g_dispatcher;

class DispatcherTest : public me::test::ScriptFixture {
protected:
    // The source is a Squirrel expression bound to the root slot `game` with `<-`. Reading the
    // slot back makes script_object the same table the scripts see, so `::game.log` in run_string
    // holds what the callbacks appended.
    void use_game(const char* source) {
        run(std::string("::game <- ") + source);
        g_dispatcher->script_object = me::root_table().get_named_slot("game");
    }
};

TEST_F(DispatcherTest, WithoutAGameObjectEveryCallbackIsANoOp) {
    g_dispatcher->preinit();
    g_dispatcher->update();
    g_dispatcher->render(false);
    g_dispatcher->send_key_event(97, true);
    g_dispatcher->handle_message(3);
    // With no game at all, handle_connect gives 1, the same value
    // MissingHandleConnectWarnsAndAccepts gets from a game without that method.
    EXPECT_EQ(g_dispatcher->handle_connect(4), 1);
}

TEST_F(DispatcherTest, HandleConnectResults) {
    struct Case {
        const char* body;
        // int64_t holds the full result: node 7 doubled is 14, 2.7 becomes 2, true and null give
        // 0, and 0x100000005 comes back whole rather than as 5.
        int64_t expected;
    } cases[] = {
        {"{ function handle_connect(node) { return node * 2; } }", 14},
        {"{ function handle_connect(node) { return 2.7; } }", 2},
        {"{ function handle_connect(node) { return true; } }", 0},
        {"{ function handle_connect(node) { return null; } }", 0},
        // Kept at full width: the connection manager refuses what does not
        // fit the 16-bit answer instead of truncating it.
        {"{ function handle_connect(node) { return 0x100000005; } }", 0x100000005},
    };
    for (const Case& c : cases) {
        use_game(c.body);
        // Streaming the body names the failing case, since all cases share one test.
        EXPECT_EQ(g_dispatcher->handle_connect(7), c.expected) << c.body;
    }
}

TEST_F(DispatcherTest, MissingHandleConnectWarnsAndAccepts) {
    use_game("{}");
    EXPECT_EQ(g_dispatcher->handle_connect(9), 1);
    EXPECT_NE(log_text().find("warning: Failed to call script function handle_connect, rejecting connection from node 9\n"),
              std::string::npos);
}

// The game has no key_up and no handle_connect_failure, so the key release and the failure call
// must leave no trace in the log.
TEST_F(DispatcherTest, OnlyTheMethodsTheGameHasAreCalled) {
    use_game(R"({ log = [],
        function key_down(code) { log.append("down " + code); }
        function handle_message(node) { log.append("message " + node); }
        function handle_disconnect(node) { log.append("gone " + node); } })");
    g_dispatcher->send_key_event(97, true);
    g_dispatcher->send_key_event(97, false);
    g_dispatcher->handle_message(2);
    g_dispatcher->handle_disconnect(5);
    g_dispatcher->handle_connect_failure();
    // The script joins the log entries, putting ";" after each, so three calls give exactly three
    // entries in call order.
    EXPECT_EQ(run_string("local s = \"\"; foreach (l in ::game.log) s += l + \";\"; return s;"),
              "down 97;message 2;gone 5;");
}

// constants.nut creates ::order and main.nut appends to it, so "constants,main" proves constants
// ran first. The table main.nut returns becomes script_object.
TEST_F(DispatcherTest, BootScriptRunsConstantsThenMain) {
    dir().write("scripts/constants.nut", "::order <- [\"constants\"];\n");
    dir().write("scripts/main.nut", "::order.append(\"main\"); return { name = \"game\" };\n");
    g_dispatcher->run_boot_script();
    ASSERT_TRUE(g_dispatcher->script_object.is_table());
    EXPECT_STREQ(g_dispatcher->script_object.get_named_slot("name").c_str(), "game");
    EXPECT_EQ(run_string("return ::order[0] + \",\" + ::order[1]"), "constants,main");
}

TEST_F(DispatcherTest, MainReturningNullLeavesNoGameObject) {
    dir().write("scripts/constants.nut", "");
    dir().write("scripts/main.nut", "return null;\n");
    g_dispatcher->run_boot_script();
    EXPECT_TRUE(g_dispatcher->script_object.is_null());
    // update on a null game object must return without a failure.
    g_dispatcher->update();
}

TEST_F(DispatcherTest, FailingBootScriptAborts) {
    dir().write("scripts/constants.nut", "");
    dir().write("scripts/main.nut", "throw \"no game today\";\n");
    // EXPECT_DEATH runs the boot in a child process, and the thrown string must appear after
    // "Error: ".
    EXPECT_DEATH(g_dispatcher->run_boot_script(), "Error: no game today");
}

// A callback that can't be called must say which one and why, not repeat
// some older error the VM still holds.
TEST_F(DispatcherTest, UncallableCallbacksAreNamed) {
    // call is a plain function pointer, so each case's lambda captures nothing and reaches the
    // dispatcher through the global.
    struct Case {
        const char* game;
        void (*call)();
        const char* message;
    } cases[] = {
        {"{ init = 5 }", [] { g_dispatcher->init(); }, "Can't call 'init': it is integer, not a function."},
        {"{ render = \"draw\" }", [] { g_dispatcher->render(false); }, "Can't call 'render': it is string, not a function."},
        {"{ function update() {} }", [] { g_dispatcher->update(); },
         "wrong number of parameters in the call of 'update' with 1 argument(s)"},
        {"{ function key_down(a, b) {} }", [] { g_dispatcher->send_key_event(97, true); },
         "wrong number of parameters in the call of 'key_down' with 1 argument(s)"},
        {"{ function application_will_terminate(x) {} }", [] { g_dispatcher->application_will_terminate(); },
         "wrong number of parameters in the call of 'application_will_terminate' with 0 argument(s)"},
    };
    // An old, unrelated error left in the VM.
    run("try { ::System.no_such_thing(); } catch (e) {}");
    for (const Case& c : cases) {
        use_game(c.game);
        // Worked cases: update() takes no parameter but is called with the step, giving "with 1
        // argument(s)". application_will_terminate(x) is called with none, giving "with 0
        // argument(s)".
        EXPECT_DEATH(c.call(), ::testing::HasSubstr(c.message)) << c.game;
    }
}

// A callback the engine calls rightly, which itself calls a function with
// the wrong count, gets the VM's own text and the line inside the callback,
// not the engine's call named as the culprit.
TEST_F(DispatcherTest, AWrongCountInsideACallbackIsTheCallbacksOwn) {
    const char* games[] = {
        "{ function f(a) { return a; }, function update(step) {\n f(1, 2); } }",
        "{ function update(step) {\n local g = function(a, b) {}; g(1); } }",
    };
    for (const char* game : games) {
        use_game(game);
        EXPECT_DEATH(g_dispatcher->update(),
                     ::testing::AllOf(::testing::HasSubstr("Error: wrong number of parameters\n"),
                                      ::testing::HasSubstr(":2:update()")))
            << game;
    }
}

TEST_F(DispatcherTest, TheDefaultNetworkHandlerReachesTheGameObject) {
    use_game(R"({ log = [],
        function handle_connect(node) { log.append("connect " + node); return node + 1; }
        function handle_connect_failure() { log.append("failure"); }
        function handle_disconnect(node) { log.append("gone " + node); }
        function handle_message(node) { log.append("message " + node); } })");
    // The handler, built with nullptr, still reaches the game: handle_connect(4) returns the
    // script's 4 + 1.
    me::DefaultEventHandler handler(nullptr);
    EXPECT_EQ(handler.handle_connect(4), 5);
    handler.handle_connect_failure();
    handler.handle_disconnect(6);
    handler.handle_message(2);
    {
        // Without the application's events a connection is refused and the
        // rest goes nowhere.
        me::test::ScopedGlobal<me::NetworkEvents> none(me::g_network_events, nullptr);
        EXPECT_EQ(handler.handle_connect(8), 1);
        handler.handle_message(9);
    }
    // "connect 8" and "message 9" are absent, which shows that the calls made without network
    // events never reached the game.
    EXPECT_EQ(run_string("local s = \"\"; foreach (l in ::game.log) s += l + \";\"; return s;"),
              "connect 4;failure;gone 6;message 2;");
}

// The "Network" table driven by Squirrel snippets: the host side is the
// natives' manager with the script as its handler, the joiner a C++ peer.
#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "net/event_handler.h"
#include "net_fixture.h"

namespace me {
namespace {

using test::Bytes;

// Each test drives the script's global Network table against the fixture's host manager, with a
// C++ joiner peer on the other end. Node numbers in the expected strings are as the host sees
// them.
class NetworkNativesTest : public test::NetFixture {
protected:
    // The natives act on the global g_connections, so the fixture's host must be that global
    // before any script runs.
    void SetUp() override {
        test::NetFixture::SetUp();
        ASSERT_EQ(g_connections, host.get());
    }
    void TearDown() override {
        // The game object is dropped before the base fixture tears down, so the dispatcher holds
        // no script value from this test afterwards.
        g_dispatcher->script_object = ScriptObject();
        test::NetFixture::TearDown();
    }
    // Installs a game object whose network callbacks append to ::events.
    void install_game(const std::string& connect_body = "return 0;") {
        ok("::events <- [];");
        test::RunResult r = run(R"(return {
            function handle_connect(node) {
                ::events.append("connect " + node + " version " + Network.get_connection_version(node) +
                                " outgoing " + Network.is_outgoing_connection(node));
                )" + connect_body + R"(
            }
            function handle_connect_failure() { ::events.append("failure"); }
            function handle_disconnect(node) { ::events.append("disconnect " + node); }
            function handle_message(node) {
                local s = "message " + node + " kind " + Network.get_read_kind(node) + " id " +
                          Network.get_read_id(node) + " code " + Network.get_read_code(node);
                if (Network.get_read_type(node) == Network.type_from_string("ECHO")) {
                    local a = Network.read_uint8(node), b = Network.read_uint16(node);
                    local c = Network.read_int32(node), d = Network.read_varint(node);
                    local e = Network.read_string(node);
                    s += " " + a + " " + b + " " + c + " " + d + " " + e + " rest " + Network.get_read_remaining(node);
                    Network.create_response_message(node, 5);
                    Network.write_uint8(node, a); Network.write_uint16(node, b); Network.write_int32(node, c);
                    Network.write_varint(node, d); Network.write_string(node, e);
                    Network.send_message(node);
                }
                ::events.append(s);
            }
        })");
        ASSERT_TRUE(r.ok) << r.error;
        g_dispatcher->script_object = r.value;
    }
    // Every event is followed by a "|", so two events give "a|b|" and none gives an empty string.
    std::string events() { return run_string("local s = \"\"; foreach (e in ::events) s += e + \"|\"; return s;"); }
};

TEST_F(NetworkNativesTest, TheTableHoldsEveryRowInItsGroups) {
    const char* names[] = {
        "init_default_handler", "shutdown_default_handler", "connect", "listen", "stop_listening",
        "set_latency_simulation", "get_connection_version", "is_outgoing_connection", "type_from_string",
        "get_read_kind", "get_read_type", "get_read_id", "get_read_code", "get_read_remaining", "read_uint8",
        "read_uint16", "read_int32", "read_varint", "read_string", "create_request_message",
        "create_response_message", "create_oneshot_message", "get_write_remaining", "write_uint8", "write_uint16",
        "write_int32", "write_varint", "write_string", "send_message", "register_state_class", "creating_map",
        "map_created", "destroying_map", "map_destroyed", "save_state", "is_state", "get_state_crc", "delete_state",
        "delete_all_states", "load_world_object", "rollback", "send_state", "tick_pregame", "tick_postgame", "log",
        "log_discard_all_frames", "log_discard_frames", "log_ack_frames", "replay_create", "replay_add_save",
        "replay_create_element", "replay_write_uint8", "replay_write_uint16", "replay_write_uint32",
        "replay_write_fixed", "replay_write_string", "replay_finish_element", "replay_should_save", "replay_save",
        "replay_load", "replay_tag", "replay_version", "replay_element_count", "replay_open_element",
        "replay_read_element_tag", "replay_copy_to_save_slot", "replay_read_uint8", "replay_read_uint16",
        "replay_read_uint32", "replay_read_fixed", "replay_read_string", "replay_close_element",
    };
    // Each listed name must be a key of Network. The count check below then proves the table has
    // no rows beyond the list.
    for (const char* n : names) EXPECT_TRUE(run_bool(std::string("return \"") + n + "\" in Network")) << n;
    EXPECT_EQ(run_int("local n = 0; foreach (k, v in Network) ++n; return n;"),
              static_cast<int64_t>(sizeof names / sizeof names[0]));
    // Real rows: refusals are false results, not script errors.
    EXPECT_FALSE(run_bool("return Network.send_state(1, 0)"));
    EXPECT_FALSE(run_bool("return Network.replay_load(\"x\")"));
}

// Each argument is type-checked by position. A missing trailing argument, as in the two-argument
// connect, is reported the same way as a wrong type.
TEST_F(NetworkNativesTest, ArgumentErrors) {
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"Network.connect(1, 2, 3)", "Expecting string."},
        {"Network.connect(\"127.0.0.1\", \"80\", 3)", "Expecting integer."},
        {"Network.connect(\"127.0.0.1\", 80)", "Expecting integer."},
        {"Network.listen(null)", "Expecting integer."},
        {"Network.set_latency_simulation(1)", "Expecting integer."},
        {"Network.type_from_string(5)", "Expecting string."},
        {"Network.get_read_kind(\"1\")", "Expecting integer."},
        {"Network.read_string()", "Expecting integer."},
        {"Network.write_uint8(1)", "Expecting integer."},
        {"Network.write_string(1, 2)", "Expecting string."},
        {"Network.create_response_message(1, \"5\")", "Expecting integer."},
        {"Network.send_message([])", "Expecting integer."},
    };
    for (const Case& c : cases) EXPECT_EQ(run_error(std::string("return ") + c.call), c.error) << c.call;
}

TEST_F(NetworkNativesTest, TypeCodesAndFailureResultsWithoutAConnection) {
    // The three expected codes pin the exact packing, for a four-character name and for shorter
    // ones.
    EXPECT_EQ(run_int("return Network.type_from_string(\"HELO\")"), 0x4F4C4548);
    EXPECT_EQ(run_int("return Network.type_from_string(\"AB\")"), 0x20204241);
    EXPECT_EQ(run_int("return Network.type_from_string(\"\")"), 0x20202020);
    struct Case {
        const char* call;
        const char* result;
    } cases[] = {
        {"get_read_kind(3)", "-1"},   {"get_read_type(3)", "0"},     {"get_read_id(3)", "-1"},
        {"get_read_code(3)", "-1"},   {"get_read_remaining(3)", "-1"}, {"read_uint8(3)", "-1"},
        {"read_uint16(3)", "-1"},     {"read_int32(3)", "-1"},       {"read_varint(3)", "-1"},
        {"read_string(3)", ""},       {"get_write_remaining(3)", "-1"}, {"write_uint8(3, 1)", "false"},
        {"send_message(3)", "false"}, {"create_request_message(3, 1)", "-1"},
        {"get_connection_version(3)", "-1"}, {"is_outgoing_connection(3)", "false"},
        {"stop_listening()", "true"},
    };
    for (const Case& c : cases) {
        mark_log();
        // The leading "" turns any result, including booleans, into text so that one string
        // comparison covers every case.
        EXPECT_EQ(run_string(std::string("return \"\" + Network.") + c.call), c.result) << c.call;
    }
    mark_log();
    run_string("return \"\" + Network.read_string(3)");
    // A read on an unknown node also logs a warning naming that node.
    EXPECT_NE(new_log().find("Script tried to access incoming message on connection to node 3 but there is no such "
                             "connection"),
              std::string::npos);
    // A float port is truncated toward zero.
    mark_log();
    EXPECT_FALSE(run_bool("return Network.connect(\"256.1.1.1\", 1234.9, 1)"));
    EXPECT_NE(new_log().find("Connect to host at 256.1.1.1:1234 failed"), std::string::npos) << new_log();
}

TEST_F(NetworkNativesTest, ScriptCallbacksInOrderAndAnEchoOfEveryValueType) {
    install_game();
    // The second init_default_handler must not replace the first, which the check on handler()
    // after the join confirms.
    ok("Network.init_default_handler(); Network.init_default_handler();");
    ConnectionEventHandler* first = host->handler();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(run_bool("return Network.listen(0)"));
    // A second listen while already listening is refused.
    EXPECT_FALSE(run_bool("return Network.listen(0)"));
    auto& jh = test::attach(joiner.get());
    // The joiner announces version 9, which get_connection_version reports in the connect event.
    // is_outgoing_connection is false because the host accepted the connection.
    ASSERT_TRUE(join(9));
    ASSERT_TRUE(established());
    EXPECT_EQ(host->handler(), first);

    // The returned request id, 2, is the id the script later reads from get_read_id.
    ASSERT_EQ(joiner->create_request(2, pack_type_code("ECHO")), 2);
    NetworkMessage* m = joiner->outgoing_message(2);
    m->write_u8(200);
    m->write_u16(65000);
    m->write_u32(static_cast<uint32_t>(-5));
    // The script's read_varint yields -1 here, so it undoes the rotation applied on this side.
    m->write_varint(rotate_for_varint(static_cast<uint32_t>(-1)));
    m->write_varint(6);
    m->write_bytes("h\xC3\xA9llo", 6);
    ASSERT_TRUE(joiner->send_message(2));
    ASSERT_TRUE(joiner->create_oneshot(2, pack_type_code("PING")));
    ASSERT_TRUE(joiner->send_message(2));
    // The joiner's second event is the host's ECHO response. The request shows up as kind 1 with
    // its id, and the oneshot as kind 0 with id -1.
    ASSERT_TRUE(test::pump_until({host.get(), joiner.get()}, [&] { return jh.events.size() == 2; }));
    EXPECT_EQ(events(),
              "connect 1 version 9 outgoing false|message 1 kind 1 id 2 code -1 200 65000 -5 -1 h\xC3\xA9llo rest 0|"
              "message 1 kind 0 id -1 code -1|");
    EXPECT_EQ(jh.events[1], "message 2 kind 2 type ECHO size 19");
    // The payload holds the values the script read, written back in read order. Its 19 bytes match
    // the size in the joiner's event.
    EXPECT_EQ(jh.payloads[0], (Bytes{200, 0xFD, 0xE8, 0xFF, 0xFF, 0xFF, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 6, 'h',
                                     0xC3, 0xA9, 'l', 'l', 'o'}));

    joiner->shutdown();
    ASSERT_TRUE(test::pump_until({host.get()}, [&] { return host->connections().empty(); }));
    // The text after the second-to-last "|" is the last event alone, so this checks that the
    // disconnect came last.
    EXPECT_EQ(events().substr(events().rfind('|', events().size() - 2) + 1), "disconnect 1|");
    ok("Network.shutdown_default_handler()");
    // shutdown_default_handler clears the handler that the natives installed.
    EXPECT_EQ(host->handler(), nullptr);
}

TEST_F(NetworkNativesTest, WriteRangesAndComposingRules) {
    install_game();
    ok("Network.init_default_handler()");
    ASSERT_TRUE(run_bool("return Network.listen(0)"));
    test::attach(joiner.get());
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    ASSERT_TRUE(run_bool("return Network.create_oneshot_message(1, Network.type_from_string(\"DATA\"))"));
    // A new DATA oneshot leaves 1018 bytes for writing.
    EXPECT_EQ(run_int("return Network.get_write_remaining(1)"), 1018);
    struct Case {
        const char* call;
        bool result;
        const char* warning;
    } cases[] = {
        {"write_uint8(1, 256)", false, "Script tried to write value 256 on connection to node 1 as byte, value out of range"},
        {"write_uint8(1, -1)", false, "Script tried to write value -1 on connection to node 1 as byte, value out of range"},
        {"write_uint16(1, 65536)", false, "Script tried to write value 65536 on connection to node 1 as short"},
        {"write_uint8(1, 255)", true, nullptr},
        {"write_int32(1, 0x1FFFFFFFF)", true, nullptr},
        {"create_oneshot_message(1, 5)", false, "there is already another message being written to that node"},
        {"create_response_message(1, 0)", false, "there is already another message being written to that node"},
        {"create_oneshot_message(1, 0x100000000)", false, "type out of range"},
    };
    for (const Case& c : cases) {
        mark_log();
        EXPECT_EQ(run_bool(std::string("return Network.") + c.call), c.result) << c.call;
        if (c.warning) {
            EXPECT_NE(new_log().find(c.warning), std::string::npos) << c.call << "\n" << new_log();
        }
    }
    // Worked count: 1018 minus 1 for the byte and 4 for the int32 gives 1013. Refused writes and
    // refused creates therefore use no space.
    EXPECT_EQ(run_int("return Network.get_write_remaining(1)"), 1013);
    EXPECT_TRUE(run_bool("return Network.write_string(1, \"x\")"));
    EXPECT_TRUE(run_bool("return Network.send_message(1)"));
}

// 65536, -65536 and 2^32 each arrive at the joiner as error 1, while 7 passes as 7. The joiner
// sees only a connect failure in every case.
TEST_F(NetworkNativesTest, ScriptAnswersOutsideSixteenBitsRefuseTheNode) {
    struct Case {
        const char* answer;
        const char* code;
    } cases[] = {{"return 65536;", "1"}, {"return -65536;", "1"}, {"return 4294967296;", "1"}, {"return 7;", "7"}};
    for (const Case& c : cases) {
        install_game(c.answer);
        ok("Network.init_default_handler()");
        // Stopping first lets each pass listen again on a fresh port with the same host.
        ASSERT_TRUE(run_bool("Network.stop_listening(); return Network.listen(0)"));
        auto& jh = test::attach(joiner.get());
        mark_log();
        ASSERT_TRUE(join());
        ASSERT_TRUE(test::pump_until({host.get(), joiner.get()}, [&] { return !jh.events.empty(); }));
        EXPECT_EQ(jh.events, (std::vector<std::string>{"failure"})) << c.answer;
        EXPECT_NE(new_log().find(std::string("Host node returned error response ") + c.code), std::string::npos)
            << c.answer;
        // The joiner's handler is destroyed and pumped away so the next pass can attach a new one.
        joiner->destroy_handler();
        pump();
        // The refused node was never announced as a disconnect.
        EXPECT_EQ(events().find("disconnect"), std::string::npos);
    }
}

TEST_F(NetworkNativesTest, StoppingTheHandlerInsideItsCallbackIsSafe) {
    // The connect callback stops the handler, starts it again and stops it once more, all from
    // inside its own call.
    install_game("Network.shutdown_default_handler(); Network.init_default_handler(); Network.shutdown_default_handler(); return 0;");
    ok("Network.init_default_handler()");
    ASSERT_TRUE(run_bool("return Network.listen(0)"));
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    EXPECT_EQ(host->handler(), nullptr);
    // The event is logged once, and the handler stays off after the callback returns. The joiner's
    // default join announces version 3.
    EXPECT_EQ(events(), "connect 1 version 3 outgoing false|");
}

}  // namespace
}  // namespace me

// Save slots sent between nodes as STAT chunks: the frames on the wire, a
// transfer between two connection managers over loopback, and every chunk
// the receiver refuses. Both managers share the one world-state manager, so
// the tests switch its phase between the sending and the receiving side.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "net/connection_manager.h"
#include "net/net_fixture.h"
#include "state/state_transfer.h"
#include "state/world_state.h"
#include "state_fixture.h"

namespace me::test {
namespace {

// Fills `n` bytes from a fixed formula of the index and `seed`, so each test gets repeatable
// content and different seeds give different bytes to compare against.
std::string content_of(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 3)) & 0xFF);
    return s;
}

// `content` followed by its CRC-32, big-endian: a finished state buffer.
std::string with_crc(const std::string& content) {
    // zlib's crc32 started from 0 is the same checksum `Network.get_state_crc` is compared against
    // in the damaged-transfer test, so the four appended bytes are what a finished slot ends with.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    std::string out = content;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(crc >> shift & 0xFF);
    return out;
}

// Builds one STAT frame: a 12-byte header of offset, chunk length and total, each big-endian, then
// the chunk bytes. The arguments are written as given, so tests can send lengths and totals that
// do not match `bytes`.
Bytes stat_frame(uint32_t offset, uint32_t length, uint32_t total, const std::string& bytes) {
    Bytes p;
    put32(p, offset);
    put32(p, length);
    put32(p, total);
    p.insert(p.end(), bytes.begin(), bytes.end());
    return raw_frame(k_type_stat, 0, p);
}

// Reads four bytes at `at` as a big-endian unsigned value; the caller must make sure `at + 3` is
// inside `b`.
uint32_t be32(const Bytes& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

class StateTransferTest : public TwoManagersFixture<StateFixture> {
protected:
    // Gives both managers turns until the log written since the last `mark_log` contains `text`;
    // returns false if `pump_until` gives up first.
    bool pump_until_log(const std::string& text) {
        return pump_until({host.get(), joiner.get()}, [&] { return new_log().find(text) != std::string::npos; });
    }
    // A raw peer identified to the host as `node`.
    std::unique_ptr<RawPeer> raw_node(uint32_t node) {
        // Listens on an ephemeral port only once, so several raw peers in one test reach the same
        // host.
        if (!host->is_listening()) {
            EXPECT_TRUE(host->listen(0));
        }
        auto peer = std::make_unique<RawPeer>(host->listen_port());
        EXPECT_TRUE(peer->send_bytes(helo_request(node, 1, 3)));
        EXPECT_TRUE(pump_until({host.get()}, [&] { return host->find(node) != nullptr; }));
        Bytes answer;
        // Drains the host's answer to the hello before returning, so a later `take()` on this peer
        // sees only the frames the test is waiting for.
        pump_until({host.get()}, [&] {
            Bytes more = peer->take();
            answer.insert(answer.end(), more.begin(), more.end());
            return answer.size() >= 14;
        });
        return peer;
    }
    // The host takes state chunks, and frees slot 0 when its sender goes.
    void host_receives() {
        // The hook below frees slot 0 when its sender's connection goes; tests that leave it out
        // check chunk handling alone.
        host->set_state_receiver(receive_initial_state);
        host->set_connection_gone(abandon_initial_state);
    }
    // Closes a raw peer and waits until the host has let go of it.
    void close_peer(RawPeer& peer, uint32_t node) {
        peer.close();
        // Waits until the host has let go of the node, so the gone-connection hook has run before
        // the caller checks slot 0.
        ASSERT_TRUE(pump_until({host.get()}, [&] { return host->find(node) == nullptr; }));
    }
    static void store_slot(int slot, const std::string& content) { store_with_crc(slot, content); }
    static void set_phase(int32_t phase) { WorldStateProbe::set_state(phase); }
    static std::string received() { return slot_bytes(0); }
};

// Frames a raw receiver sees for states of several sizes: every full chunk
// makes a frame of exactly 1024 bytes, and the header counts big-endian.
TEST_F(StateTransferTest, ChunksFillFramesOf1024Bytes) {
    // Each frame is 18 bytes of headers plus at most 1006 state bytes. For example, a total of
    // 1007 gives 1006 + 18 = 1024, then 1 + 18 = 19; 2500 gives 1006, 1006 and 488 + 18 = 506; and
    // 8 gives 26.
    struct Case {
        size_t total;
        std::vector<size_t> frames;
    } cases[] = {{8, {26}}, {1006, {1024}}, {1007, {1024, 19}}, {2500, {1024, 1024, 506}}};
    auto peer = raw_node(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        // Clears earlier cases' slots so slot 3 holds only this case's content.
        g_world_state->delete_all_states();
        // `state` is the expected slot 3 content: the same content and seed as stored below, plus
        // its CRC. Its length therefore equals `c.total`.
        const std::string state = with_crc(content_of(c.total - 4, static_cast<unsigned>(c.total)));
        store_slot(3, content_of(c.total - 4, static_cast<unsigned>(c.total)));
        // Sending is allowed only in the game phase; the raw peer has no world state of its own,
        // so no phase switch back is needed.
        set_phase(WORLD_GAME);
        ASSERT_TRUE(run_bool("return Network.send_state(7, 3)"));
        size_t expected = 0;
        for (size_t f : c.frames) expected += f;
        Bytes got;
        pump_until({host.get()}, [&] {
            Bytes more = peer->take();
            got.insert(got.end(), more.begin(), more.end());
            return got.size() >= expected;
        });
        ASSERT_EQ(got.size(), expected);
        size_t at = 0;
        uint32_t offset = 0;
        for (size_t f : c.frames) {
            EXPECT_EQ(be32(got, at), k_type_stat);
            // Bytes 4 and 5 carry the whole frame length, including both headers.
            EXPECT_EQ((size_t(got[at + 4]) << 8 | got[at + 5]), f);  // kind 0, length
            EXPECT_EQ(be32(got, at + 6), offset);
            // The chunk length field counts only the state bytes, never the 18 header bytes.
            EXPECT_EQ(be32(got, at + 10), f - 18);
            EXPECT_EQ(be32(got, at + 14), c.total);
            EXPECT_EQ(std::string(got.begin() + at + 18, got.begin() + at + f), state.substr(offset, f - 18));
            // Each frame's offset must continue where the previous chunk ended, so the chunks
            // cover the state in order without gaps.
            offset += static_cast<uint32_t>(f - 18);
            at += f;
        }
    }
}

TEST_F(StateTransferTest, ASlotTravelsBetweenTwoManagers) {
    // Only the joiner takes STAT chunks here, so the transfer runs from the host's side to the
    // joiner.
    joiner->set_state_receiver(receive_initial_state);
    ASSERT_TRUE(host->listen(0));
    ASSERT_TRUE(joiner->connect("127.0.0.1", host->listen_port(), 3));
    // Both sides must know each other's node before `send_state` can address node 1.
    ASSERT_TRUE(pump_until({host.get(), joiner.get()}, [&] { return joiner->find(2) && host->find(1); }));
    store_slot(3, content_of(5000, 1));
    set_phase(WORLD_GAME);
    // The world-state manager is shared, so it is in the game phase for the sending call and is
    // switched to the menu before pumping, because the receiving side accepts chunks only in the
    // menu.
    ASSERT_TRUE(run_bool("return Network.send_state(1, 3)"));
    // The receiving side is in the menu.
    set_phase(WORLD_MENU);
    // Slot 0 counts as a state only once every chunk has arrived and been finished.
    ASSERT_TRUE(pump_until({host.get(), joiner.get()}, [&] { return g_world_state->is_state(0); }));
    EXPECT_EQ(received(), slot_bytes(3));
    EXPECT_EQ(run_int("return Network.get_state_crc(0)"), run_int("return Network.get_state_crc(3)"));
    // A nonzero CRC shows a real checksum was computed, not an empty default that would also
    // match.
    EXPECT_NE(run_int("return Network.get_state_crc(0)"), 0);
    EXPECT_FALSE(g_world_state->slot_at(0)->crc_failed);

    // A second transfer waits until the scripts free slot 0.
    set_phase(WORLD_GAME);
    // Slot 3 would also do; slot 4 with different content shows that the later comparison sees the
    // new transfer.
    store_slot(4, content_of(100, 2));
    ASSERT_TRUE(run_bool("return Network.send_state(1, 4)"));
    set_phase(WORLD_MENU);
    // The first chunk is refused while slot 0 is occupied; the earlier content must survive.
    ASSERT_TRUE(pump_until_log("Save state at index 0 already exists when the first part of the initial state has "
                               "been received"));
    EXPECT_EQ(received(), slot_bytes(3));
    // Freeing slot 0 from the script lets the same send go through on the next try.
    ok("Network.delete_state(0)");
    set_phase(WORLD_GAME);
    ASSERT_TRUE(run_bool("return Network.send_state(1, 4)"));
    set_phase(WORLD_MENU);
    ASSERT_TRUE(pump_until({host.get(), joiner.get()}, [&] { return g_world_state->is_state(0); }));
    EXPECT_EQ(received(), slot_bytes(4));
}

TEST_F(StateTransferTest, TheSenderRefuses) {
    // Gives the sender a valid finished slot 3 for the cases that fail for other reasons.
    store_slot(3, content_of(20, 3));
    // These 8 bytes do not end in their own CRC, so the call returns false and slot 5 is left
    // failed, which the case for slot 5 expects.
    ASSERT_TRUE(g_world_state->store_received_state(5, reinterpret_cast<const uint8_t*>("damaged!"), 8) == false);
    ASSERT_TRUE(g_world_state->reserve_slot(7, "test"));  // slot 7 empty
    auto peer = raw_node(7);
    struct Case {
        int32_t phase;
        const char* call;
        const char* warning;
    } cases[] = {
        {WORLD_MENU, "send_state(7, 3)", "Can send saved state only in game state, not in menu"},
        {WORLD_CREATING_MAP, "send_state(7, 3)", "Can send saved state only in game state, not in creating_map"},
        {WORLD_GAME, "send_state(7, 99)", "Invalid save slot index 99"},
        {WORLD_GAME, "send_state(7, -1)", "Invalid save slot index -1"},
        {WORLD_GAME, "send_state(7, 6)", "Invalid save slot index 6"},
        {WORLD_GAME, "send_state(7, 5)", "Unfinished or failed save slot index 5"},
        {WORLD_GAME, "send_state(9, 3)", "Failed to create SAVE message for node 9"},
    };
    // Each case switches the phase and marks the log, so the warning found belongs to this call
    // alone.
    for (const Case& c : cases) {
        set_phase(c.phase);
        mark_log();
        EXPECT_FALSE(run_bool(std::string("return Network.") + c.call)) << c.call;
        EXPECT_NE(new_log().find(c.warning), std::string::npos) << c.call << "\n" << new_log();
    }
    // Wrong argument counts or types are script errors, not logged refusals with a false result.
    EXPECT_EQ(run_error("return Network.send_state(7)"), "Expecting integer.");
    EXPECT_EQ(run_error("return Network.send_state(\"7\", 3)"), "Expecting integer.");
}

// Chunks from raw peers, as a hostile or broken sender may send them.
TEST_F(StateTransferTest, OnlyTheConnectionThatStartedATransferFeedsIt) {
    // The gone-connection hook is not installed, so this test checks the chunk rules alone.
    host->set_state_receiver(receive_initial_state);
    // 1996 content bytes plus a 4-byte CRC make the total of 2000 that every chunk declares.
    const std::string state = with_crc(content_of(1996, 4));
    auto owner = raw_node(7);
    auto other = raw_node(8);
    ASSERT_TRUE(owner->send_bytes(stat_frame(0, 1006, 2000, state.substr(0, 1006))));
    // A slot exists as soon as the first chunk is taken, long before the transfer is finished.
    ASSERT_TRUE(pump_until({host.get()}, [&] { return g_world_state->slot_at(0) != nullptr; }));

    struct Step {
        const char* what;
        RawPeer* peer;
        Bytes frame;
        const char* warning;
    } steps[] = {
        {"a forged chunk from another peer", other.get(), stat_frame(1006, 994, 2000, std::string(994, 'X')),
         "Received initial state chunk 1007-2000/2000 from node 8 but the transfer in progress does not come from "
         "that connection"},
        {"another first chunk", other.get(), stat_frame(0, 8, 2000, std::string(8, 'X')),
         "Save state at index 0 already exists when the first part of the initial state has been received"},
        {"a wrapped offset", owner.get(), stat_frame(0xFFFFFFFFu, 2, 2000, "XX"),
         "Received initial state chunk 4294967296-4294967297/2000 ; the range is invalid"},
        {"a chunk past the total", owner.get(), stat_frame(1990, 20, 2000, std::string(20, 'X')),
         "Received initial state chunk 1991-2010/2000 ; the range is invalid"},
        {"a length beyond the payload", owner.get(), stat_frame(1006, 994, 2000, std::string(10, 'X')),
         "Received initial state chunk 1007-2000/2000 but the message has 10 bytes payload"},
        {"another total", owner.get(), stat_frame(1006, 10, 3000, std::string(10, 'X')),
         "Received initial state chunk 1007-1016/3000 but the state buffer has size 2000"},
        {"a short header", owner.get(), raw_frame(k_type_stat, 0, Bytes{0, 0, 0, 0, 0, 0, 0, 1}),
         "Error while reading state message header"},
    };
    // Every step must be refused without touching the buffer, so each check expects the first 1006
    // bytes followed by zeros up to the total of 2000.
    for (const Step& s : steps) {
        mark_log();
        ASSERT_TRUE(s.peer->send_bytes(s.frame)) << s.what;
        EXPECT_TRUE(pump_until_log(s.warning)) << s.what << "\n" << new_log();
        EXPECT_EQ(received(), state.substr(0, 1006) + std::string(994, '\0')) << s.what;
        EXPECT_FALSE(g_world_state->is_state(0)) << s.what;
        // An unfinished slot reports a CRC of 0.
        EXPECT_EQ(run_int("return Network.get_state_crc(0)"), 0) << s.what;
    }
    // The links stay open, and the owner finishes the transfer.
    EXPECT_NE(host->find(7), nullptr);
    EXPECT_NE(host->find(8), nullptr);
    // The owner's real second chunk still completes the transfer after all the refused ones.
    ASSERT_TRUE(owner->send_bytes(stat_frame(1006, 994, 2000, state.substr(1006))));
    ASSERT_TRUE(pump_until({host.get()}, [&] { return g_world_state->is_state(0); }));
    EXPECT_EQ(received(), state);
    EXPECT_FALSE(g_world_state->slot_at(0)->crc_failed);
    mark_log();
    // A repeated chunk after completion is refused with its own warning rather than overwriting
    // the finished state.
    ASSERT_TRUE(owner->send_bytes(stat_frame(1006, 994, 2000, state.substr(1006))));
    EXPECT_TRUE(pump_until_log("Received initial state chunk 1007-2000/2000 but the state buffer has been already "
                               "finished"));
}

// A sender that goes before its transfer is finished takes the unfinished
// slot with it: the memory is returned and the next sender is taken at once.
TEST_F(StateTransferTest, ATransferEndsWithItsConnection) {
    host_receives();
    const std::string state = with_crc(content_of(8, 5));
    auto owner = raw_node(7);
    auto other = raw_node(8);
    // A first chunk declaring the largest allowed total makes the host hold a full-size buffer,
    // whose release the weak pointer below checks.
    ASSERT_TRUE(owner->send_bytes(stat_frame(0, 8, k_max_state_total, std::string(8, 'A'))));
    ASSERT_TRUE(pump_until({host.get()}, [&] { return g_world_state->slot_at(0) != nullptr; }));
    // Holding only a weak pointer keeps the test from extending the slot's lifetime, so
    // `expired()` shows the memory was returned.
    const std::weak_ptr<SavedState> abandoned = g_world_state->shared_slot(0);
    mark_log();
    // `state` is 8 content bytes plus the CRC, so 12 bytes form one whole transfer.
    ASSERT_TRUE(other->send_bytes(stat_frame(0, 12, 12, state)));
    EXPECT_TRUE(pump_until_log("Save state at index 0 already exists"));

    // Closing the owner runs the gone-connection hook, which frees the unfinished slot and logs
    // why.
    close_peer(*owner, 7);
    EXPECT_NE(new_log().find("Connection to node 7 went before the initial state was complete; save slot 0 freed"),
              std::string::npos);
    EXPECT_TRUE(abandoned.expired());
    EXPECT_EQ(g_world_state->slot_at(0), nullptr);
    EXPECT_FALSE(run_bool("return Network.is_state(0)"));

    // The same frame that was refused before is now taken at once, with no script having to delete
    // slot 0.
    ASSERT_TRUE(other->send_bytes(stat_frame(0, 12, 12, state)));
    ASSERT_TRUE(pump_until({host.get()}, [&] { return g_world_state->is_state(0); }));
    EXPECT_EQ(received(), state);
    EXPECT_FALSE(g_world_state->slot_at(0)->crc_failed);
    // A finished slot stays when its sender goes.
    close_peer(*other, 8);
    EXPECT_EQ(received(), state);
}

// Only the connection that feeds slot 0 takes it along: one whose transfer
// the scripts dropped leaves the next sender's transfer alone.
TEST_F(StateTransferTest, AnEarlierSenderLeavesTheNextTransferAlone) {
    host_receives();
    const std::string state = with_crc(content_of(96, 6));
    auto first = raw_node(7);
    auto second = raw_node(8);
    // Half of a 100-byte state (96 content bytes and the CRC) starts a transfer owned by node 7.
    ASSERT_TRUE(first->send_bytes(stat_frame(0, 50, 100, state.substr(0, 50))));
    ASSERT_TRUE(pump_until({host.get()}, [&] { return g_world_state->slot_at(0) != nullptr; }));
    // The scripts drop the first transfer, so slot 0 is free for the second sender.
    ok("Network.delete_state(0)");
    ASSERT_TRUE(second->send_bytes(stat_frame(0, 50, 100, state.substr(0, 50))));
    ASSERT_TRUE(pump_until({host.get()}, [&] { return g_world_state->slot_at(0) != nullptr; }));
    // Node 7 no longer feeds slot 0, so its going must not free node 8's transfer.
    close_peer(*first, 7);
    ASSERT_NE(g_world_state->slot_at(0), nullptr);
    ASSERT_TRUE(second->send_bytes(stat_frame(50, 50, 100, state.substr(50))));
    ASSERT_TRUE(pump_until({host.get()}, [&] { return g_world_state->is_state(0); }));
    EXPECT_EQ(received(), state);
}

TEST_F(StateTransferTest, ADamagedTransferIsReportedButNeverLoadedOrSentOn) {
    host->set_state_receiver(receive_initial_state);
    std::string state = with_crc(content_of(1500, 6));
    // Flipping one bit in the content, before the CRC bytes, makes the final CRC check fail.
    state[700] = static_cast<char>(state[700] ^ 1);
    auto owner = raw_node(7);
    // 1500 content bytes plus the CRC give a total of 1504: a full chunk of 1006 and then 498.
    ASSERT_TRUE(owner->send_bytes(stat_frame(0, 1006, 1504, state.substr(0, 1006))));
    ASSERT_TRUE(owner->send_bytes(stat_frame(1006, 498, 1504, state.substr(1006))));
    ASSERT_TRUE(pump_until_log("Failed to finish initial state message, probably crc mismatch"));
    // Finished all the same, with the CRC of the bytes that came.
    EXPECT_TRUE(run_bool("return Network.is_state(0)"));
    // The reported CRC is computed over the 1500 content bytes as received, not the stored
    // trailer. The script returns it as a signed 32-bit value, hence the cast.
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(state.data()), 1500));
    EXPECT_EQ(run_int("return Network.get_state_crc(0)"), static_cast<int64_t>(static_cast<int32_t>(crc)));
    EXPECT_EQ(received(), state);
    EXPECT_TRUE(g_world_state->slot_at(0)->crc_failed);
    // Loading is allowed only while creating the map, so the phase is set first and the refusal is
    // due to the CRC.
    set_phase(WORLD_CREATING_MAP);
    mark_log();
    EXPECT_FALSE(run_bool("return Network.load_world_object(0)"));
    EXPECT_NE(new_log().find("Saved buffer at slot index 0 failed its CRC check"), std::string::npos);
    set_phase(WORLD_GAME);
    mark_log();
    // A failed slot is refused for sending, so the damage is not passed on to another node.
    EXPECT_FALSE(run_bool("return Network.send_state(7, 0)"));
    EXPECT_NE(new_log().find("Unfinished or failed save slot index 0"), std::string::npos);
}

// A slot still being received is there (its first chunk made it) but not
// loadable: a script that loads it before is_state(0) gets a warning.
TEST_F(StateTransferTest, ASlotStillBeingReceivedIsNotLoaded) {
    host->set_state_receiver(receive_initial_state);
    const std::string state = with_crc(content_of(1996, 8));
    auto owner = raw_node(7);
    // Only the first of the two chunks is sent, so the slot stays unfinished for the rest of the
    // test.
    ASSERT_TRUE(owner->send_bytes(stat_frame(0, 1006, 2000, state.substr(0, 1006))));
    ASSERT_TRUE(pump_until({host.get()}, [&] { return g_world_state->slot_at(0) != nullptr; }));
    EXPECT_FALSE(run_bool("return Network.is_state(0)"));
    set_phase(WORLD_CREATING_MAP);
    mark_log();
    EXPECT_FALSE(run_bool("return Network.load_world_object(0)"));
    EXPECT_NE(new_log().find("Saved buffer at slot index 0 is not finished"), std::string::npos) << new_log();
    // Puts the shared manager back in the menu phase.
    set_phase(WORLD_MENU);
}

TEST_F(StateTransferTest, RefusedFirstChunksAllocateNothing) {
    // Each refused first chunk must leave slot 0 empty and the connection open, so one peer serves
    // every case.
    host->set_state_receiver(receive_initial_state);
    auto peer = raw_node(7);
    struct Case {
        const char* what;
        int32_t phase;
        Bytes frame;
        const char* warning;
    } cases[] = {
        {"a total below 8", WORLD_MENU, stat_frame(0, 4, 4, "abcd"),
         "Received initial state chunk 1-4/4 but the total size is outside 8 to 67108864 bytes"},
        {"a total of 2 GiB", WORLD_MENU, stat_frame(0, 4, 0x80000000u, "abcd"),
         "Received initial state chunk 1-4/2147483648 but the total size is outside 8 to 67108864 bytes"},
        {"a later chunk first", WORLD_MENU, stat_frame(4, 4, 100, "abcd"),
         "Received initial state chunk 5-8/100 but the state buffer does not exist. No initial chunk received?"},
        {"the game state", WORLD_GAME, stat_frame(0, 4, 100, "abcd"),
         "Can receive initial state only in menu state, not in game"},
        {"a rollback state", WORLD_ROLLBACK_LOAD, stat_frame(0, 4, 100, "abcd"),
         "Can receive initial state only in menu state, not in rollback_load"},
    };
    for (const Case& c : cases) {
        set_phase(c.phase);
        mark_log();
        ASSERT_TRUE(peer->send_bytes(c.frame)) << c.what;
        EXPECT_TRUE(pump_until_log(c.warning)) << c.what << "\n" << new_log();
        EXPECT_EQ(g_world_state->slot_at(0), nullptr) << c.what;
        EXPECT_NE(host->find(7), nullptr) << c.what;
    }
}

}  // namespace
}  // namespace me::test

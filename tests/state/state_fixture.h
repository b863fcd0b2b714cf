// A script VM with the world-state manager, plus helpers to look at saved bytes.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <dirent.h>

#include <cstdio>
#include <set>
#include <string>

#include "core/binding.h"
#include "state/world_state.h"
#include "support/script_fixture.h"

namespace me::test {

// Puts the world into a phase without its transitions, for tests of one
// phase's rules and for letting a test's objects go at its end.
struct WorldStateProbe {
    static void set_state(int32_t state) { g_world_state->state_ = state; }
};

class StateFixture : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // The engine's script API holds StateObject and the Network rows.
        g_world_state = new WorldStateManager();
        mark_log();
    }
    void TearDown() override {
        // Closing the VM releases every object: only map destruction allows that.
        WorldStateProbe::set_state(WORLD_DESTROYING_MAP);
        env_.reset();
        delete g_world_state;
        g_world_state = nullptr;
    }

    // A world seed with the given members, registered first (class code 0).
    static std::string world_with(const std::string& members) {
        return "class World extends StateObject </ world_seed = true /> {\n" + members +
               "\n}\nNetwork.register_state_class(\"World\");\n";
    }

    // Runs the snippets separated by "|" one after another: the VM keeps the
    // last values of a snippet's stack alive until it returns.
    void run_steps(const std::string& steps) {
        size_t start = 0;
        while (start <= steps.size()) {
            size_t end = steps.find('|', start);
            if (end == std::string::npos) end = steps.size();
            run(steps.substr(start, end - start));
            start = end + 1;
        }
    }

    // The bytes of a slot's buffer before its CRC trailer, as "00 01 ...".
    static std::string slot_hex(int slot) {
        const SavedState* s = g_world_state->slot_at(slot);
        if (!s) return "<empty>";
        std::string out;
        for (int i = 0; i < s->buffer.length() - 4; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", s->buffer.data[i]);
            if (!out.empty()) out += ' ';
            out += b;
        }
        return out;
    }
    // The trailer of a slot's buffer is the CRC-32 of everything before it.
    static bool trailer_is_crc(int slot) {
        const SavedState* s = g_world_state->slot_at(slot);
        if (!s || s->buffer.length() < 4) return false;
        const int n = s->buffer.length() - 4;
        const uint32_t crc = static_cast<uint32_t>(crc32(0L, s->buffer.data.data(), n));
        const uint8_t* t = s->buffer.data.data() + n;
        return t[0] == (crc >> 24 & 0xFF) && t[1] == (crc >> 16 & 0xFF) && t[2] == (crc >> 8 & 0xFF) &&
               t[3] == (crc & 0xFF) && s->buffer.crc == crc;
    }
    // `text` as a regular expression matching itself, after the fatal box caption.
    static std::string fatal_text(const std::string& text) {
        std::string out = "Error: ";
        for (char c : text) {
            if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
            out += c;
        }
        return out;
    }
    // A copy of a slot's whole buffer (trailer included).
    static std::string slot_bytes(int slot) {
        const SavedState* s = g_world_state->slot_at(slot);
        if (!s) return std::string();
        return std::string(reinterpret_cast<const char*>(s->buffer.data.data()), s->buffer.length());
    }
    // The names of the files in `folder` (none when it is missing).
    static std::set<std::string> file_names_in(const std::string& folder) {
        std::set<std::string> names;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }
    // Stores `content` with a valid CRC trailer in the slot.
    static void store_with_crc(int slot, std::string content) {
        const uint32_t crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(content.data()),
                                                         static_cast<uInt>(content.size())));
        for (int shift = 24; shift >= 0; shift -= 8) content += static_cast<char>(crc >> shift & 0xFF);
        ASSERT_TRUE(g_world_state->copy_to_slot(slot, reinterpret_cast<const uint8_t*>(content.data()),
                                                static_cast<int>(content.size())));
    }
};

}  // namespace me::test

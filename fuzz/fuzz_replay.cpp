// Replay files: arbitrary bytes loaded as a replay, then every element that
// loaded is opened, read to its end in every value form and copied into a
// save slot.
#include <cstddef>
#include <cstdint>

#include "app/services.h"
#include "core/log.h"
#include "core/string.h"
#include "state/replay.h"
#include "state/world_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace me;
    // The world state's save slots, from the engine's one service list (no
    // script runs, so the VM stays closed).
    static const bool ready = [] {
        create_services(ServiceSet::STATE);
        g_log->console = false;
        return true;
    }();
    (void)ready;
    Replay replay;
    replay.load_bytes(data, size);
    const int count = replay.element_count();
    for (int i = 0; i < count; ++i) {
        if (!replay.open_element(i)) continue;
        replay.read_element_tag();
        // Each kind of read in turn, until one fails.
        for (int step = 0; step < 64; ++step) {
            String text;
            bool failed = false;
            switch (step % 5) {
                case 0: replay.read_uint8(); break;
                case 1: replay.read_uint16(); break;
                case 2: replay.read_uint32(); break;
                case 3: replay.read_fixed(); break;
                default: failed = !replay.read_string(&text); break;
            }
            if (failed || replay.elements[i].buffer->read_failed) break;
        }
        replay.copy_to_save_slot(0);
        replay.close_element();
    }
    g_world_state->delete_all_states();
    return 0;
}

// "Network" rows of the frame logs: thin adapters onto the network log.
#include "net/natives.h"
#include "net/network_log.h"
#include "core/binding.h"

namespace me {

namespace {

// Frame numbers: a number (floats truncated), kept as its low 32 bits.
bool read_frame(HSQUIRRELVM v, SQInteger index, uint32_t* out) {
    int64_t value = 0;
    if (!read_number_as_int64(v, index, &value)) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

// log(frame, ...): the further values as text, joined without separator.
SQInteger native_log(HSQUIRRELVM v) {
    uint32_t frame = 0;
    if (!read_frame(v, 2, &frame)) return script_error(v, k_expecting_integer);
    String text;
    if (!join_arguments(v, 3, &text)) return script_error(v, "Network.log: a value could not be converted to text.");
    if (g_network_log) g_network_log->log(frame, text);
    return 0;
}

SQInteger native_log_discard_all_frames(HSQUIRRELVM) {
    if (g_network_log) g_network_log->discard_all();
    return 0;
}

template <void (NetworkLog::*Operation)(uint32_t, uint32_t)>
SQInteger native_frame_range(HSQUIRRELVM v) {
    uint32_t first = 0, last = 0;
    if (!read_frame(v, 2, &first) || !read_frame(v, 3, &last)) return script_error(v, k_expecting_integer);
    if (g_network_log) (g_network_log->*Operation)(first, last);
    return 0;
}

const NativeDef k_network_log_rows[] = {
    {"log", native_log, 0, nullptr},
    {"log_discard_all_frames", native_log_discard_all_frames, 0, nullptr},
    {"log_discard_frames", native_frame_range<&NetworkLog::discard>, 0, nullptr},
    {"log_ack_frames", native_frame_range<&NetworkLog::ack>, 0, nullptr},
};

}  // namespace

void register_network_log_rows(const ScriptObject& network) { register_natives(network, k_network_log_rows); }

}  // namespace me

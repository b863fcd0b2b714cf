// The state-buffer writer: the framing around every object's saved members.
// A script value that does not fit its declared type stops the engine with
// an error naming the member and its class (the framing, the members and
// their values: state/state_value.cpp).
#include "state/world_state.h"

#include "script/script_host.h"
#include "state/state_value.h"

namespace me {

std::unique_ptr<ByteBuffer> WorldStateManager::write_state_buffer() {
    compact_objects();
    auto buffer = std::make_unique<ByteBuffer>();
    // Worlds change little between saves: start at the last size.
    buffer->data.reserve(last_buffer_length_ + 64);
    StateWriterStrings strings;
    write_state_header(*buffer, static_count_, objects_.count());
    write_type_section(*buffer, objects_);
    for (int i = 0; i < objects_.count(); ++i) {
        StateObject* o = objects_[i];
        const StateClassRecord& record = *classes_[o->class_code];
        write_class_code(*buffer, o->class_code);
        write_state_members(*buffer, strings, g_vm, *o, record);
    }
    finish_crc(*buffer);
    last_buffer_length_ = buffer->length();
    return buffer;
}

}  // namespace me

// The state-buffer writer: the header, the type runs and every object's
// saved members, closed by the CRC-32. A script value that
// does not fit its declared type stops the engine with an error naming the
// member and its class (the members and their values: state/state_value.cpp).
#include "state/world_state.h"

#include "script/script_host.h"
#include "state/state_buffer.h"
#include "state/state_value.h"

namespace me {

void finish_crc(ByteBuffer& buffer) {
    buffer.crc = state_buffer_crc(buffer.data.data(), buffer.length());
    buffer.write_u32(buffer.crc);
    buffer.read_tail = 4;
}

std::unique_ptr<ByteBuffer> WorldStateManager::write_state_buffer() {
    compact_objects();
    auto buffer = std::make_unique<ByteBuffer>();
    // Worlds change little between saves: start at the last size.
    buffer->data.reserve(last_buffer_length_ + 64);
    StateWriterStrings strings;
    buffer->write_u16(static_cast<uint16_t>(static_count));
    buffer->write_u16(static_cast<uint16_t>(objects.count()));
    for_each_class_run([&](int code, int run) {
        buffer->write_u8(static_cast<uint8_t>(run));
        buffer->write_u8(static_cast<uint8_t>(code));
    });
    for (int i = 0; i < objects.count(); ++i) {
        StateObject* o = objects[i];
        const StateClassRecord& record = *classes[o->class_code];
        buffer->write_u8(o->class_code);
        write_state_members(*buffer, strings, g_vm, *o, record);
    }
    finish_crc(*buffer);
    last_buffer_length_ = buffer->length();
    return buffer;
}

}  // namespace me

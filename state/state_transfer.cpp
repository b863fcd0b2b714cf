/*
 * Sends a finished save slot as a run of STAT oneshots and, on the receiving node, rebuilds those
 * chunks into save slot 0. A single file-local record, g_incoming, binds the transfer in progress
 * to its connection manager, the sending connection's serial and a weak pointer to slot 0's
 * buffer. receive_initial_state sets that record on an offset-0 chunk and clears it when the last
 * byte arrives. abandon_initial_state clears it when that connection goes. Every later chunk is
 * checked against the record, so a chunk from another connection, or one arriving after slot 0 was
 * deleted or refilled, is refused instead of being written into a buffer it does not belong to.
 */
#include "state/state_transfer.h"

#include <memory>

#include "core/log.h"
#include "net/connection_manager.h"
#include "state/state_value.h"
#include "state/world_state.h"

namespace me {

namespace {

// The transfer being received: the connection that sent its first chunk and
// the buffer it fills in slot 0.
struct IncomingTransfer {
    // Compared by address, so a chunk that arrives through another manager never matches.
    const ConnectionManager* manager = nullptr;
    // The serial is kept instead of the Connection; find_serial later tells whether that
    // connection is still open.
    uint64_t connection_serial = 0;
    // Weak, so this record never keeps a deleted slot alive; a pointer that differs from
    // slot_zero() means slot 0 has been replaced.
    std::weak_ptr<SavedState> slot;
};
// A default-constructed value means no transfer is in progress; assigning IncomingTransfer()
// resets it.
IncomingTransfer g_incoming;

std::shared_ptr<SavedState> slot_zero() {
    if (!g_world_state) return nullptr;
    return g_world_state->shared_slot(0);
}

// The transfer is still running: slot 0 holds its unfinished buffer and the
// connection that started it is still there.
bool in_progress_from(const ConnectionManager& manager, const Connection& connection) {
    const std::shared_ptr<SavedState> filling = g_incoming.slot.lock();
    // Identity comparison: if slot 0 was deleted and then reopened, it yields a different pointer,
    // even though the slot index is the same.
    if (!filling || filling != slot_zero() || is_finished(filling->buffer)) return false;
    if (g_incoming.manager != &manager || !manager.find_serial(g_incoming.connection_serial)) return false;
    return g_incoming.connection_serial == connection.serial;
}

}  // namespace

bool send_initial_state(ConnectionManager& manager, int64_t node, int64_t slot) {
    if (!g_world_state) return false;
    if (g_world_state->state() != WORLD_GAME) {
        log_warning(String("Can send saved state only in game state, not in %1")
                        .arg(WorldStateManager::state_name(g_world_state->state())));
        return false;
    }
    const SavedState* saved = g_world_state->slot_at(slot);
    if (!saved) {
        log_warning(String("Invalid save slot index %1").arg_int(slot));
        return false;
    }
    const ByteBuffer& buffer = saved->buffer;
    if (buffer.read_failed || saved->crc_failed || !is_finished(buffer)) {
        log_warning(String("Unfinished or failed save slot index %1").arg_int(slot));
        return false;
    }
    // The whole buffer, CRC trailer included, is the total that every chunk header announces.
    const uint32_t total = static_cast<uint32_t>(buffer.length());
    uint32_t offset = 0;
    // Each pass queues one oneshot holding as many bytes as fit after the 12-byte header. For
    // example, a 3000-byte slot with 1200 bytes remaining per message goes at offsets 0, 1188 and
    // 2376, with chunks of 1188, 1188 and 624 bytes.
    while (offset < total) {
        if (!manager.create_oneshot(node, k_type_stat)) {
            log_warning(String("Failed to create SAVE message for node %1").arg_int(node));
            return false;
        }
        NetworkMessage* m = manager.outgoing_message(node);
        const int32_t room = m ? m->remaining() - static_cast<int32_t>(k_state_chunk_header) : 0;
        uint32_t chunk = total - offset;
        // With no message, or less room than the header needs, the chunk is zero bytes long.
        if (room < 0) chunk = 0;
        else if (chunk > static_cast<uint32_t>(room)) chunk = static_cast<uint32_t>(room);
        if (m) {
            m->write_u32(offset);
            m->write_u32(chunk);
            m->write_u32(total);
            m->write_bytes(buffer.data.data() + offset, chunk);
        }
        // A zero-length chunk counts as a failure, so the loop always advances and cannot repeat
        // forever without progress.
        if (!manager.send_message(node) || chunk == 0) {
            log_warning(String("Failed to send %1 bytes of SAVE message to node %2").arg_int(chunk).arg_int(node));
            return false;
        }
        offset += chunk;
    }
    return true;
}

void receive_initial_state(ConnectionManager& manager, Connection& connection, NetworkMessage& message) {
    if (!g_world_state) return;
    if (g_world_state->state() != WORLD_MENU) {
        log_warning(String("Can receive initial state only in menu state, not in %1")
                        .arg(WorldStateManager::state_name(g_world_state->state())));
        return;
    }
    uint32_t offset = 0, length = 0, total = 0;
    if (!message.read_u32(&offset) || !message.read_u32(&length) || !message.read_u32(&total)) {
        log_warning("Error while reading state message header");
        return;
    }
    // In 64 bits: an offset and a length that wrap in 32 bits stay out of range.
    const uint64_t end = uint64_t(offset) + length;
    // The chunk prints as a one-based inclusive range: offset 0 with length 100 of 300 shows as
    // 1-100/300.
    const auto chunk_text = [&](const char* text) {
        return String(text).arg_int(int64_t(offset) + 1).arg_int(static_cast<int64_t>(end)).arg_int(total);
    };
    if (end > total) {
        log_warning(chunk_text("Received initial state chunk %1-%2/%3 ; the range is invalid"));
        return;
    }
    // The declared length must equal exactly what is left in the message, with no surplus or
    // shortfall of payload.
    if (message.remaining() < 0 || static_cast<uint32_t>(message.remaining()) != length) {
        log_warning(chunk_text("Received initial state chunk %1-%2/%3 but the message has %4 bytes payload")
                        .arg_int(message.remaining()));
        return;
    }
    // Only an offset-0 chunk opens slot 0 and ties the transfer to this connection; if slot 0
    // already holds a buffer, the chunk is refused and that buffer is left untouched.
    if (offset == 0) {
        g_world_state->reserve_slot(0, "receive_initial_state");
        if (g_world_state->slot_at(0)) {
            log_warning(
                "Save state at index 0 already exists when the first part of the initial state has been received");
            return;
        }
        // The bounds are checked only here; later chunks are held to the size of the buffer opened
        // from this total.
        if (total < k_min_state_total || total > k_max_state_total) {
            log_warning(chunk_text("Received initial state chunk %1-%2/%3 but the total size is outside %4 to %5 bytes")
                            .arg_int(k_min_state_total)
                            .arg_int(k_max_state_total));
            return;
        }
        const std::shared_ptr<SavedState> fresh = g_world_state->open_slot(0, static_cast<int>(total));
        g_incoming.manager = &manager;
        g_incoming.connection_serial = connection.serial;
        g_incoming.slot = fresh;
    }
    // Later chunks come straight here; the size and finished checks below catch a slot 0 that was
    // opened with another total or is already complete.
    const std::shared_ptr<SavedState> target = slot_zero();
    if (!target) {
        log_warning(chunk_text(
            "Received initial state chunk %1-%2/%3 but the state buffer does not exist. No initial chunk received?"));
        return;
    }
    ByteBuffer& buffer = target->buffer;
    if (static_cast<uint32_t>(buffer.length()) != total) {
        log_warning(chunk_text("Received initial state chunk %1-%2/%3 but the state buffer has size %4")
                        .arg_int(buffer.length()));
        return;
    }
    if (is_finished(buffer)) {
        log_warning(chunk_text("Received initial state chunk %1-%2/%3 but the state buffer has been already finished"));
        return;
    }
    // A chunk from any other connection, or one arriving after g_incoming was reset, is dropped,
    // even though slot 0 exists.
    if (!in_progress_from(manager, connection)) {
        log_warning(chunk_text("Received initial state chunk %1-%2/%3 from node %4 but the transfer in progress does "
                               "not come from that connection; chunk ignored")
                        .arg_int(connection.node_id));
        return;
    }
    // Bytes are copied straight into place; ranges are not tracked, so the CRC check run by the
    // chunk that ends at total is what verifies the whole buffer.
    if (!message.read_bytes(buffer.data.data() + offset, length)) {
        log_warning("Error while reading state message data");
        return;
    }
    if (end == total) {
        // The record is reset before the CRC check, so a failed buffer also ends the transfer and
        // abandon_initial_state will not free it.
        g_incoming = IncomingTransfer();
        // The trailer is reserved either way; a mismatch leaves a failed
        // buffer that is reported but never loaded or sent on.
        if (!check_crc(buffer)) {
            target->crc_failed = true;
            log_warning("Failed to finish initial state message, probably crc mismatch");
        }
    }
}

void abandon_initial_state(ConnectionManager& manager, const Connection& connection) {
    // When no transfer is in progress, or a different connection goes, the record is left alone.
    if (g_incoming.manager != &manager || g_incoming.connection_serial != connection.serial) return;
    const std::shared_ptr<SavedState> filling = g_incoming.slot.lock();
    // Cleared before the slot check, so a finished or replaced slot still ends the binding.
    g_incoming = IncomingTransfer();
    // The slot is freed only while it still holds this transfer's unfinished
    // buffer; the scripts may have deleted it and another sender refilled it.
    if (!g_world_state || !filling || filling != slot_zero() || is_finished(filling->buffer)) return;
    g_world_state->delete_state(0);
    log_warning(String("Connection to node %1 went before the initial state was complete; save slot 0 freed")
                    .arg_int(connection.node_id));
}

}  // namespace me

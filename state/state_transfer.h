// Sending a save slot to another node, and rebuilding a received one in save
// slot 0. The slot's bytes travel whole (CRC trailer included) as STAT
// oneshots, each payload a chunk header of three big-endian u32 (offset of
// the chunk, its length, the total length) followed by the chunk's bytes.
#pragma once
#include <cstdint>

namespace me {

class ConnectionManager;
struct Connection;
class NetworkMessage;

constexpr uint32_t k_state_chunk_header = 12;
// Bounds of the total a first chunk may announce.
constexpr uint32_t k_min_state_total = 8;
constexpr uint32_t k_max_state_total = 64u << 20;

// Queues every chunk of `slot` on the node's connection at once. Only in the
// game state; false (after a warning) at the first failure.
bool send_initial_state(ConnectionManager& manager, int64_t node, int64_t slot);

// Takes one received STAT oneshot (the connection manager's state receiver).
// Only in the menu state. The first chunk of a transfer allocates slot 0 and
// ties the transfer to its connection; later chunks are taken from that
// connection only, until slot 0 is finished or deleted or the connection
// goes. The chunk that reaches the total checks the CRC: slot 0 is finished
// either way, and marked failed on a mismatch. Refused chunks only log.
void receive_initial_state(ConnectionManager& manager, Connection& connection, NetworkMessage& message);

// Called as a connection goes (the connection manager's gone listener): when
// it was feeding slot 0 and the slot is still unfinished, the slot is freed,
// so the next sender's first chunk is taken.
void abandon_initial_state(ConnectionManager& manager, const Connection& connection);

}  // namespace me

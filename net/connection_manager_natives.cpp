// The connection and message natives of the "Network" table: thin adapters
// over the connection manager and the message primitives. Integer arguments
// (nodes, ports, values) also take floats, truncated toward zero.
#include "net/natives.h"

#include <cstdint>

#include "core/log.h"
#include "net/connection_manager.h"
#include "net/event_handler.h"
#include "net/network_message.h"
#include "core/binding.h"

namespace me {

namespace {

// A four-character code given by a script: the code itself or its
// sign-extended form.
bool type_code_from(int64_t value, uint32_t* out) {
    // Accepts INT32_MIN through UINT32_MAX. A negative value is read as the sign-extended form of
    // a code whose top bit is set, so -1 and 4294967295 both give 0xFFFFFFFF. Anything wider is
    // refused and leaves `out` untouched.
    if (value < INT32_MIN || value > static_cast<int64_t>(UINT32_MAX)) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

// --- connection and handler ------------------------------------------------

SQInteger n_init_default_handler(HSQUIRRELVM) {
    // Returns no value to the script, even when network start-up fails and no handler gets
    // installed.
    init_default_handler();
    return 0;
}

SQInteger n_shutdown_default_handler(HSQUIRRELVM) {
    shutdown_default_handler();
    return 0;
}

// Host is argument 2, port is 3 and version is 4. A non-number or non-string argument raises a
// script error, while a missing manager only gives false.
SQInteger n_connect(HSQUIRRELVM v) {
    const char* host = nullptr;
    int64_t port = 0, version = 0;
    if (!read_string(v, 2, &host)) return script_error(v, k_expecting_string);
    if (!read_number_as_int64(v, 3, &port) || !read_number_as_int64(v, 4, &version))
        return script_error(v, k_expecting_integer);
    // Port and version reach the manager at full 64-bit width; this native does no range check on
    // them.
    return push_bool(v, g_connections && g_connections->connect(host, port, version));
}

SQInteger n_listen(HSQUIRRELVM v) {
    int64_t port = 0;
    if (!read_number_as_int64(v, 2, &port)) return script_error(v, k_expecting_integer);
    return push_bool(v, g_connections && g_connections->listen(port));
}

SQInteger n_stop_listening(HSQUIRRELVM v) {
    // Always reports true, whether or not a manager exists or anything was listening.
    if (g_connections) g_connections->stop_listening();
    return push_bool(v, true);
}

SQInteger n_set_latency_simulation(HSQUIRRELVM v) {
    int64_t min_ms = 0, max_ms = 0;
    if (!read_number_as_int64(v, 2, &min_ms) || !read_number_as_int64(v, 3, &max_ms))
        return script_error(v, k_expecting_integer);
    // The manager's refusal of a range (negative values, or a minimum above the maximum) is not
    // passed back, since the native returns no value.
    if (g_connections) g_connections->set_latency_simulation(min_ms, max_ms);
    return 0;
}

SQInteger n_get_connection_version(HSQUIRRELVM v) {
    int64_t node = 0;
    if (!read_number_as_int64(v, 2, &node)) return script_error(v, k_expecting_integer);
    // Gives -1 when there is no manager; otherwise the manager answers for the node.
    return push_int(v, g_connections ? g_connections->connection_version(node) : -1);
}

SQInteger n_is_outgoing_connection(HSQUIRRELVM v) {
    int64_t node = 0;
    if (!read_number_as_int64(v, 2, &node)) return script_error(v, k_expecting_integer);
    return push_bool(v, g_connections && g_connections->is_outgoing(node));
}

SQInteger n_type_from_string(HSQUIRRELVM v) {
    const char* text = nullptr;
    SQInteger len = 0;
    if (!read_string(v, 2, &text, &len)) return script_error(v, k_expecting_string);
    // Only the first four characters are packed, and a shorter string packs fewer. The code comes
    // back as a signed 32-bit value, which is the sign-extended form that type_code_from accepts
    // again.
    return push_int(v, static_cast<int32_t>(pack_type_code(text, static_cast<int>(len < 4 ? len : 4))));
}

// --- reading ----------------------------------------------------------------

// The received message of the node argument, or null (warned).
bool incoming(HSQUIRRELVM v, NetworkMessage** out) {
    // Returns false only when the node argument is not a number. A missing manager or connection
    // still returns true with a null message, so callers push their fallback value instead of
    // raising a script error.
    int64_t node = 0;
    if (!read_number_as_int64(v, 2, &node)) return false;
    *out = g_connections ? g_connections->incoming_message(node) : nullptr;
    return true;
}

SQInteger n_get_read_kind(HSQUIRRELVM v) {
    NetworkMessage* m = nullptr;
    if (!incoming(v, &m)) return script_error(v, k_expecting_integer);
    // Gives -1 when there is no message to read.
    return push_int(v, m ? m->kind : -1);
}

SQInteger n_get_read_type(HSQUIRRELVM v) {
    NetworkMessage* m = nullptr;
    if (!incoming(v, &m)) return script_error(v, k_expecting_integer);
    return push_int(v, m ? static_cast<int32_t>(m->type) : 0);
}

SQInteger n_get_read_id(HSQUIRRELVM v) {
    NetworkMessage* m = nullptr;
    if (!incoming(v, &m)) return script_error(v, k_expecting_integer);
    // Oneshots carry no id, so they report -1, the same as a missing message.
    return push_int(v, m && m->kind != KIND_ONESHOT ? m->id : -1);
}

SQInteger n_get_read_code(HSQUIRRELVM v) {
    NetworkMessage* m = nullptr;
    if (!incoming(v, &m)) return script_error(v, k_expecting_integer);
    // Only responses carry a code; every other kind reports -1.
    return push_int(v, m && m->kind == KIND_RESPONSE ? m->code : -1);
}

SQInteger n_get_read_remaining(HSQUIRRELVM v) {
    NetworkMessage* m = nullptr;
    if (!incoming(v, &m)) return script_error(v, k_expecting_integer);
    return push_int(v, m ? m->remaining() : -1);
}

SQInteger n_read_uint8(HSQUIRRELVM v) {
    NetworkMessage* m = nullptr;
    if (!incoming(v, &m)) return script_error(v, k_expecting_integer);
    uint8_t value = 0;
    return push_int(v, m && m->read_u8(&value) ? value : -1);
}

SQInteger n_read_uint16(HSQUIRRELVM v) {
    NetworkMessage* m = nullptr;
    if (!incoming(v, &m)) return script_error(v, k_expecting_integer);
    uint16_t value = 0;
    return push_int(v, m && m->read_u16(&value) ? value : -1);
}

SQInteger n_read_int32(HSQUIRRELVM v) {
    NetworkMessage* m = nullptr;
    if (!incoming(v, &m)) return script_error(v, k_expecting_integer);
    uint32_t value = 0;
    // The 32 bits are returned reinterpreted as signed, so 0x80000000 comes back as -2147483648.
    return push_int(v, m && m->read_u32(&value) ? static_cast<int32_t>(value) : -1);
}

SQInteger n_read_varint(HSQUIRRELVM v) {
    NetworkMessage* m = nullptr;
    if (!incoming(v, &m)) return script_error(v, k_expecting_integer);
    uint32_t value = 0;
    // The raw varint goes through rotate_from_varint before the signed cast; n_write_varint
    // applies rotate_for_varint on the way out.
    return push_int(v, m && m->read_varint(&value) ? static_cast<int32_t>(rotate_from_varint(value)) : -1);
}

SQInteger n_read_string(HSQUIRRELVM v) {
    NetworkMessage* m = nullptr;
    if (!incoming(v, &m)) return script_error(v, k_expecting_integer);
    String text;
    // An unreadable or missing message yields the empty string instead of a script error.
    if (!m || !m->read_string(&text)) text = String();
    push_string(v, text);
    return 1;
}

// --- writing ----------------------------------------------------------------

SQInteger n_create_request_message(HSQUIRRELVM v) {
    int64_t node = 0, type = 0;
    if (!read_number_as_int64(v, 2, &node) || !read_number_as_int64(v, 3, &type))
        return script_error(v, k_expecting_integer);
    uint32_t code = 0;
    // The type is checked before the manager is consulted. An out-of-range type therefore warns
    // and returns -1 even when the node has no connection.
    if (!type_code_from(type, &code)) {
        log_warning(String("Script tried to create request message on connection to node %1 with type %2, type out "
                           "of range")
                        .arg_int(node)
                        .arg_int(type));
        return push_int(v, -1);
    }
    // Gives -1 when there is no manager; otherwise the native returns whatever the manager's
    // create_request gives.
    return push_int(v, g_connections ? g_connections->create_request(node, code) : -1);
}

SQInteger n_create_response_message(HSQUIRRELVM v) {
    int64_t node = 0, code = 0;
    if (!read_number_as_int64(v, 2, &node) || !read_number_as_int64(v, 3, &code))
        return script_error(v, k_expecting_integer);
    // The code is passed unchecked at full 64-bit width.
    return push_bool(v, g_connections && g_connections->create_response(node, code));
}

SQInteger n_create_oneshot_message(HSQUIRRELVM v) {
    int64_t node = 0, type = 0;
    if (!read_number_as_int64(v, 2, &node) || !read_number_as_int64(v, 3, &type))
        return script_error(v, k_expecting_integer);
    uint32_t code = 0;
    if (!type_code_from(type, &code)) {
        log_warning(String("Script tried to create oneshot message on connection to node %1 with type %2, type out "
                           "of range")
                        .arg_int(node)
                        .arg_int(type));
        return push_bool(v, false);
    }
    // Gives false when there is no manager; otherwise the manager's answer.
    return push_bool(v, g_connections && g_connections->create_oneshot(node, code));
}

// The message being composed for the node argument, or null (warned).
bool outgoing(HSQUIRRELVM v, int64_t* node, NetworkMessage** out) {
    // The node is written back so the write natives can name it in their warnings. As with
    // incoming, only a non-number node argument returns false.
    if (!read_number_as_int64(v, 2, node)) return false;
    *out = g_connections ? g_connections->outgoing_message(*node) : nullptr;
    return true;
}

SQInteger n_get_write_remaining(HSQUIRRELVM v) {
    int64_t node = 0;
    NetworkMessage* m = nullptr;
    if (!outgoing(v, &node, &m)) return script_error(v, k_expecting_integer);
    return push_int(v, m ? m->remaining() : -1);
}

SQInteger n_write_uint8(HSQUIRRELVM v) {
    int64_t node = 0, value = 0;
    NetworkMessage* m = nullptr;
    // Both the node and the value must be numbers before a missing message is considered, so a bad
    // value raises a script error even without a connection.
    if (!outgoing(v, &node, &m) || !read_number_as_int64(v, 3, &value)) return script_error(v, k_expecting_integer);
    if (!m) return push_bool(v, false);
    // Values outside 0..255 warn and return false without writing anything. For example, 256 is
    // refused, not wrapped to 0.
    if (value < 0 || value > 255) {
        log_warning(String("Script tried to write value %1 on connection to node %1 as byte, value out of range")
                        .arg_int(value)
                        .arg_int(node));
        return push_bool(v, false);
    }
    return push_bool(v, m->write_u8(static_cast<uint8_t>(value)));
}

SQInteger n_write_uint16(HSQUIRRELVM v) {
    int64_t node = 0, value = 0;
    NetworkMessage* m = nullptr;
    if (!outgoing(v, &node, &m) || !read_number_as_int64(v, 3, &value)) return script_error(v, k_expecting_integer);
    if (!m) return push_bool(v, false);
    // Values outside 0..65535 warn and return false without writing, so 65536 is refused.
    if (value < 0 || value > 65535) {
        log_warning(String("Script tried to write value %1 on connection to node %1 as short, value out of range")
                        .arg_int(value)
                        .arg_int(node));
        return push_bool(v, false);
    }
    return push_bool(v, m->write_u16(static_cast<uint16_t>(value)));
}

SQInteger n_write_int32(HSQUIRRELVM v) {
    int64_t node = 0, value = 0;
    NetworkMessage* m = nullptr;
    if (!outgoing(v, &node, &m) || !read_number_as_int64(v, 3, &value)) return script_error(v, k_expecting_integer);
    // There is no range check; only the low 32 bits are kept. So 4294967296 writes 0, and -1
    // writes 0xFFFFFFFF.
    return push_bool(v, m && m->write_u32(static_cast<uint32_t>(value)));
}

SQInteger n_write_varint(HSQUIRRELVM v) {
    int64_t node = 0, value = 0;
    NetworkMessage* m = nullptr;
    if (!outgoing(v, &node, &m) || !read_number_as_int64(v, 3, &value)) return script_error(v, k_expecting_integer);
    // The value is truncated to 32 bits first, then passed through rotate_for_varint, the
    // counterpart of the reading side's rotate_from_varint.
    return push_bool(v, m && m->write_varint(rotate_for_varint(static_cast<uint32_t>(value))));
}

SQInteger n_write_string(HSQUIRRELVM v) {
    int64_t node = 0;
    NetworkMessage* m = nullptr;
    if (!outgoing(v, &node, &m)) return script_error(v, k_expecting_integer);
    const char* text = nullptr;
    SQInteger len = 0;
    if (!read_string(v, 3, &text, &len)) return script_error(v, k_expecting_string);
    if (!m) return push_bool(v, false);
    // A string goes out as a varint byte count followed by the raw bytes, with no terminator.
    // Unlike n_write_varint, the count is not rotated. The script's own length is used, so
    // embedded zero bytes are kept.
    const bool ok = m->write_varint(static_cast<uint32_t>(len)) && m->write_bytes(text, static_cast<size_t>(len));
    return push_bool(v, ok);
}

SQInteger n_send_message(HSQUIRRELVM v) {
    int64_t node = 0;
    if (!read_number_as_int64(v, 2, &node)) return script_error(v, k_expecting_integer);
    // What gets sent is decided by the manager for that node; without a manager the result is
    // false.
    return push_bool(v, g_connections && g_connections->send_message(node));
}

// Each row pairs a script function name with its native. register_connection_network_rows installs
// all of them into the Network table.
const NativeDef k_connection_natives[] = {
    {"init_default_handler", n_init_default_handler, 0, nullptr},
    {"shutdown_default_handler", n_shutdown_default_handler, 0, nullptr},
    {"connect", n_connect, 0, nullptr},
    {"listen", n_listen, 0, nullptr},
    {"stop_listening", n_stop_listening, 0, nullptr},
    {"set_latency_simulation", n_set_latency_simulation, 0, nullptr},
    {"get_connection_version", n_get_connection_version, 0, nullptr},
    {"is_outgoing_connection", n_is_outgoing_connection, 0, nullptr},
    {"type_from_string", n_type_from_string, 0, nullptr},
    {"get_read_kind", n_get_read_kind, 0, nullptr},
    {"get_read_type", n_get_read_type, 0, nullptr},
    {"get_read_id", n_get_read_id, 0, nullptr},
    {"get_read_code", n_get_read_code, 0, nullptr},
    {"get_read_remaining", n_get_read_remaining, 0, nullptr},
    {"read_uint8", n_read_uint8, 0, nullptr},
    {"read_uint16", n_read_uint16, 0, nullptr},
    {"read_int32", n_read_int32, 0, nullptr},
    {"read_varint", n_read_varint, 0, nullptr},
    {"read_string", n_read_string, 0, nullptr},
    {"create_request_message", n_create_request_message, 0, nullptr},
    {"create_response_message", n_create_response_message, 0, nullptr},
    {"create_oneshot_message", n_create_oneshot_message, 0, nullptr},
    {"get_write_remaining", n_get_write_remaining, 0, nullptr},
    {"write_uint8", n_write_uint8, 0, nullptr},
    {"write_uint16", n_write_uint16, 0, nullptr},
    {"write_int32", n_write_int32, 0, nullptr},
    {"write_varint", n_write_varint, 0, nullptr},
    {"write_string", n_write_string, 0, nullptr},
    {"send_message", n_send_message, 0, nullptr},
};

}  // namespace

void register_connection_network_rows(const ScriptObject& network) { register_natives(network, k_connection_natives); }

}  // namespace me

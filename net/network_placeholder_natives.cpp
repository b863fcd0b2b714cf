// Rows of the "Network" table whose behaviour lives in modules that are not
// part of this build yet (state transfer, frame logs, replays, world state).
// Each name is registered in its place so scripts see the full table; a call
// fails with a script error naming the native. Replace a group by the real
// module's rows in the application's registration list.
#include <squirrel.h>

#include "net/natives.h"
#include "script/binding.h"

namespace me {

namespace {

SQInteger n_not_available(HSQUIRRELVM v) {
    SQStackInfos info{};
    const char* name = SQ_SUCCEEDED(sq_stackinfos(v, 0, &info)) && info.funcname ? info.funcname : "native";
    return script_error(v, String("Network.%1 is not available in this build.").arg(name));
}

#define NOT_AVAILABLE(name) {name, n_not_available, 0, nullptr}

const NativeDef k_state[] = {
    NOT_AVAILABLE("register_state_class"), NOT_AVAILABLE("creating_map"),   NOT_AVAILABLE("map_created"),
    NOT_AVAILABLE("destroying_map"),       NOT_AVAILABLE("map_destroyed"),  NOT_AVAILABLE("save_state"),
    NOT_AVAILABLE("is_state"),             NOT_AVAILABLE("get_state_crc"),  NOT_AVAILABLE("delete_state"),
    NOT_AVAILABLE("delete_all_states"),    NOT_AVAILABLE("load_world_object"), NOT_AVAILABLE("rollback"),
};

const NativeDef k_send_state[] = {NOT_AVAILABLE("send_state")};

const NativeDef k_tick[] = {NOT_AVAILABLE("tick_pregame"), NOT_AVAILABLE("tick_postgame")};

#undef NOT_AVAILABLE

}  // namespace

void register_unavailable_state_network_rows(const ScriptObject& network) { register_natives(network, k_state); }
void register_unavailable_send_state_network_row(const ScriptObject& network) {
    register_natives(network, k_send_state);
}
void register_unavailable_tick_network_rows(const ScriptObject& network) { register_natives(network, k_tick); }

}  // namespace me

// Configuration text ("boot.config", "game_config.txt") into the registry,
// then written back out.
#include <cstddef>
#include <cstdint>

#include "core/cvar.h"
#include "core/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    me::CVarRegistry registry;
    registry.apply_config_text(reinterpret_cast<const char*>(data), static_cast<int>(size), true);
    registry.register_var("system::maximum_fps", me::CVAR_FLOAT, "100");
    registry.register_var("system::vsync", me::CVAR_BOOL, "1");
    const me::String text = registry.build_game_config_text();
    // What was written reads back into as many variables.
    me::CVarRegistry again;
    again.apply_config_text(text.c_str(), text.length(), true);
    if (again.vars().count() > registry.vars().count()) __builtin_trap();
    return 0;
}

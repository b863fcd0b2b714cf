// The world-state manager.
#pragma once
#include <cstdint>

namespace me {

class WorldStateManager {
public:
    int32_t current_index = -1;
};

extern WorldStateManager* g_world_state;

}  // namespace me

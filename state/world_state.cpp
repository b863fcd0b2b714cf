#include "state/world_state.h"

namespace me {
WorldStateManager* g_world_state = nullptr;
}

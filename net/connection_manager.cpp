#include "net/connection_manager.h"

namespace me {

ConnectionManager* g_connections = nullptr;

void ConnectionManager::pump() {}
void ConnectionManager::shutdown() {}

}  // namespace me

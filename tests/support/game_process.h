// Helpers for tests that run whole games in engine subprocesses talking
// over the loopback interface.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace me::test {

// A loopback TCP port that was free a moment ago.
uint16_t free_port();
// Writes a game into `dir`: a boot.config with the save folder, a frame rate
// cap and the node id, plus scripts/constants.nut and scripts/main.nut.
void write_game(const TempDir& dir, const std::string& constants, const std::string& main, int node);
// The lines of a log that scripts printed as "cb <text>", without the prefix.
std::vector<std::string> callbacks(const std::string& log);

}  // namespace me::test

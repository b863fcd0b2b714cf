// Helpers for tests that run whole games in engine subprocesses talking
// over the loopback interface.
#pragma once
#include <cstdint>
#include <map>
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
// How many lines of a log are exactly `line`.
size_t count_lines(const std::string& log, const std::string& line);
// The lines of a game log that report errors: engine error lines and the
// VM's report of a script error ("AN ERROR HAS OCCURED").
std::string error_lines(const std::string& log);
// The environment of a game run: `extra` and the dummy audio driver. The
// sanitizer options are the test run's own, so in sanitizer builds a game
// that leaks ends with a failing exit status.
std::map<std::string, std::string> game_env(std::map<std::string, std::string> extra = {});

}  // namespace me::test

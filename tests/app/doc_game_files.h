// The small data files that the documents' games run with: a valid file for
// every data file their scripts name.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace me::test {

// A game's files: the game folder's path ("scripts/main.nut",
// "boot.config") to the text.
using GameFiles = std::map<std::string, std::string>;

// The data files that the scripts name: string literals ending in the
// extension of a file the engine reads from the data folder. Fonts come
// last, so that their pages are the ones left on disk.
std::vector<std::string> data_files_named(const GameFiles& files);

// Writes "data/<name>" into `dir`: a 256 x 256 white picture, a real font
// (DejaVu Sans, 16 pixels, the printable ASCII characters) with its page
// beside it, or a tenth of a second of a quiet tone. False, with the reason
// in `why`, for a kind this can't make.
bool write_data_stub(const TempDir& dir, const std::string& name, std::string* why);

}  // namespace me::test

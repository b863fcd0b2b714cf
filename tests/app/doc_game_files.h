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

// Writes the whole game under the line `heading` of the document
// `document` (relative to the source root) into `dir`, to run with its
// window titled `title`: its files, an empty scripts/constants.nut where it
// has none, its boot.config (one with the save folder "root:save" where it
// has none) with the title added, and a small file for every data file it
// names. The game's files go to `game` when it is given. False, with the
// reason in `why`, when there is no such game or a data file can't be made.
bool write_doc_game(const TempDir& dir, const std::string& document, const std::string& heading,
                    const std::string& title, std::string* why, GameFiles* game = nullptr);

}  // namespace me::test

// The documents (README.md and the Markdown files under docs/) and their
// fenced blocks, as the tests of the documents read them.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace me::test {

struct Block {
    std::string doc;  // "README.md"
    int line = 0;     // the line of the opening fence
    std::string lang;
    std::string text;
    std::string file;  // the game folder's file it is, "" for a fragment
    bool follows_previous = false;  // only blank lines since the previous block

    // "README.md:12": the opening fence, or the line `offset` lines below it.
    std::string where(int offset = 0) const { return doc + ":" + std::to_string(line + offset); }
};

// The lines of a text, without their line breaks.
std::vector<std::string> split_lines(const std::string& text);

// The documents, relative to the source root `root`: README.md first, then
// every Markdown file under docs/ (sub-folders too) in name order.
std::vector<std::string> documents(const std::string& root);

// The game folder's file a block is, by its first line ("// scripts/<name>.nut"
// in a squirrel block, "# boot.config" in a text block); "" for a fragment.
std::string file_named_by(const std::string& lang, const std::string& text);

// The fenced blocks of the Markdown text of the document `name`; a block
// inside a list keeps its text without the fence's indentation.
std::vector<Block> read_blocks(const std::string& text, const std::string& name);

// The game folder's files (file name to text) of the first whole game after
// the line `heading` of the Markdown text of the document `name`: the file
// blocks since the previous "// scripts/main.nut" block up to the first one
// below the heading. Empty when there is no such heading or game.
std::map<std::string, std::string> game_under_heading(const std::string& text, const std::string& name,
                                                      const std::string& heading);

}  // namespace me::test

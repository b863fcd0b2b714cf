/*
 * Finds fenced code blocks in Markdown text and works out which of them are files of a game
 * folder, so tests can rebuild games from the documents. read_blocks splits the text with
 * split_lines and walks it line by line. For each fence it records the position, the language word
 * and the body, then asks file_named_by to name a file from the body's first line.
 * game_under_heading replays those blocks in order and gathers named files until a
 * "scripts/main.nut" block below the heading ends a game. documents lists the Markdown files to
 * feed through them.
 */
#include "support/doc_blocks.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

namespace me::test {
namespace {

// Leading blanks of a line, and the line without them.
size_t indent_of(const std::string& line) {
    // A line of only blanks returns its full length, which read_blocks uses to tell blank lines
    // from text.
    size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
    return n;
}

// Strips spaces and tabs at both ends, and gives "" for empty or all-blank text. For example, "  a
// b \t" has first 2 and last 4, so substr(2, 3) gives "a b".
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ends_with(const std::string& text, const std::string& end) {
    // The size check comes first, so compare never starts before the beginning of the text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string file_named_by(const std::string& lang, const std::string& text) {
    // With no line break, find gives npos and the whole text counts as the first line.
    const std::string first = text.substr(0, text.find('\n'));
    if (lang == "text" && first == "# boot.config") return "boot.config";
    // If the first line is shorter than two characters, compare checks a shorter prefix and fails,
    // so the block counts as a fragment.
    if (lang != "squirrel" || first.compare(0, 2, "//") != 0) return "";
    const std::string name = trimmed(first.substr(2));
    if (name.compare(0, 8, "scripts/") != 0 || !ends_with(name, ".nut")) return "";
    // Any character outside letters, digits, '_', '.', '/' and '-' makes the block a fragment, so
    // "scripts/a b.nut" gives "". The cast keeps isalnum away from negative char values.
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '/' && c != '-') return "";
    return name;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each '\n', and a final line break adds no empty last line. "a\n\nb" gives "a",
    // "", "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<Block> read_blocks(const std::string& text, const std::string& name) {
    std::vector<Block> blocks;
    const std::vector<std::string> lines = split_lines(text);
    // Becomes true when a block closes and false at the next non-blank line. So follows_previous
    // holds only when blank lines alone separate two blocks, and the first block gets false.
    bool blank_since_block = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t indent = indent_of(lines[i]);
        // Any line that starts with three backticks after its indent opens a block. A shorter line
        // compares a shorter prefix and fails.
        if (lines[i].compare(indent, 3, "```") != 0) {
            if (indent < lines[i].size()) blank_since_block = false;
            continue;
        }
        Block b;
        b.doc = name;
        b.line = int(i + 1);
        b.follows_previous = blank_since_block;
        b.lang = lines[i].substr(indent + 3);
        // The language is the word right after the backticks: "```squirrel title" gives
        // "squirrel", and a bare "```" gives "".
        b.lang = b.lang.substr(0, b.lang.find_first_of(" \t"));
        size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            const size_t k = indent_of(lines[j]);
            // A closing fence has only blanks after its backticks, so "```text" inside a body is
            // kept as text. A start past the end still yields npos.
            if (lines[j].compare(k, 3, "```") == 0 && lines[j].find_first_not_of(" \t", k + 3) == std::string::npos)
                break;
            // Removes at most the opening fence's indent, and less from a line indented less. With
            // the fence at indent 3, a body line with one leading space loses only that space.
            b.text += lines[j].substr(std::min(indent, indent_of(lines[j]))) + "\n";
        }
        b.file = file_named_by(b.lang, b.text);
        blocks.push_back(b);
        // Jumps to the closing fence, which the loop's ++i then steps past. An unclosed block
        // takes the rest of the text, and j reaches the end.
        i = j;
        blank_since_block = true;
    }
    return blocks;
}

std::map<std::string, std::string> game_under_heading(const std::string& text, const std::string& name,
                                                      const std::string& heading) {
    const std::vector<std::string> lines = split_lines(text);
    // The heading must match a whole line exactly, with no trimming.
    const auto at = std::find(lines.begin(), lines.end(), heading);
    if (at == lines.end()) return {};
    const int heading_line = int(at - lines.begin()) + 1;
    std::map<std::string, std::string> pending;
    for (const Block& b : read_blocks(text, name)) {
        if (b.file.empty()) continue;
        // A later block for the same file replaces the earlier text.
        pending[b.file] = b.text;
        if (b.file != "scripts/main.nut") continue;
        // Each main.nut block closes a game. A game at or above the heading is dropped, and
        // collecting starts over. For example, with constants.nut at 5, main.nut at 10, the
        // heading at 20, constants.nut at 25 and main.nut at 30, the result is the blocks at 25
        // and 30.
        if (b.line > heading_line) return pending;
        pending.clear();
    }
    // No main.nut block below the heading gives an empty map.
    return {};
}

std::vector<std::string> documents(const std::string& root) {
    std::vector<std::string> names;
    const std::filesystem::path docs = std::filesystem::path(root) / "docs";
    // The directory iterator throws std::filesystem::filesystem_error when root has no docs
    // folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(docs))
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            names.push_back(entry.path().lexically_relative(root).generic_string());
    std::sort(names.begin(), names.end());
    // Sorting happens before README.md is inserted, so README.md stays first. Its existence is not
    // checked.
    names.insert(names.begin(), "README.md");
    return names;
}

}  // namespace me::test

// docs/script-api.md against the script API the engine registers.
//
// The VM is started with the whole API (the engine's own registration list),
// and everything a script can reach is walked: the root table (less
// Squirrel's own library globals), the constant table, every class and table
// and their members, each native's registered parameter check, the
// configuration-variable records and the resource kinds. The document is
// parsed by its few fixed forms:
//
//   ### `Name`                        a root-table class, table or definition
//   `class extends Base`              table; the next non-empty line says
//   `table` / `definitions of "kind"` which (a root class has no "extends")
//
//   - `Table.method(args) -> result` `params: -2, mask: "x.n"` prose...
//   - `Class(args)` `params: 1, mask: "x"`     the class's constructor
//   - `function(args)` `params: 0`             a root-table function
//
//   | constant | value | ...            compile-time constants (pairs of cells)
//   | root value | value | ...          integers in the root table
//   | variable | type | default | ...   configuration variables
//
// A native's count and mask are written exactly as registered; a native
// registered without a mask has no mask part. Masks are compared by what
// the VM compiles them to.
//
// The other documents (README.md and every other Markdown file under docs/)
// name the API in passing. What they name must be registered too:
//   - `Name.member`, in a code span of the prose or anywhere in a ```squirrel
//     block, where Name is a registered root class or table: the member
//     must be registered on it or on a base class (`Network.replay_*`: one
//     member must start so);
//   - a code span that is a whole constant name (`KEY_ESC`), when its first
//     word starts a registered constant's name (KEY, MOUSE, CLIP...);
//   - a configuration variable with an engine prefix (`system::...`,
//     `network::`, `opengl::`, `input::`, `ios::`), in a code span or a
//     ```text block that is a boot.config.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "core/resource.h"
#include "support/doc_blocks.h"
#include "support/process.h"
#include "support/script_fixture.h"

namespace me {
namespace {

const char k_doc_path[] = "docs/script-api.md";

// Squirrel's own globals (the base library and the math, string, blob and
// system libraries the engine registers): not the engine's API.
const std::set<std::string> k_library_globals = {
    // base library
    "seterrorhandler", "setdebughook", "enabledebuginfo", "getstackinfos", "getroottable", "setroottable",
    "getconsttable", "setconsttable", "assert", "print", "error", "compilestring", "newthread", "suspend", "array",
    "type", "callee", "dummy", "collectgarbage", "resurrectunreachable", "_versionnumber_", "_version_",
    "_charsize_", "_intsize_", "_floatsize_",
    // math
    "fabs", "sqrt", "sin", "cos", "asin", "acos", "log", "log10", "tan", "atan", "atan2", "pow", "floor", "ceil",
    "exp", "srand", "rand", "abs", "PI", "RAND_MAX",
    // string
    "format", "strip", "lstrip", "rstrip", "split", "escape", "startswith", "endswith", "regexp",
    // blob
    "blob", "casti2f", "castf2i", "swap2", "swap4", "swapfloat",
    // system
    "getenv", "system", "clock", "time", "date", "remove", "rename", "stream",
};

const char* const k_cvar_type_names[] = {"string", "bool", "integer", "float"};

// A native's parameter check as the VM holds it.
struct ParamCheck {
    SQInteger count = 0;
    std::vector<SQInteger> types;  // one bit set per parameter from `this` on; -1 for "."
    bool operator==(const ParamCheck& o) const { return count == o.count && types == o.types; }
    bool operator!=(const ParamCheck& o) const { return !(*this == o); }
};

// The mask letters of one parameter, in a fixed order ("n" for a number).
std::string mask_letters(SQInteger bits) {
    if (bits == -1) return ".";
    static const struct {
        SQInteger bits;
        char letter;
    } k_letters[] = {
        {_RT_INSTANCE, 'x'}, {_RT_STRING, 's'}, {_RT_INTEGER | _RT_FLOAT, 'n'}, {_RT_INTEGER, 'i'},
        {_RT_FLOAT, 'f'}, {_RT_BOOL, 'b'}, {_RT_ARRAY, 'a'}, {_RT_TABLE, 't'},
        {_RT_CLOSURE | _RT_NATIVECLOSURE, 'c'}, {_RT_NULL, 'o'}, {_RT_USERDATA, 'u'}, {_RT_USERPOINTER, 'p'},
        {_RT_GENERATOR, 'g'}, {_RT_THREAD, 'v'}, {_RT_CLASS, 'y'}, {_RT_WEAKREF, 'r'},
    };
    std::string out;
    for (const auto& l : k_letters) {
        if ((bits & l.bits) != l.bits) continue;
        bits &= ~l.bits;
        if (!out.empty()) out += '|';
        out += l.letter;
    }
    return out;
}

std::string describe(const ParamCheck& c) {
    std::string s = "params: " + std::to_string(c.count);
    if (c.types.empty()) return s;
    s += ", mask: \"";
    for (SQInteger t : c.types) s += mask_letters(t);
    return s + "\"";
}

// Reads the check of the native closure on top of the stack through its
// getinfos(), as a script would.
ParamCheck param_check_on_top(HSQUIRRELVM v) {
    ParamCheck check;
    const SQInteger top = sq_gettop(v);
    sq_pushstring(v, "getinfos", -1);
    if (SQ_SUCCEEDED(sq_get(v, top))) {
        sq_push(v, top);
        if (SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse))) {
            const SQInteger infos = sq_gettop(v);
            sq_pushstring(v, "paramscheck", -1);
            if (SQ_SUCCEEDED(sq_get(v, infos))) sq_getinteger(v, -1, &check.count);
            sq_settop(v, infos);
            sq_pushstring(v, "typecheck", -1);
            if (SQ_SUCCEEDED(sq_get(v, infos)) && sq_gettype(v, -1) == OT_ARRAY) {
                const SQInteger array = sq_gettop(v);
                for (SQInteger i = 0; i < sq_getsize(v, array); ++i) {
                    sq_pushinteger(v, i);
                    SQInteger bits = 0;
                    if (SQ_SUCCEEDED(sq_get(v, array))) sq_getinteger(v, -1, &bits);
                    check.types.push_back(bits);
                    sq_settop(v, array);
                }
            }
        }
    }
    sq_settop(v, top);
    return check;
}

SQInteger unused_native(HSQUIRRELVM) { return 0; }

// What the VM makes of a documented count and mask; false for a mask it
// refuses.
bool compile_param_check(HSQUIRRELVM v, SQInteger count, const std::string* mask, ParamCheck* out) {
    const SQInteger top = sq_gettop(v);
    sq_newclosure(v, unused_native, 0);
    const bool ok = SQ_SUCCEEDED(sq_setparamscheck(v, count, mask ? mask->c_str() : nullptr));
    if (ok) *out = param_check_on_top(v);
    sq_settop(v, top);
    return ok;
}

// One entry a script can reach: a root-table class, table, definition
// table or function, or a member of a class or table.
struct Entry {
    std::string kind;  // "class", "table", "definitions", "native", "script function", "value"
    std::string base;      // class: its base class ("" for a root class)
    std::string resource;  // definitions: the resource kind
    ParamCheck check;      // native
    std::string doc_check; // native: the check as the document writes it
    bool has_mask = false; // native, documented: whether a mask is written
    std::string mask;      // ... and that mask
    int line = 0;          // in the document
};

struct Constant {
    SQInteger value = 0;
    bool root = false;  // a root-table slot (else the constant table)
    int line = 0;
};

struct Variable {
    std::string type;
    std::string default_text;
    int line = 0;
};

struct Api {
    std::map<std::string, Entry> entries;  // "System", "System.message", "SoundChannel.constructor", "vec2"
    std::map<std::string, Constant> constants;
    std::map<std::string, Variable> variables;
    std::vector<std::string> errors;  // the document's own form errors
};

std::string key_at(HSQUIRRELVM v, SQInteger index) {
    const SQChar* s = nullptr;
    if (sq_gettype(v, index) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, index, &s))) return s;
    return std::string();
}

bool same_object(HSQUIRRELVM v, SQInteger a, SQInteger b) {
    HSQOBJECT x, y;
    sq_getstackobj(v, a, &x);
    sq_getstackobj(v, b, &y);
    return x._type == y._type && x._unVal.pRefCounted == y._unVal.pRefCounted;
}

// The entry of the value at `index` by its type alone (a native with its
// parameter check).
Entry entry_of(HSQUIRRELVM v, SQInteger index) {
    Entry e;
    switch (sq_gettype(v, index)) {
        case OT_NATIVECLOSURE:
            e.kind = "native";
            sq_push(v, index);
            e.check = param_check_on_top(v);
            sq_pop(v, 1);
            break;
        case OT_CLOSURE: e.kind = "script function"; break;
        case OT_TABLE: e.kind = "table"; break;
        case OT_CLASS: e.kind = "class"; break;
        default: e.kind = "value"; break;
    }
    return e;
}

// The members of the table or class at `container` (its own members for a
// class: those that are not the very slot its base has).
void walk_members(HSQUIRRELVM v, SQInteger container, const std::string& prefix, SQInteger base, Api* api) {
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, container))) {
        const SQInteger value = sq_gettop(v), key = value - 1;
        const std::string name = key_at(v, key);
        bool inherited = false;
        if (base) {
            sq_push(v, key);
            if (SQ_SUCCEEDED(sq_rawget(v, base))) {
                inherited = same_object(v, -1, value);
                sq_pop(v, 1);
            }
        }
        if (!inherited) api->entries[prefix + name] = entry_of(v, value);
        sq_pop(v, 2);
    }
    sq_pop(v, 1);
}

// Everything the running VM offers scripts.
Api registered_api() {
    Api api;
    HSQUIRRELVM v = g_vm;
    const SQInteger top = sq_gettop(v);

    std::map<std::string, std::string> defs_tables;  // table name -> kind
    for (ResourceTypeRecord* r = resource_type_list(); r; r = r->next) defs_tables[r->defs_table_name] = r->type_name;

    // Root classes by identity, to name each class's base.
    sq_pushroottable(v);
    const SQInteger root = sq_gettop(v);
    std::vector<std::pair<HSQOBJECT, std::string>> classes;
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, root))) {
        if (sq_gettype(v, -1) == OT_CLASS) {
            HSQOBJECT o;
            sq_getstackobj(v, -1, &o);
            classes.emplace_back(o, key_at(v, -2));
        }
        sq_pop(v, 2);
    }
    sq_pop(v, 1);
    auto name_of_class = [&](SQInteger index) {
        HSQOBJECT o;
        sq_getstackobj(v, index, &o);
        for (const auto& c : classes)
            if (c.first._unVal.pClass == o._unVal.pClass) return c.second;
        return std::string("(a class outside the root table)");
    };

    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, root))) {
        const SQInteger value = sq_gettop(v), key = value - 1;
        const std::string name = key_at(v, key);
        if (name.empty() || k_library_globals.count(name)) {
            sq_pop(v, 2);
            continue;
        }
        // Root tables and classes are also walked; a root integer is a
        // constant.
        Entry e = entry_of(v, value);
        switch (sq_gettype(v, value)) {
            case OT_TABLE:
                if (defs_tables.count(name)) {
                    e.kind = "definitions";
                    e.resource = defs_tables[name];
                } else {
                    walk_members(v, value, name + ".", 0, &api);
                }
                break;
            case OT_CLASS: {
                SQInteger base = 0;
                if (SQ_SUCCEEDED(sq_getbase(v, value)) && sq_gettype(v, -1) == OT_CLASS) {
                    base = sq_gettop(v);
                    e.base = name_of_class(base);
                }
                walk_members(v, value, name + ".", base, &api);
                sq_settop(v, value);
                break;
            }
            case OT_INTEGER: {
                Constant c;
                sq_getinteger(v, value, &c.value);
                c.root = true;
                api.constants[name] = c;
                sq_pop(v, 2);
                continue;
            }
            default: break;
        }
        api.entries[name] = e;
        sq_pop(v, 2);
    }
    sq_pop(v, 1);

    sq_pushconsttable(v);
    const SQInteger consts = sq_gettop(v);
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, consts))) {
        Constant c;
        if (sq_gettype(v, -1) == OT_INTEGER) sq_getinteger(v, -1, &c.value);
        else api.errors.push_back("constant `" + key_at(v, -2) + "` is no integer");
        api.constants[key_at(v, -2)] = c;
        sq_pop(v, 2);
    }
    sq_pop(v, 2);

    for (CVarRecord* r = cvar_record_list(); r; r = r->next) {
        Variable var;
        var.type = r->type >= 0 && r->type <= 3 ? k_cvar_type_names[r->type] : "?";
        var.default_text = r->default_text;
        api.variables[r->name] = var;
    }
    sq_settop(v, top);
    return api;
}

// ---------------------------------------------------------------------------
// The document

std::vector<std::string> table_cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    bool in_code = false;
    for (size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '`') in_code = !in_code;
        if (c == '|' && !in_code) {
            const size_t b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
            cells.push_back(b == std::string::npos ? std::string() : cell.substr(b, e - b + 1));
            cell.clear();
        } else {
            cell += c;
        }
    }
    return cells;
}

// The text of a cell that is one code span, else "".
std::string code_cell(const std::string& cell) {
    if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`' &&
        cell.find('`', 1) == cell.size() - 1)
        return cell.substr(1, cell.size() - 2);
    return std::string();
}

bool parse_integer(const std::string& text, SQInteger* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    *out = std::strtoll(text.c_str(), &end, 10);
    return *end == 0;
}

// A line of the document read by hand: `take` and `take_name` advance
// `pos` only on success.
bool take(const std::string& line, size_t* pos, const char* text) {
    const size_t n = std::strlen(text);
    if (line.compare(*pos, n, text) != 0) return false;
    *pos += n;
    return true;
}

// A name ([A-Za-z_][A-Za-z0-9_]*) at `pos`; "" when none starts there.
std::string take_name(const std::string& line, size_t* pos) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    size_t end = *pos;
    if (end >= line.size() || !letter(line[end])) return std::string();
    while (end < line.size() && (letter(line[end]) || (line[end] >= '0' && line[end] <= '9'))) ++end;
    std::string name = line.substr(*pos, end - *pos);
    *pos = end;
    return name;
}

// "## `Name`" to "###### `Name`", then nothing but white space.
bool heading_name(const std::string& line, std::string* name) {
    size_t pos = line.find_first_not_of('#');
    if (pos == std::string::npos || pos < 2 || pos > 6 || !take(line, &pos, " `")) return false;
    std::string n = take_name(line, &pos);
    if (n.empty() || !take(line, &pos, "`") || line.find_first_not_of(" \t\r\n\v\f", pos) != std::string::npos)
        return false;
    *name = n;
    return true;
}

// A kind line starting "`class`" or "`class extends Base`" (`base` "" for
// the first).
bool class_kind(const std::string& line, std::string* base) {
    size_t pos = 0;
    if (!take(line, &pos, "`class")) return false;
    if (take(line, &pos, "`")) {
        base->clear();
        return true;
    }
    if (!take(line, &pos, " extends ")) return false;
    std::string b = take_name(line, &pos);
    if (b.empty() || !take(line, &pos, "`")) return false;
    *base = b;
    return true;
}

// A kind line starting "`definitions of "kind"`" (kind in [a-z_]+).
bool definitions_kind(const std::string& line, std::string* kind) {
    size_t pos = 0;
    if (!take(line, &pos, "`definitions of \"")) return false;
    const size_t start = pos;
    while (pos < line.size() && ((line[pos] >= 'a' && line[pos] <= 'z') || line[pos] == '_')) ++pos;
    const size_t end = pos;
    if (end == start || !take(line, &pos, "\"`")) return false;
    *kind = line.substr(start, end - start);
    return true;
}

// A list item starting "- `name(" or "- `Name.name(".
bool item_name(const std::string& line, std::string* name) {
    size_t pos = 0;
    if (!take(line, &pos, "- `")) return false;
    std::string n = take_name(line, &pos);
    if (n.empty()) return false;
    if (take(line, &pos, ".")) {
        const std::string member = take_name(line, &pos);
        if (member.empty()) return false;
        n += "." + member;
    }
    if (!take(line, &pos, "(")) return false;
    *name = n;
    return true;
}

// The first "`params: N`" or "`params: N, mask: "..."`" span of a line.
struct ParamsSpan {
    std::string text;   // between the backticks
    std::string count;  // N, its sign included
    bool has_mask = false;
    std::string mask;
};

bool params_span(const std::string& line, ParamsSpan* out) {
    static const char k_start[] = "`params: ";
    for (size_t at = line.find(k_start); at != std::string::npos; at = line.find(k_start, at + 1)) {
        size_t pos = at + sizeof k_start - 1;
        const size_t count_start = pos;
        if (pos < line.size() && line[pos] == '-') ++pos;
        const size_t digits = pos;
        while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
        if (pos == digits) continue;
        ParamsSpan span;
        span.count = line.substr(count_start, pos - count_start);
        size_t end = pos;
        if (take(line, &end, ", mask: \"")) {
            const size_t mask_end = line.find_first_of("\"`", end);
            if (mask_end != std::string::npos && line.compare(mask_end, 2, "\"`") == 0) {
                span.has_mask = true;
                span.mask = line.substr(end, mask_end - end);
                span.text = line.substr(at + 1, mask_end + 1 - (at + 1));
                *out = span;
                return true;
            }
        }
        if (pos < line.size() && line[pos] == '`') {
            span.text = line.substr(at + 1, pos - (at + 1));
            *out = span;
            return true;
        }
    }
    return false;
}

// "docs/script-api.md:<line>".
std::string at_line(int line) { return std::string(k_doc_path) + ":" + std::to_string(line); }

Api documented_api(const std::string& text) {
    Api api;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool in_fence = false;
    std::string pending_heading;  // a heading waiting for its kind line
    int pending_line = 0;
    enum TableKind { NONE, CONSTANTS, ROOT_VALUES, VARIABLES, OTHER } table = NONE;
    bool header_next = true;
    std::set<std::string> constructors;  // "Name" of `Name(...)` items, resolved below
    std::map<std::string, Entry> calls;

    auto add_entry = [&](const std::string& name, const Entry& e) {
        if (api.entries.count(name))
            api.errors.push_back(at_line(e.line) + ": `" + name + "` is documented twice");
        else api.entries[name] = e;
    };

    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("```", 0) == 0) {
            in_fence = !in_fence;
            continue;
        }
        if (in_fence) continue;

        if (!pending_heading.empty() && !line.empty()) {
            Entry e;
            e.line = pending_line;
            if (class_kind(line, &e.base)) {
                e.kind = "class";
            } else if (line.rfind("`table`", 0) == 0) {
                e.kind = "table";
            } else if (definitions_kind(line, &e.resource)) {
                e.kind = "definitions";
            } else {
                api.errors.push_back(at_line(pending_line) + ": heading `" + pending_heading +
                                     "` is not followed by its kind line");
                e.kind.clear();
            }
            if (!e.kind.empty()) add_entry(pending_heading, e);
            pending_heading.clear();
        }
        if (heading_name(line, &pending_heading)) {
            pending_line = number;
            continue;
        }

        if (line.rfind("|", 0) == 0) {
            const std::vector<std::string> cells = table_cells(line);
            if (table == NONE) {
                const std::string first = cells.empty() ? std::string() : cells[0];
                table = first == "constant" ? CONSTANTS
                        : first == "root value" ? ROOT_VALUES
                        : first == "variable" ? VARIABLES
                                              : OTHER;
                header_next = true;
                continue;
            }
            if (header_next) {  // the separator row
                header_next = false;
                continue;
            }
            const std::string where = at_line(number) + ": ";
            if (table == CONSTANTS || table == ROOT_VALUES) {
                for (size_t i = 0; i + 1 < cells.size(); i += 2) {
                    const std::string name = code_cell(cells[i]);
                    if (name.empty() && cells[i].empty()) continue;
                    Constant c;
                    c.root = table == ROOT_VALUES;
                    c.line = number;
                    if (name.empty() || !parse_integer(cells[i + 1], &c.value)) {
                        api.errors.push_back(where + "a constant row needs `NAME` | integer pairs");
                        continue;
                    }
                    if (api.constants.count(name)) api.errors.push_back(where + "`" + name + "` is documented twice");
                    api.constants[name] = c;
                }
            } else if (table == VARIABLES) {
                const std::string name = cells.empty() ? std::string() : code_cell(cells[0]);
                const std::string def = cells.size() > 2 ? code_cell(cells[2]) : std::string();
                if (name.empty() || def.size() < 2 || def.front() != '"' || def.back() != '"') {
                    api.errors.push_back(where + "a variable row needs `name` | type | `\"default\"`");
                    continue;
                }
                Variable var;
                var.type = cells[1];
                var.default_text = def.substr(1, def.size() - 2);
                var.line = number;
                if (api.variables.count(name)) api.errors.push_back(where + "`" + name + "` is documented twice");
                api.variables[name] = var;
            }
            continue;
        }
        table = NONE;

        std::string name;
        if (item_name(line, &name)) {
            ParamsSpan p;
            if (!params_span(line, &p)) continue;  // a call in prose, not an entry
            Entry e;
            e.kind = "native";
            e.line = number;
            e.check.count = std::strtoll(p.count.c_str(), nullptr, 10);
            e.doc_check = p.text;
            e.has_mask = p.has_mask;
            e.mask = p.mask;  // compiled below
            if (calls.count(name))
                api.errors.push_back(at_line(number) + ": `" + name + "` is documented twice");
            calls[name] = e;
        }
    }

    // Compile the documented checks; `Name(...)` of a documented class is its
    // constructor.
    for (auto& [name, e] : calls) {
        if (!compile_param_check(g_vm, e.check.count, e.has_mask ? &e.mask : nullptr, &e.check))
            api.errors.push_back(at_line(e.line) + ": `" + name + "` has a mask the VM refuses: \"" + e.mask + "\"");
        auto it = api.entries.find(name);
        if (name.find('.') == std::string::npos && it != api.entries.end() && it->second.kind == "class")
            add_entry(name + ".constructor", e);
        else add_entry(name, e);
    }
    return api;
}

std::string read_document() { return test::read_file(std::string(TESSAVEL_SOURCE_ROOT) + "/" + k_doc_path); }

// How one entry would be written in the document.
std::string suggested_form(const std::string& name, const Entry& e) {
    if (e.kind == "native") return "- `" + name + "(...)` `" + describe(e.check) + "`";
    if (e.kind == "class") return "### `" + name + "` then `class" + (e.base.empty() ? "" : " extends " + e.base) + "`";
    if (e.kind == "table") return "### `" + name + "` then `table`";
    if (e.kind == "definitions") return "### `" + name + "` then `definitions of \"" + e.resource + "\"`";
    return e.kind;
}

// Every difference between what is registered and what is documented, one
// line each, naming the entry.
std::vector<std::string> compare(const Api& vm, const Api& doc) {
    std::vector<std::string> out = vm.errors;
    out.insert(out.end(), doc.errors.begin(), doc.errors.end());

    for (const auto& [name, e] : vm.entries) {
        auto it = doc.entries.find(name);
        if (it == doc.entries.end()) {
            out.push_back("`" + name + "` (" + e.kind + ") is registered but missing from " + k_doc_path + ": " +
                          suggested_form(name, e));
            continue;
        }
        const Entry& d = it->second;
        const std::string where = " (" + at_line(d.line) + ")";
        if (d.kind != e.kind) {
            out.push_back("`" + name + "` is registered as " + e.kind + " but documented as " + d.kind + where);
        } else if (e.kind == "class" && d.base != e.base) {
            out.push_back("`" + name + "` extends " + (e.base.empty() ? "nothing" : "`" + e.base + "`") +
                          " but is documented " + (d.base.empty() ? "as a root class" : "to extend `" + d.base + "`") +
                          where);
        } else if (e.kind == "definitions" && d.resource != e.resource) {
            out.push_back("`" + name + "` holds definitions of \"" + e.resource + "\" but is documented for \"" +
                          d.resource + "\"" + where);
        } else if (e.kind == "native" && d.check != e.check) {
            out.push_back("`" + name + "` is registered with `" + describe(e.check) + "` but documented with `" +
                          d.doc_check + "`" + where);
        }
    }
    for (const auto& [name, d] : doc.entries)
        if (!vm.entries.count(name))
            out.push_back(at_line(d.line) + " names `" + name + "` (" + d.kind + "), which is not registered");

    for (const auto& [name, c] : vm.constants) {
        auto it = doc.constants.find(name);
        const char* place = c.root ? "root-table value" : "constant";
        if (it == doc.constants.end()) {
            out.push_back("`" + name + "` (" + place + " " + std::to_string(c.value) +
                          ") is registered but missing from " + k_doc_path);
        } else if (it->second.value != c.value || it->second.root != c.root) {
            out.push_back("`" + name + "` is a " + place + " of value " + std::to_string(c.value) +
                          " but documented as a " + (it->second.root ? "root-table value" : "constant") +
                          " of value " + std::to_string(it->second.value) + " (" + at_line(it->second.line) + ")");
        }
    }
    for (const auto& [name, c] : doc.constants)
        if (!vm.constants.count(name))
            out.push_back(at_line(c.line) + " names the constant `" + name + "`, which is not registered");

    for (const auto& [name, var] : vm.variables) {
        auto it = doc.variables.find(name);
        if (it == doc.variables.end()) {
            out.push_back("configuration variable `" + name + "` (" + var.type + ", default \"" + var.default_text +
                          "\") is declared but missing from " + k_doc_path);
        } else if (it->second.type != var.type || it->second.default_text != var.default_text) {
            out.push_back("configuration variable `" + name + "` is " + var.type + " with default \"" +
                          var.default_text + "\" but documented as " + it->second.type + " with default \"" +
                          it->second.default_text + "\" (" + at_line(it->second.line) + ")");
        }
    }
    for (const auto& [name, var] : doc.variables)
        if (!vm.variables.count(name))
            out.push_back(at_line(var.line) + " names the configuration variable `" + name +
                          "`, which is not declared");
    return out;
}

// ---------------------------------------------------------------------------
// The other documents

// README.md and every Markdown file under docs/ but the reference, relative
// to the source root, in name order.
std::vector<std::string> other_documents() {
    std::vector<std::string> names = test::documents(TESSAVEL_SOURCE_ROOT);
    names.erase(std::remove(names.begin(), names.end(), k_doc_path), names.end());
    return names;
}

// Whether the class or table `owner` has `member`, its own or a base's; a
// member ending in "*" needs one whose name starts with the rest.
bool has_member(const Api& vm, std::string owner, const std::string& member) {
    const bool pattern = !member.empty() && member.back() == '*';
    for (int depth = 0; depth < 32 && !owner.empty(); ++depth) {
        if (pattern) {
            const std::string prefix = owner + "." + member.substr(0, member.size() - 1);
            auto it = vm.entries.lower_bound(prefix);
            if (it != vm.entries.end() && it->first.compare(0, prefix.size(), prefix) == 0) return true;
        } else if (vm.entries.count(owner + "." + member)) {
            return true;
        }
        auto it = vm.entries.find(owner);
        if (it == vm.entries.end()) return false;
        owner = it->second.base;
    }
    return false;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The `Name.member` pairs of a text whose Name starts with a capital and
// follows no word character or dot. A member followed by "*" is a pattern
// (`Network.replay_*`) and keeps the star.
std::vector<std::pair<std::string, std::string>> dotted_names(const std::string& code) {
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t i = 0; i < code.size(); ++i) {
        if (!std::isupper(static_cast<unsigned char>(code[i])) || (i > 0 && (word_char(code[i - 1]) || code[i - 1] == '.')))
            continue;
        size_t end = i;
        while (end < code.size() && word_char(code[end])) ++end;
        if (end + 1 < code.size() && code[end] == '.' && (std::isalpha(static_cast<unsigned char>(code[end + 1])) || code[end + 1] == '_')) {
            size_t member_end = end + 1;
            while (member_end < code.size() && word_char(code[member_end])) ++member_end;
            if (member_end < code.size() && code[member_end] == '*') ++member_end;
            out.emplace_back(code.substr(i, end - i), code.substr(end + 1, member_end - end - 1));
            end = member_end;
        }
        i = end;
    }
    return out;
}

// The first word of a whole constant name (`KEY_ESC`: "KEY"), else "".
std::string constant_word(const std::string& code) {
    if (code.empty() || !std::isupper(static_cast<unsigned char>(code[0]))) return std::string();
    for (char c : code)
        if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '_')
            return std::string();
    const size_t bar = code.find('_');
    if (bar == std::string::npos || bar + 1 >= code.size()) return std::string();
    return code.substr(0, bar);
}

// The configuration variables with an engine prefix that a text names.
std::vector<std::string> engine_variables(const std::string& code) {
    static const char* const k_prefixes[] = {"system::", "network::", "opengl::", "input::", "ios::"};
    std::vector<std::string> out;
    for (const char* prefix : k_prefixes) {
        const size_t n = std::strlen(prefix);
        for (size_t at = code.find(prefix); at != std::string::npos; at = code.find(prefix, at + n)) {
            if (at > 0 && word_char(code[at - 1])) continue;
            size_t end = at + n;
            while (end < code.size() && word_char(code[end])) ++end;
            if (end > at + n) out.push_back(code.substr(at, end - at));
        }
    }
    return out;
}

// Everything a document names that the running VM does not offer, one line
// each as "document:line: ...".
std::vector<std::string> unregistered_names(const Api& vm, const std::string& doc, const std::string& text) {
    std::set<std::string> constant_words;
    for (const auto& [name, c] : vm.constants) constant_words.insert(name.substr(0, name.find('_')));

    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line, fence_lang;
    bool in_fence = false, boot_config = false;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = doc + ":" + std::to_string(number) + ": ";
        const size_t indent = line.find_first_not_of(" \t");
        if (indent != std::string::npos && line.compare(indent, 3, "```") == 0) {
            in_fence = !in_fence;
            fence_lang = in_fence ? line.substr(indent + 3) : std::string();
            boot_config = false;
            continue;
        }
        auto check_dotted = [&](const std::string& code) {
            for (const auto& [owner, member] : dotted_names(code)) {
                auto it = vm.entries.find(owner);
                if (it == vm.entries.end() || (it->second.kind != "class" && it->second.kind != "table")) continue;
                if (!has_member(vm, owner, member))
                    out.push_back(where + "`" + owner + "." + member + "` is not registered");
            }
        };
        auto check_variables = [&](const std::string& code) {
            for (const std::string& name : engine_variables(code))
                if (!vm.variables.count(name)) out.push_back(where + "configuration variable `" + name + "` is not declared");
        };
        if (in_fence) {
            if (fence_lang.rfind("squirrel", 0) == 0) check_dotted(line);
            if (fence_lang.rfind("text", 0) == 0 && line == "# boot.config") boot_config = true;
            if (boot_config) check_variables(line.substr(0, line.find('=')));
            continue;
        }
        // Code spans of the prose.
        for (size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open + 1)) {
            const size_t close = line.find('`', open + 1);
            if (close == std::string::npos) break;
            const std::string code = line.substr(open + 1, close - open - 1);
            open = close;
            check_dotted(code);
            check_variables(code);
            const std::string word = constant_word(code);
            if (!word.empty() && constant_words.count(word) && !vm.constants.count(code))
                out.push_back(where + "constant `" + code + "` is not registered");
        }
    }
    return out;
}

class ScriptApiDocTest : public test::ScriptFixture {};

TEST_F(ScriptApiDocTest, DocumentMatchesTheRegisteredApi) {
    const std::string text = read_document();
    ASSERT_FALSE(text.empty()) << "cannot read " << TESSAVEL_SOURCE_ROOT << "/" << k_doc_path;
    const Api vm = registered_api();
    const Api doc = documented_api(text);
    for (const std::string& difference : compare(vm, doc)) ADD_FAILURE() << difference;
}

// The check itself: a document line taken out and a native registered beside
// the engine's are both named; so is a changed parameter check.
TEST_F(ScriptApiDocTest, NamesWhatDriftedApart) {
    std::string text = read_document();
    ASSERT_FALSE(text.empty());
    const std::string line_start = "- `SoundChannel.play()`";
    const size_t at = text.find(line_start);
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find('\n', at) - at + 1);
    const std::string mask = "`params: 2, mask: \"xf|i\"` Volume";
    const size_t m = text.find(mask);
    ASSERT_NE(m, std::string::npos);
    text.replace(m, mask.size(), "`params: 2, mask: \"xi\"` Volume");

    const NativeDef extra[] = {{"drift_probe", unused_native, -2, "tn"}};
    register_natives(get_or_create_root_table("System"), extra);

    const std::vector<std::string> differences = compare(registered_api(), documented_api(text));
    auto named = [&](const std::string& part) {
        return std::any_of(differences.begin(), differences.end(),
                           [&](const std::string& d) { return d.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(named("`SoundChannel.play` (native) is registered but missing")) << differences.size();
    EXPECT_TRUE(named("`System.drift_probe` (native) is registered but missing from docs/script-api.md: - "
                      "`System.drift_probe(...)` `params: -2, mask: \"tn\"`"));
    EXPECT_TRUE(named("`SoundChannel.set_volume` is registered with `params: 2, mask: \"xn\"` but documented with "
                      "`params: 2, mask: \"xi\"`"));
    EXPECT_EQ(differences.size(), 3u);
}

// The guide, the README and the engine document name only what is
// registered.
TEST_F(ScriptApiDocTest, TheOtherDocumentsNameOnlyRegisteredApi) {
    const Api vm = registered_api();
    for (const std::string& doc : other_documents()) {
        const std::string text = test::read_file(std::string(TESSAVEL_SOURCE_ROOT) + "/" + doc);
        ASSERT_FALSE(text.empty()) << "cannot read " << doc;
        for (const std::string& problem : unregistered_names(vm, doc, text)) ADD_FAILURE() << problem;
    }
}

// The check itself, over a planted document: each name that is not
// registered is found at its line, and inherited members, script classes,
// other libraries' names and a game's own variables pass.
TEST_F(ScriptApiDocTest, FindsNamesTheOtherDocumentsMadeUp) {
    const std::string text =
        "Call `System.get_mose_position()` and `SimpleUISprite.set_color` and `Clip.render_to_view(view)`.\n"
        "The `Network.replay_*` functions, and `Network.replayed_*`.\n"
        "Keys `KEY_ESC`, `KEY_ESCAPE`, `MOUSE_LEFT`, `ME_INVARIANT` and `KEY_*`; `Button.paint()` is the game's.\n"
        "Set `system::window_title`, `system::windw_title`, `brick::best` and `me::cvars`.\n"
        "```squirrel\n"
        "::System.request_quit(); Network.save_slate(1, 0); game.System.x; local t = Scene.update;\n"
        "```\n"
        "```text\n"
        "# boot.config\n"
        "system::console = 1\n"
        "network::nod_id = 2\n"
        "```\n"
        "```cpp\n"
        "System.not_checked_in_cpp();\n"
        "```\n";
    const std::vector<std::string> found = unregistered_names(registered_api(), "planted.md", text);
    const std::vector<std::string> expected = {
        "planted.md:1: `System.get_mose_position` is not registered",
        "planted.md:2: `Network.replayed_*` is not registered",
        "planted.md:3: constant `KEY_ESCAPE` is not registered",
        "planted.md:4: configuration variable `system::windw_title` is not declared",
        "planted.md:6: `Network.save_slate` is not registered",
        "planted.md:11: configuration variable `network::nod_id` is not declared",
    };
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace me

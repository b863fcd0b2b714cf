/*
 * Parses a COLLADA XML file with TinyXML into geometries, visual scenes made of node trees and,
 * when asked, animations, logging each problem before it answers false. read runs its steps in a
 * fixed order: the up axis, a material map by id, geometries, a geometry map by id, visual scenes,
 * animations, and then the instanced scene. read_part reads each triangle part as raw corner
 * indices, and build_part turns them into shared vertex streams with 16-bit indices in engine
 * axes. Node transforms are kept in document order; compute_transforms_pose composes them into a
 * pose, and animation channels address them as node/sid.member.
 */
#include "render/collada/collada_document.h"

#include <tinyxml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/file.h"
#include "core/invariant.h"
#include "core/log.h"

namespace me {
namespace {

// ---------------------------------------------------------------------------
// Text and attribute helpers

String attribute(const TiXmlElement* e, const char* name) {
    // TinyXML gives null for a missing attribute; that becomes an empty String, so callers test
    // for emptiness instead of null.
    const char* v = e->Attribute(name);
    return v ? String(v) : String();
}

// A decimal integer the way "%d" reads one (leading white space, a sign,
// digits, anything after ignored), but range-checked: a value beyond the
// 32-bit range saturates at its end. False when no digits are there.
bool parse_int(const char* text, int32_t& out) {
    // The leading white space skipped is the set that isspace accepts in the C locale.
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    bool negative = false;
    // The sign is consumed here, so a lone "-" or "+" with no digit after it fails the digit check
    // just below.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int64_t value = 0;
    // Digits stop adding to the value once it reaches 2^31. For example, "99999999999" stops after
    // ten digits at 9999999999, which then saturates to INT32_MAX. The int64 value cannot
    // overflow, because it never grows past ten times the limit.
    const int64_t limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value < limit) value = value * 10 + (*p - '0');
    }
    // Negating after accumulation lets "-2147483648" reach INT32_MIN exactly: the value 2^31
    // becomes -2^31, which the clamp below leaves alone.
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) value = std::numeric_limits<int32_t>::min();
    out = static_cast<int32_t>(value);
    return true;
}

// Returns the default both for a missing attribute and for text with no leading digits; "12px"
// reads as 12.
int32_t int_attribute(const TiXmlElement* e, const char* name, int32_t default_value) {
    const char* v = e->Attribute(name);
    int32_t out;
    if (!v || !parse_int(v, out)) return default_value;
    return out;
}

// Pieces of the element text split at spaces, empty ones dropped.
template <typename F>
void for_each_piece(const char* text, F&& f) {
    // An element with no text gives a null pointer here and yields no pieces.
    if (!text) return;
    const char* p = text;
    // Only the space character separates pieces. A tab or newline stays inside a piece, and the
    // number parsers below then stop reading at it.
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && *p != ' ') ++p;
        f(start, p);
    }
}

// Each piece is read in place: the number ends at the space that ends the
// piece, or earlier at the first byte that cannot continue it.
void parse_floats(const char* text, Array<float>& out) {
    // strtof gives 0 for a piece with no number and still pushes it, so the count of floats always
    // equals the count of pieces. That keeps the count check in read_source_array meaningful.
    for_each_piece(text, [&](const char* b, const char*) { out.push_back(std::strtof(b, nullptr)); });
}

void parse_ints(const char* text, Array<int32_t>& out) {
    for_each_piece(text, [&](const char* b, const char*) {
        int32_t v = 0;
        // A piece without digits becomes 0 instead of being dropped, which keeps one index per
        // piece.
        if (!parse_int(b, v)) v = 0;
        out.push_back(v);
    });
}

void parse_names(const char* text, Array<String>& out) {
    // Pieces are not NUL-terminated, so each name is copied by its length.
    for_each_piece(text, [&](const char* b, const char* e) { out.push_back(String(b, static_cast<int>(e - b))); });
}

// A url or source reference: valid when not empty and starting with "#".
bool is_reference(const String& ref) { return !ref.empty() && ref.c_str()[0] == '#'; }
// Drops the leading "#". The caller must check is_reference first, because an empty ref would give
// a length of -1 here.
String reference_id(const String& ref) { return String(ref.c_str() + 1, ref.length() - 1); }

bool named(const TiXmlElement* e, const char* name) { return std::strcmp(e->Value(), name) == 0; }

// ---------------------------------------------------------------------------
// Sources

struct SourceMessages {
    // One set of log texts per array kind, so the shared reader reports which kind of array
    // failed.
    const char* count;
    const char* text;
    const char* mismatch;
    const char* stride;
};

const SourceMessages k_float_source_messages = {
    "Source float_array doesn't have valid count.",
    "Source doesn't have valid float_array.",
    "Source float_array count doesn't match number of float values.",
    "Source float_array count doesn't match stride.",
};
const SourceMessages k_name_source_messages = {
    "Source array doesn't have valid count.",
    "Source doesn't have valid array.",
    "Source array count doesn't match number of values.",
    "Source array count doesn't match stride.",
};

// Reads the array and accessor of a source whose array element is known.
bool read_source_array(const TiXmlElement* source_element, const TiXmlElement* array, bool names,
                       ColladaSource& source) {
    // names selects the Name_array reading and its messages; otherwise the floats are parsed.
    const SourceMessages& m = names ? k_name_source_messages : k_float_source_messages;
    // A missing count reads as the default 0 and is refused like a negative one.
    const int32_t count = int_attribute(array, "count", 0);
    if (count <= 0) {
        log_error(m.count);
        return false;
    }
    // GetText is null for an element with no text, even when count says values should be there.
    const char* text = array->GetText();
    if (!text) {
        log_error(m.text);
        return false;
    }
    int32_t parsed;
    if (names) {
        source.kind = ColladaSource::NAMES;
        parse_names(text, source.names);
        parsed = source.names.count();
    } else {
        source.kind = ColladaSource::FLOATS;
        parse_floats(text, source.floats);
        parsed = source.floats.count();
    }
    // The count attribute must equal the pieces actually parsed; for example, count="6" with five
    // numbers fails here.
    if (parsed != count) {
        log_error(m.mismatch);
        return false;
    }
    // Only the stride of the accessor is used; it defaults to 1 when the attribute is missing.
    const TiXmlElement* common = source_element->FirstChildElement("technique_common");
    const TiXmlElement* accessor = common ? common->FirstChildElement("accessor") : nullptr;
    if (!accessor) {
        log_error("Accessor element not found for source.");
        return false;
    }
    source.stride = int_attribute(accessor, "stride", 1);
    if (source.stride <= 0) {
        log_error("Invalid accessor's stride value for source.");
        return false;
    }
    // The array must hold whole elements: 9 floats with stride 3 give three elements, while 8
    // floats fail.
    if (count % source.stride != 0) {
        log_error(m.stride);
        return false;
    }
    return true;
}

// Geometry sources must be float arrays; Name_array is accepted only for animation sources.
bool read_geometry_source(const TiXmlElement* e, ColladaSource& source) {
    source.id = attribute(e, "id");
    if (source.id.empty()) {
        log_error("Source doesn't have valid id.");
        return false;
    }
    const TiXmlElement* array = e->FirstChildElement("float_array");
    if (!array) {
        log_error("Source doesn't have <float_array> node.");
        return false;
    }
    return read_source_array(e, array, false, source);
}

bool read_animation_source(const TiXmlElement* e, ColladaSource& source) {
    source.id = attribute(e, "id");
    if (source.id.empty()) {
        log_error("Source doesn't have valid id.");
        return false;
    }
    // When a source has both array kinds, the float_array is the one read.
    if (const TiXmlElement* floats = e->FirstChildElement("float_array")) return read_source_array(e, floats, false, source);
    if (const TiXmlElement* names = e->FirstChildElement("Name_array")) return read_source_array(e, names, true, source);
    log_error("Only <float_array> and <Name_array> supported for <source>.");
    return false;
}

// ---------------------------------------------------------------------------
// Inputs and parts

bool read_input(const TiXmlElement* e, ColladaInput& input) {
    // The semantic is kept as text; read_part later turns at most one input per known semantic
    // into a stream.
    input.semantic = attribute(e, "semantic");
    const String source = attribute(e, "source");
    input.offset = int_attribute(e, "offset", 0);
    input.set = int_attribute(e, "set", 0);
    // The offset picks an index within each corner, so a negative value could never address one.
    if (input.offset < 0) {
        log_error("Negative value of input's offset.");
        return false;
    }
    if (input.set < 0) {
        log_error("Negative value of input's set.");
        return false;
    }
    if (!is_reference(source)) {
        log_error("The source attribute of <input> is not valid relative URI fragment id.");
        return false;
    }
    input.source = reference_id(source);
    return true;
}

// Reading stops at the first bad input and reports false. Inputs read before it stay in the array,
// but every caller drops the whole element on false.
bool read_inputs(const TiXmlElement* parent, Array<ColladaInput>& inputs) {
    bool ok = true;
    for (const TiXmlElement* e = parent->FirstChildElement("input"); e; e = e->NextSiblingElement("input")) {
        ColladaInput input;
        if (!read_input(e, input)) {
            ok = false;
            break;
        }
        inputs.push_back(std::move(input));
    }
    return ok;
}

struct StreamSemantic {
    const char* name;
    int32_t kind;
    int32_t components;
};
// The stream kind and the number of floats each stream takes from its source element: three for
// vectors, two for texture coordinates.
const StreamSemantic k_stream_semantics[] = {
    {"VERTEX", COLLADA_STREAM_POSITION, 3},   {"NORMAL", COLLADA_STREAM_NORMAL, 3},
    {"TEXTANGENT", COLLADA_STREAM_TANGENT, 3}, {"TEXBINORMAL", COLLADA_STREAM_BINORMAL, 3},
    {"TEXCOORD", COLLADA_STREAM_TEXCOORD, 2},
};

bool read_part(const TiXmlElement* e, bool polygons, ColladaMeshPart& part) {
    // For both <triangles> and <polygons>, the count attribute is read as the number of triangles.
    part.triangle_count = int_attribute(e, "count", 0);
    if (part.triangle_count <= 0) {
        log_error("Invalid number of triangles.");
        return false;
    }
    part.material_symbol = attribute(e, "material");
    if (!read_inputs(e, part.inputs)) return false;

    // Indices per corner: the number of distinct offsets.
    std::unordered_set<int32_t> offsets;
    // Several inputs can share an offset. For example, offsets 0, 1 and 1 give two indices per
    // corner.
    for (const ColladaInput& input : part.inputs) offsets.insert(input.offset);
    const int32_t distinct = static_cast<int32_t>(offsets.size());
    part.indices_per_corner = distinct;
    if (distinct < 1) {
        log_error("Invalid number of indices per vertex for polygons inputs.");
        return false;
    }
    for (const ColladaInput& input : part.inputs) {
        // Offsets must fill 0 to distinct-1. For example, offsets {0, 2} count as two distinct
        // values, and offset 2 is refused.
        if (input.offset >= distinct) {
            log_error("Polygon input has invalid offset.");
            return false;
        }
    }
    if (polygons && e->FirstChildElement("ph")) {
        log_error("Holes <ph> in <polygons> not supported.");
        return false;
    }
    // Kept in 64 bits so that the product with triangle_count below cannot overflow.
    const int64_t per_triangle = int64_t(distinct) * 3;
    if (polygons) {
        // Each <p> of a <polygons> element must be exactly one triangle. With two distinct offsets
        // that is 6 indices.
        for (const TiXmlElement* p = e->FirstChildElement("p"); p; p = p->NextSiblingElement("p")) {
            const int before = part.raw_indices.count();
            parse_ints(p->GetText(), part.raw_indices);
            if (part.raw_indices.count() - before != per_triangle) {
                log_error("Each child node <p> of <polygons> must be a single triangle.");
                return false;
            }
        }
    } else {
        // <triangles> holds all its indices in a single <p>. With no <p>, no indices are read, and
        // the total check below fails because triangle_count is positive.
        const TiXmlElement* p = e->FirstChildElement("p");
        if (p && p->NextSiblingElement("p")) {
            log_error("Two or more <p> child nodes of <triangles>.");
            return false;
        }
        if (p) parse_ints(p->GetText(), part.raw_indices);
    }
    // The total must be triangle_count x 3 x indices per corner. For example, 4 triangles with 2
    // offsets need 24 indices.
    if (int64_t(part.raw_indices.count()) != int64_t(part.triangle_count) * per_triangle) {
        log_error("Invalid number of triangle indices.");
        return false;
    }

    // One input per stream semantic: the lowest set, the first on ties.
    for (const StreamSemantic& s : k_stream_semantics) {
        // For example, TEXCOORD inputs with sets 1 and 0 pick the set-0 input. Inputs that lose,
        // or that match no entry of the table, keep the stream kind they were built with.
        int best = -1;
        for (int i = 0; i < part.inputs.count(); ++i) {
            if (part.inputs[i].semantic != s.name) continue;
            if (best < 0 || part.inputs[i].set < part.inputs[best].set) best = i;
        }
        if (best >= 0) {
            part.inputs[best].stream_kind = s.kind;
            part.inputs[best].component_count = s.components;
        }
    }
    return true;
}

// The first of a list of things by id, found without walking the list.
template <typename T>
class FirstById {
public:
    // emplace leaves an existing entry in place, so a repeated id keeps the item added first.
    void add(const String& id, const T* item) { items_.emplace(std::string(id.c_str(), size_t(id.length())), item); }
    const T* find(const String& id) const {
        auto it = items_.find(std::string(id.c_str(), size_t(id.length())));
        return it == items_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string, const T*> items_;
};

// What decides whether two corners are one vertex: the position and texture
// coordinate indices, and the bits of the converted normal, tangent and
// binormal (zero of either sign alike, as float equality has it).
struct VertexKey {
    int32_t position_index = -1;
    int32_t texcoord_index = -1;
    // Three floats each for the normal, tangent and binormal. Stream kinds the part lacks leave
    // their slots at 0 in every key.
    uint32_t bits[9] = {};
    bool operator==(const VertexKey& o) const {
        return position_index == o.position_index && texcoord_index == o.texcoord_index &&
               std::memcmp(bits, o.bits, sizeof(bits)) == 0;
    }
};
struct VertexKeyHash {
    size_t operator()(const VertexKey& k) const {
        // FNV-1a over the 32-bit words, using the standard 64-bit offset basis and prime. The
        // final shift folds the high bits into the low ones for narrower size_t.
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](uint32_t v) {
            h ^= v;
            h *= 1099511628211ull;
        };
        mix(static_cast<uint32_t>(k.position_index));
        mix(static_cast<uint32_t>(k.texcoord_index));
        for (uint32_t b : k.bits) mix(b);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};
uint32_t float_key(float v) {
    // Maps -0 to the bits of +0, so keys agree with float equality: 0.0f == -0.0f.
    if (v == 0.0f) return 0;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}

// Builds the vertex streams of a part from its raw indices.
bool build_part(const ColladaGeometry& geometry, const FirstById<ColladaSource>& sources_by_id, int32_t up_axis,
                ColladaMeshPart& part) {
    // Exactly one input may carry the position stream; read_part gave that kind to at most one
    // VERTEX input.
    int position_input = -1;
    for (int i = 0; i < part.inputs.count(); ++i) {
        if (part.inputs[i].stream_kind != COLLADA_STREAM_POSITION) continue;
        if (position_input >= 0) {
            log_error("Two or more position inputs!");
            return false;
        }
        position_input = i;
    }
    if (position_input < 0) {
        log_error("No vertices specified for polygons.");
        return false;
    }
    // The position input names the <vertices> element. It is redirected to the POSITION source
    // that element named, so the source lookup below finds the floats.
    if (part.inputs[position_input].source != geometry.vertices_id) {
        log_error("Can't find source for mesh part vertices.");
        return false;
    }
    part.inputs[position_input].source = geometry.position_source_id;

    // The source of each stream kind, and the input that feeds it.
    const ColladaSource* sources[6] = {};
    const ColladaInput* inputs[6] = {};
    for (const ColladaInput& input : part.inputs) {
        const ColladaSource* source = sources_by_id.find(input.source);
        if (!source) {
            log_error("Can't find source for mesh part input.");
            return false;
        }
        if (input.stream_kind != COLLADA_STREAM_NONE) {
            sources[input.stream_kind] = source;
            inputs[input.stream_kind] = &input;
        }
    }

    // Vertices made so far by what makes them equal. Equal keys mean equal
    // vertices, and no two vertices share a key, so the first match in
    // creation order is the only one. A NaN component equals nothing.
    std::unordered_map<VertexKey, int32_t, VertexKeyHash> made;
    made.reserve(1024);

    // The raw indices, a corner at a time: read_part made them a whole
    // number of corners, each with an index at every input's offset, so
    // the walk reads them without a check an index.
    const int32_t ipc = part.indices_per_corner;
    // These restate what read_part established, which lets the pointer walk below read
    // corner[offset] without a bounds test on each index.
    ME_RELEASE_INVARIANT(ipc > 0 && int64_t(part.raw_indices.count()) == int64_t(part.triangle_count) * 3 * ipc,
                         "build_part: the raw indices are not three corners a triangle");
    for (const ColladaInput* input : inputs)
        ME_RELEASE_INVARIANT(!input || (input->offset >= 0 && input->offset < ipc),
                             "build_part: an input's offset outside a corner's indices");
    // The pointer steps one corner, that is ipc indices, at a time. The total is a multiple of
    // ipc, so the pointer lands exactly on end().
    for (const int32_t* corner = part.raw_indices.begin(); corner != part.raw_indices.end(); corner += ipc) {
        int32_t element_index[6] = {-1, -1, -1, -1, -1, -1};
        Vec3 values[6];
        Vec2 uv;
        for (int kind = COLLADA_STREAM_POSITION; kind <= COLLADA_STREAM_TEXCOORD; ++kind) {
            if (!inputs[kind]) continue;
            const ColladaSource& source = *sources[kind];
            const int32_t index = corner[inputs[kind]->offset];
            // The element's floats, checked in 64 bits against the real array.
            const int64_t first = int64_t(index) * source.stride;
            // For example, index 4 with stride 3 reads floats 12 to 14, so the source needs at
            // least 15. A negative index is refused before it is used.
            if (index < 0 || first + source.stride > source.floats.count()) {
                log_error("Input index out of range.");
                return false;
            }
            element_index[kind] = index;
            float v[3] = {0.0f, 0.0f, 0.0f};
            // Reads the smaller of the stream's width and the stride. For example, texture
            // coordinates with stride 3 read 2, and a normal with stride 2 leaves z at 0.
            const int32_t n = inputs[kind]->component_count < source.stride ? inputs[kind]->component_count : source.stride;
            // Inside the floats: checked just above. At most three, written
            // out (a loop here becomes a call of memcpy).
            const float* const element = source.floats.data() + first;
            if (n > 0) v[0] = element[0];
            if (n > 1) v[1] = element[1];
            if (n > 2) v[2] = element[2];
            // Texture coordinates are kept as read; only the vector streams are converted into
            // engine axes.
            if (kind == COLLADA_STREAM_TEXCOORD) {
                uv = Vec2(v[0], v[1]);
            } else {
                values[kind] = convert_vector(Vec3(v[0], v[1], v[2]), up_axis);
            }
        }

        VertexKey key;
        key.position_index = element_index[COLLADA_STREAM_POSITION];
        key.texcoord_index = element_index[COLLADA_STREAM_TEXCOORD];
        // A NaN never equals itself, so a corner with one cannot be found in the map; it gets a
        // new vertex each time.
        bool comparable = true;
        for (int kind = COLLADA_STREAM_NORMAL; kind <= COLLADA_STREAM_BINORMAL; ++kind) {
            if (!inputs[kind]) continue;
            const float v[3] = {values[kind].x, values[kind].y, values[kind].z};
            for (int k = 0; k < 3; ++k) {
                if (std::isnan(v[k])) comparable = false;
                key.bits[(kind - COLLADA_STREAM_NORMAL) * 3 + k] = float_key(v[k]);
            }
        }
        // For example, two corners with the same position and texcoord indices and equal normals
        // resolve to the same vertex and the same 16-bit index.
        int32_t found = -1;
        if (comparable) {
            auto it = made.find(key);
            if (it != made.end()) found = it->second;
        }
        if (found < 0) {
            found = part.vertex_count;
            // Indices are 16-bit, so vertices 0 to 65535 are allowed and the 65537th is refused.
            if (found > 65535) {
                log_error("More than 65k vertices.");
                return false;
            }
            ++part.vertex_count;
            // Vertices that cannot be compared are not recorded, which keeps NaN keys out of the
            // map.
            if (comparable) made.emplace(key, found);
            part.positions.push_back(values[COLLADA_STREAM_POSITION]);
            if (inputs[COLLADA_STREAM_NORMAL]) part.normals.push_back(values[COLLADA_STREAM_NORMAL]);
            if (inputs[COLLADA_STREAM_TANGENT]) part.tangents.push_back(values[COLLADA_STREAM_TANGENT]);
            if (inputs[COLLADA_STREAM_BINORMAL]) part.binormals.push_back(values[COLLADA_STREAM_BINORMAL]);
            if (inputs[COLLADA_STREAM_TEXCOORD]) part.texcoords.push_back(uv);
        }
        // One index per corner, so the part ends with triangle_count x 3 indices.
        part.indices.push_back(static_cast<uint16_t>(found));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Transformations

// The up-axis rotation as a matrix: document axes to engine axes.
Matrix4 up_axis_matrix(int32_t up_axis) {
    // With Z up, convert_vector leaves vectors unchanged, so the default matrix is returned as it
    // is.
    Matrix4 r;
    if (up_axis == COLLADA_Z_UP) return r;
    // The columns are the images of the document's basis vectors. Under Y up, x stays (1,0,0), y
    // becomes (0,0,1) and z becomes (0,-1,0).
    const Vec3 ex = convert_vector(Vec3(1, 0, 0), up_axis);
    const Vec3 ey = convert_vector(Vec3(0, 1, 0), up_axis);
    const Vec3 ez = convert_vector(Vec3(0, 0, 1), up_axis);
    const Vec3 cols[3] = {ex, ey, ez};
    for (int c = 0; c < 3; ++c) {
        r.at(0, c) = cols[c].x;
        r.at(1, c) = cols[c].y;
        r.at(2, c) = cols[c].z;
    }
    return r;
}

// Every number of the element text (at most `limit` kept; more are counted).
int read_numbers(const TiXmlElement* e, float* out, int limit) {
    // Returns the full count so callers can detect too many or too few numbers. For example, a
    // <matrix> with 17 numbers returns 17 and is refused.
    Array<float> values;
    parse_floats(e->GetText(), values);
    for (int i = 0; i < values.count() && i < limit; ++i) out[i] = values[i];
    return values.count();
}

// The length of a basis column, which is the scale the matrix applies along that axis.
float column_length(const Matrix4& m, int c) {
    const float x = m.at(0, c), y = m.at(1, c), z = m.at(2, c);
    return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

// ---------------------------------------------------------------------------
// Axis conversion

void convert_axis(int32_t index, float value, int32_t up_axis, int32_t& out_index, float& out_value) {
    // Row by up axis: each maps one component the way convert_vector maps whole vectors. For
    // example, row {0,2,1} with signs {1,1,-1} sends a Z value of 2 to index 1 as -2, as Y up
    // does.
    static const int32_t k_map[3][3] = {{2, 0, 1}, {0, 2, 1}, {0, 1, 2}};
    static const float k_sign[3][3] = {{1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
    // An out-of-range axis falls back to the Y-up row, and an out-of-range index to component 0,
    // so the table is never read outside its bounds.
    const int32_t axis = up_axis >= 0 && up_axis <= 2 ? up_axis : COLLADA_Y_UP;
    const int32_t i = index >= 0 && index <= 2 ? index : 0;
    out_index = k_map[axis][i];
    out_value = value * k_sign[axis][i];
}

// Under Y up, (x, y, z) becomes (x, -z, y), so the document's up (0,1,0) becomes (0,0,1).
Vec3 convert_vector(const Vec3& v, int32_t up_axis) {
    switch (up_axis) {
        case COLLADA_X_UP: return Vec3(-v.y, -v.z, v.x);
        case COLLADA_Y_UP: return Vec3(v.x, -v.z, v.y);
        default: return v;
    }
}

void ColladaTransform::update_matrix() {
    switch (kind) {
        case TRANSLATE:
            matrix = Matrix4::translation(translation.x, translation.y, translation.z);
            break;
        case ROTATE: {
            // A rotation about a zero axis is no rotation: the quaternion
            // would be degenerate and poisons every pose built from it.
            if (rotation_axis.x == 0.0f && rotation_axis.y == 0.0f && rotation_axis.z == 0.0f) {
                rotation = Quaternion();
            } else {
                // A quaternion uses half the angle: h = turns x pi. For example, 90 degrees is
                // 0.25 turns, giving h = pi/4.
                const float h = rotation_turns * 0.5f * k_two_pi;
                const float s = std::sin(h);
                rotation = Quaternion(rotation_axis.x * s, rotation_axis.y * s, rotation_axis.z * s, std::cos(h));
            }
            matrix = Matrix4::from_matrix3(quaternion_to_matrix3(rotation));
            break;
        }
        case SCALE:
            matrix = Matrix4::scale(scale.x, scale.y, scale.z);
            break;
        default:
            break;  // a matrix is its own value
    }
}

void ColladaTransform::apply_channel_value(int32_t member, float value, int32_t up_axis) {
    // Only X, Y or Z of a translation and ANGLE of a rotation are applied. Any other channel
    // returns without rebuilding the matrix.
    if (kind == TRANSLATE && member >= COLLADA_MEMBER_X && member <= COLLADA_MEMBER_Z) {
        int32_t index;
        float converted;
        // The member is taken as a document axis and moved into engine axes. For example, under Y
        // up a Z value of 3 sets translation.y to -3.
        convert_axis(member - COLLADA_MEMBER_X, value, up_axis, index, converted);
        float* components[3] = {&translation.x, &translation.y, &translation.z};
        *components[index] = converted;
    } else if (kind == ROTATE && member == COLLADA_MEMBER_ANGLE) {
        // Channel angles are in degrees, like <rotate>, and are stored as turns.
        rotation_turns = value * (1.0f / 360.0f);
    } else {
        return;
    }
    update_matrix();
}

// Composes the transforms in document order, starting from zero and the default quaternion. Scale
// is ignored. Each translation is rotated by the rotation built so far, so a translate after a
// rotate moves along the rotated axes.
void compute_transforms_pose(const Array<ColladaTransform>& transforms, Vec3& translation, Quaternion& rotation) {
    translation = Vec3();
    rotation = Quaternion();
    for (const ColladaTransform& t : transforms) {
        switch (t.kind) {
            case ColladaTransform::TRANSLATE:
                translation += quaternion_rotate_vector(rotation, t.translation);
                break;
            case ColladaTransform::ROTATE:
                rotation = quaternion_multiply(t.rotation, rotation);
                break;
            case ColladaTransform::MATRIX: {
                // The last column holds the matrix's translation. Dividing each basis column by
                // its length strips any scale before the remaining rotation is turned into a
                // quaternion.
                const Vec3 offset(t.matrix.at(0, 3), t.matrix.at(1, 3), t.matrix.at(2, 3));
                Matrix3 m;
                for (int c = 0; c < 3; ++c) {
                    // The reader refuses zero-length columns; stay finite regardless.
                    const float len = column_length(t.matrix, c);
                    const float inv = len > 0.0f ? 1.0f / len : 0.0f;
                    for (int r = 0; r < 3; ++r) m.at(r, c) = t.matrix.at(r, c) * inv;
                }
                rotation = quaternion_multiply(matrix3_to_quaternion(m), rotation);
                // This offset is rotated by the rotation that already includes this matrix's own
                // rotation.
                translation += quaternion_rotate_vector(rotation, offset);
                break;
            }
            default:
                break;
        }
    }
}

void ColladaNode::compute_pose(Vec3& translation, Quaternion& rotation) const {
    compute_transforms_pose(transforms, translation, rotation);
}

// ---------------------------------------------------------------------------
// Lookups

const ColladaNode* find_node_by_id(const std::vector<std::unique_ptr<ColladaNode>>& nodes, const String& id) {
    for (const auto& node : nodes) {
        if (node->id == id) return node.get();
        if (const ColladaNode* found = find_node_by_id(node->children, id)) return found;
    }
    return nullptr;
}

ColladaDocument::ColladaDocument() = default;
ColladaDocument::~ColladaDocument() = default;

// Logs on a miss, so callers only need to test for null.
const ColladaGeometry* ColladaDocument::find_geometry(const String& id) const {
    auto it = geometry_ids_.find(std::string(id.c_str(), size_t(id.length())));
    if (it != geometry_ids_.end()) return it->second;
    log_error(String("Geometry mesh '%1' not found.").arg(id));
    return nullptr;
}

// Linear scan; the first scene with the id wins, and a miss is logged.
ColladaVisualScene* ColladaDocument::find_visual_scene(const String& id) const {
    for (const auto& s : visual_scenes)
        if (s->id == id) return s.get();
    log_error(String("Visual scene '%1' not found.").arg(id));
    return nullptr;
}

// ---------------------------------------------------------------------------
// The document

bool ColladaDocument::load(const String& path, bool read_animations) {
    // Failure to load or parse the XML returns false without logging here.
    xml_.reset(load_xml_file(path));
    if (!xml_) return false;
    return read(read_animations);
}

bool ColladaDocument::load_text(const String& text, bool read_animations) {
    xml_.reset(parse_xml_text(text));
    if (!xml_) return false;
    return read(read_animations);
}

bool ColladaDocument::read(bool read_animations) {
    root_ = xml_->RootElement();
    if (!root_ || !named(root_, "COLLADA")) {
        log_error("COLLADA element not found.");
        return false;
    }
    // Y up is the default. Text other than the three known values keeps it.
    up_axis = COLLADA_Y_UP;
    if (const TiXmlElement* asset = root_->FirstChildElement("asset")) {
        if (const TiXmlElement* axis = asset->FirstChildElement("up_axis")) {
            const char* text = axis->GetText();
            if (text && std::strcmp(text, "X_UP") == 0) up_axis = COLLADA_X_UP;
            if (text && std::strcmp(text, "Y_UP") == 0) up_axis = COLLADA_Y_UP;
            if (text && std::strcmp(text, "Z_UP") == 0) up_axis = COLLADA_Z_UP;
        }
    }
    if (const TiXmlElement* materials = root_->FirstChildElement("library_materials")) {
        for (const TiXmlElement* m = materials->FirstChildElement("material"); m; m = m->NextSiblingElement("material")) {
            const char* id = m->Attribute("id");
            // emplace keeps the first material of a repeated id. Materials with no id are stored
            // under the empty key.
            material_ids_.emplace(id ? id : "", m);
        }
    }
    // The id map is filled even when reading failed, and before visual scenes, whose geometry
    // instances look geometries up in it. Only geometries that built fully are in it.
    const bool geometries_ok = read_geometries();
    for (const auto& g : geometries) geometry_ids_.emplace(std::string(g->id.c_str(), size_t(g->id.length())), g.get());
    if (!geometries_ok) return false;
    if (!read_visual_scenes()) return false;
    // Animations are read only when asked, after the scenes whose node sids their channels target.
    if (read_animations && !read_animations_library()) return false;

    const TiXmlElement* scene = root_->FirstChildElement("scene");
    const TiXmlElement* instance = scene ? scene->FirstChildElement("instance_visual_scene") : nullptr;
    // A document with no scene instance is accepted as it is.
    if (!instance) return true;
    const String url = attribute(instance, "url");
    if (!is_reference(url)) {
        log_error("Only relative URI fragmet id supported for visual scene instance.");
        return false;
    }
    instanced_visual_scene = find_visual_scene(reference_id(url));
    return instanced_visual_scene != nullptr;
}

// Each geometry is read and built in full before it is kept. A failed geometry is dropped, but the
// rest are still read so every error gets logged.
bool ColladaDocument::read_geometries() {
    const TiXmlElement* library = root_->FirstChildElement("library_geometries");
    if (!library) return true;
    bool ok = true;
    for (const TiXmlElement* g = library->FirstChildElement("geometry"); g; g = g->NextSiblingElement("geometry")) {
        auto geometry = std::make_unique<ColladaGeometry>();
        const TiXmlElement* mesh = g->FirstChildElement("mesh");
        if (!mesh) {
            mesh = g->FirstChildElement("convex_mesh");
            // A geometry with neither a mesh nor a convex mesh is skipped without an error.
            if (!mesh) continue;
            geometry->convex = true;
        }
        geometry->id = attribute(g, "id");

        bool sources_ok = true;
        // Source reading stops at the first bad source, but the vertices and parts are still
        // checked so their errors are logged too.
        for (const TiXmlElement* s = mesh->FirstChildElement("source"); s; s = s->NextSiblingElement("source")) {
            ColladaSource source;
            if (!read_geometry_source(s, source)) {
                sources_ok = false;
                break;
            }
            geometry->sources.push_back(std::move(source));
        }

        bool vertices_ok = false;
        if (const TiXmlElement* vertices = mesh->FirstChildElement("vertices")) {
            geometry->vertices_id = attribute(vertices, "id");
            const TiXmlElement* position = vertices->FirstChildElement("input");
            // The first input with the POSITION semantic names the positions; other inputs of
            // <vertices> are not read.
            while (position && attribute(position, "semantic") != "POSITION")
                position = position->NextSiblingElement("input");
            if (geometry->vertices_id.empty()) {
                log_error("Vertices doesn't have valid id.");
            } else if (!position) {
                log_error("Vertices doesn't have input with POSITION semantic.");
            } else {
                const String source = attribute(position, "source");
                if (source.empty()) {
                    log_error("Invalid vertices source id.");
                } else if (!is_reference(source)) {
                    log_error("Vertices source id is not relative URI fragment id.");
                } else {
                    geometry->position_source_id = reference_id(source);
                    vertices_ok = true;
                }
            }
        } else {
            log_error("Vertices element not found.");
        }

        bool parts_ok = true;
        // Children other than the part and unsupported-part names, such as <source> or <vertices>,
        // are passed over here.
        for (const TiXmlElement* e = mesh->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const bool triangles = named(e, "triangles");
            const bool polygons = named(e, "polygons");
            if (triangles || polygons) {
                ColladaMeshPart part;
                if (read_part(e, polygons, part)) {
                    geometry->parts.push_back(std::move(part));
                } else {
                    parts_ok = false;
                }
            } else if (named(e, "lines") || named(e, "linestrips") || named(e, "polylist") || named(e, "trifans") ||
                       named(e, "tristrips")) {
                log_error(String("Mesh part <%1> not supported.").arg(e->Value()));
                parts_ok = false;
            }
        }

        // A geometry that fails here is not kept, so a later instance of it fails its lookup.
        if (!sources_ok || !vertices_ok || !parts_ok) {
            ok = false;
            continue;
        }
        FirstById<ColladaSource> sources_by_id;
        // The map points into geometry->sources, which is not resized while the parts are built.
        for (const ColladaSource& source : geometry->sources) sources_by_id.add(source.id, &source);
        bool built = true;
        for (ColladaMeshPart& part : geometry->parts) {
            // Every part is built even after one fails, so each one logs its own error.
            if (!build_part(*geometry, sources_by_id, up_axis, part)) built = false;
        }
        if (!built) {
            ok = false;
            continue;
        }
        geometries.push_back(std::move(geometry));
    }
    return ok;
}

bool ColladaDocument::read_visual_scenes() {
    const TiXmlElement* library = root_->FirstChildElement("library_visual_scenes");
    if (!library) return true;
    bool ok = true;
    // A scene with any failed node is dropped whole, and the other scenes are still read.
    for (const TiXmlElement* s = library->FirstChildElement("visual_scene"); s;
         s = s->NextSiblingElement("visual_scene")) {
        auto scene = std::make_unique<ColladaVisualScene>();
        scene->id = attribute(s, "id");
        if (!read_nodes(s, scene->nodes)) {
            ok = false;
            continue;
        }
        struct Link {
            // Parent links are set after the whole tree is read. The unique_ptr targets never move
            // when the vectors grow, so these raw pointers stay valid.
            static void parents(std::vector<std::unique_ptr<ColladaNode>>& nodes, ColladaNode* parent) {
                for (auto& node : nodes) {
                    node->parent = parent;
                    parents(node->children, node.get());
                }
            }
        };
        Link::parents(scene->nodes, nullptr);
        visual_scenes.push_back(std::move(scene));
    }
    return ok;
}

bool ColladaDocument::read_node(const TiXmlElement* element, ColladaNode& node) {
    node.id = attribute(element, "id");
    node.name = attribute(element, "name");
    if (element->FirstChildElement("instance_node")) log_warning("<instance_node> not supported.");

    // Transforms, geometry instances and children are all read even after one step fails, so every
    // error of the subtree gets logged.
    bool ok = read_node_transforms(element, node);
    for (const TiXmlElement* e = element->FirstChildElement("instance_geometry"); e;
         e = e->NextSiblingElement("instance_geometry")) {
        if (!read_geometry_instance(e, node)) ok = false;
    }
    if (!read_nodes(element, node.children)) ok = false;
    return ok;
}

bool ColladaDocument::read_node_transforms(const TiXmlElement* element, ColladaNode& node) {
    bool ok = true;
    // Every child element is visited in order, so transform order follows the document.
    // Non-transform children, such as <node> or <instance_geometry>, are skipped by the last
    // branch.
    for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
        ColladaTransform t;
        // The sid is kept so that an animation channel's "node/sid.member" target can find this
        // transform.
        t.sid = attribute(e, "sid");
        if (named(e, "translate")) {
            float v[3] = {0.0f, 0.0f, 0.0f};
            // Missing numbers stay 0 and extra ones are dropped; the count is not checked except
            // for <matrix>.
            read_numbers(e, v, 3);
            t.kind = ColladaTransform::TRANSLATE;
            t.translation = convert_vector(Vec3(v[0], v[1], v[2]), up_axis);
        } else if (named(e, "rotate")) {
            float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            read_numbers(e, v, 4);
            t.kind = ColladaTransform::ROTATE;
            t.rotation_axis = convert_vector(Vec3(v[0], v[1], v[2]), up_axis);
            // The angle is the fourth number, in degrees, stored as turns; the axis is converted
            // into engine axes like a translation.
            t.rotation_turns = v[3] * (1.0f / 360.0f);
        } else if (named(e, "scale")) {
            float v[3] = {0.0f, 0.0f, 0.0f};
            read_numbers(e, v, 3);
            t.kind = ColladaTransform::SCALE;
            // Scale stays in document axes; compute_transforms_pose does not use it.
            t.scale = Vec3(v[0], v[1], v[2]);
        } else if (named(e, "matrix")) {
            float v[16];
            // A <matrix> must hold exactly 16 numbers; otherwise it is skipped with a warning and
            // the node does not fail.
            if (read_numbers(e, v, 16) != 16) {
                log_warning("Invalid number of <matrix> values.");
                continue;
            }
            Matrix4 m;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) m.at(r, c) = v[r * 4 + c];
            t.kind = ColladaTransform::MATRIX;
            // Multiplying on the left maps the matrix's output, including its translation column,
            // into engine axes.
            t.matrix = Matrix4::multiply(up_axis_matrix(up_axis), m);
            // A column of zero or non-finite length has no rotation to take
            // apart: the pose would come out NaN.
            for (int c = 0; c < 3; ++c) {
                const float len = column_length(t.matrix, c);
                if (!(len > 0.0f) || !std::isfinite(len)) {
                    // The node is marked failed, but this transform is still appended below.
                    log_error(String("Invalid <matrix> of node '%1': zero or non-finite scale.").arg(node.id));
                    ok = false;
                    break;
                }
            }
        } else if (named(e, "skew") || named(e, "lookat")) {
            log_warning("<skew> and <lookat> transformations not supported.");
            continue;
        } else {
            continue;
        }
        // Rebuilds the matrix for translate, rotate and scale; a matrix transform keeps the value
        // built above.
        t.update_matrix();
        node.transforms.push_back(std::move(t));
    }
    return ok;
}

bool ColladaDocument::read_geometry_instance(const TiXmlElement* element, ColladaNode& node) {
    const String url = attribute(element, "url");
    if (!is_reference(url)) {
        log_error("Only local instances supported for <instance_geometry> url of <node>.");
        return false;
    }
    const ColladaGeometry* geometry = find_geometry(reference_id(url));
    if (!geometry) return false;
    // The count stops growing once it passes the limit, so the error is logged once. For example,
    // with one part left under the limit, an instance of 3 parts logs; every later instance fails
    // at the check below.
    if (instanced_parts_ <= k_max_collada_instanced_parts) {
        instanced_parts_ += geometry->parts.count();
        if (instanced_parts_ > k_max_collada_instanced_parts)
            log_error(String("Too many instanced mesh parts, only %1 allowed at maximum.")
                          .arg_int(k_max_collada_instanced_parts));
    }
    if (instanced_parts_ > k_max_collada_instanced_parts) return false;

    // One material id and name per part of the geometry. An empty id means no <instance_material>
    // bound that part.
    Array<String> ids, names;
    ids.resize(geometry->parts.count());
    names.resize(geometry->parts.count());
    // A refused binding fails the node but keeps the instance.
    const bool ok = bind_instance_materials(element, *geometry, ids, names);
    for (int i = 0; i < ids.count(); ++i) {
        if (ids[i].empty())
            log_warning(String("Mesh part %1 of geometry '%2' has no material bound.").arg_int(i).arg(geometry->id));
    }
    // The geometry and its per-part materials are appended together, so the three arrays stay
    // index-aligned.
    node.geometries.push_back(geometry);
    node.material_ids.push_back(std::move(ids));
    node.material_names.push_back(std::move(names));
    return ok;
}

bool ColladaDocument::bind_instance_materials(const TiXmlElement* instance, const ColladaGeometry& geometry,
                                              Array<String>& ids, Array<String>& names) {
    // With no <bind_material> or technique, no binding is made, and every part gets the
    // no-material warning.
    const TiXmlElement* bind = instance->FirstChildElement("bind_material");
    const TiXmlElement* common = bind ? bind->FirstChildElement("technique_common") : nullptr;
    bool ok = true;
    // A bad <instance_material> is logged and skipped, and the rest are still bound.
    for (const TiXmlElement* im = common ? common->FirstChildElement("instance_material") : nullptr; im;
         im = im->NextSiblingElement("instance_material")) {
        const String symbol = attribute(im, "symbol");
        const String target = attribute(im, "target");
        if (symbol.empty()) {
            log_error("Missing symbol in <instance_material>.");
            ok = false;
            continue;
        }
        if (!is_reference(target)) {
            log_error("Only relative URI material target supported for <instance_material>.");
            ok = false;
            continue;
        }
        const String target_id = reference_id(target);
        auto found = material_ids_.find(std::string(target_id.c_str(), size_t(target_id.length())));
        const TiXmlElement* material = found == material_ids_.end() ? nullptr : found->second;
        if (!material) {
            log_error(String("Material with id '%1' referenced by geometry material symbol '%2' not found.")
                          .arg(target_id)
                          .arg(symbol));
            ok = false;
            continue;
        }
        const String material_name = attribute(material, "name");
        if (material_name.empty()) {
            log_warning(String("Material with id '%1' referenced by geometry material symbol '%2' has no name "
                               "assigned. Empty material name will be assigned to the mesh part.")
                            .arg(target_id)
                            .arg(symbol));
        }
        // Binds the first part with a matching symbol only. A symbol that matches no part is
        // ignored, and a later binding of the same symbol overwrites this one.
        for (int i = 0; i < geometry.parts.count(); ++i) {
            if (geometry.parts[i].material_symbol == symbol) {
                ids[i] = target_id;
                names[i] = material_name;
                break;
            }
        }
    }
    return ok;
}

bool ColladaDocument::read_nodes(const TiXmlElement* element, std::vector<std::unique_ptr<ColladaNode>>& nodes) {
    bool ok = true;
    for (const TiXmlElement* e = element->FirstChildElement("node"); e; e = e->NextSiblingElement("node")) {
        auto node = std::make_unique<ColladaNode>();
        if (!read_node(e, *node)) ok = false;
        // Failed nodes are kept, so the tree shape still matches the document when the caller
        // drops or uses it.
        nodes.push_back(std::move(node));
    }
    return ok;
}

bool ColladaDocument::read_animations_library() {
    const TiXmlElement* library = root_->FirstChildElement("library_animations");
    if (!library) return true;
    bool ok = true;
    // A failed animation is dropped, and the others are still read.
    for (const TiXmlElement* a = library->FirstChildElement("animation"); a; a = a->NextSiblingElement("animation")) {
        auto animation = std::make_unique<ColladaAnimation>();
        if (read_animation(a, *animation)) {
            animations.push_back(std::move(animation));
        } else {
            ok = false;
        }
    }
    return ok;
}

namespace {

// Splits a channel target "node/sid.member"; false after logging.
bool split_target(const String& target, ColladaChannel& channel) {
    Array<String> path;
    // Splits at "/" and drops empty segments: "box//translate.X" still gives [box, translate.X],
    // while "/" alone gives an empty path.
    for (const char *p = target.c_str(), *start = p;; ++p) {
        if (*p == '/' || *p == 0) {
            if (p > start) path.push_back(String(start, static_cast<int>(p - start)));
            if (*p == 0) break;
            start = p + 1;
        }
    }
    if (path.empty()) {
        log_error(String("Empty or invalid SID reference '%1'.").arg(target));
        log_error("Invalid target of animation channel.");
        return false;
    }
    // Copied because path.back() is overwritten below while dot still points into this text.
    const String last = path.back();
    const char* dot = std::strchr(last.c_str(), '.');
    // At most one dot is allowed in the last segment; "a.b.c" is refused.
    if (dot && std::strchr(dot + 1, '.')) {
        log_error(String("Invalid last path element of SID reference '%1'.").arg(target));
        log_error("Invalid target of animation channel.");
        return false;
    }
    channel.member = COLLADA_MEMBER_NONE;
    // For example, "box/translate.X" gives the path [box, translate] with member X. Without a dot
    // the member stays NONE.
    if (dot) {
        const String member(dot + 1);
        path.back() = String(last.c_str(), static_cast<int>(dot - last.c_str()));
        if (member == "X") channel.member = COLLADA_MEMBER_X;
        else if (member == "Y") channel.member = COLLADA_MEMBER_Y;
        else if (member == "Z") channel.member = COLLADA_MEMBER_Z;
        else if (member == "ANGLE") channel.member = COLLADA_MEMBER_ANGLE;
        else channel.member = COLLADA_MEMBER_OTHER;
    }
    channel.target_path = std::move(path);
    return true;
}

}  // namespace

bool ColladaDocument::read_animation(const TiXmlElement* element, ColladaAnimation& animation) {
    animation.id = attribute(element, "id");
    animation.name = attribute(element, "name");
    bool ok = true;
    // Nested animations are read recursively. A failed child is dropped, but its siblings and this
    // animation's own sources, samplers and channels are still read.
    for (const TiXmlElement* a = element->FirstChildElement("animation"); a; a = a->NextSiblingElement("animation")) {
        auto child = std::make_unique<ColladaAnimation>();
        if (read_animation(a, *child)) {
            animation.children.push_back(std::move(child));
        } else {
            ok = false;
        }
    }
    for (const TiXmlElement* s = element->FirstChildElement("source"); s; s = s->NextSiblingElement("source")) {
        ColladaSource source;
        if (read_animation_source(s, source)) {
            animation.sources.push_back(std::move(source));
        } else {
            ok = false;
        }
    }
    for (const TiXmlElement* s = element->FirstChildElement("sampler"); s; s = s->NextSiblingElement("sampler")) {
        ColladaSampler sampler;
        sampler.id = attribute(s, "id");
        // A sampler whose inputs fail is dropped whole.
        if (read_inputs(s, sampler.inputs)) {
            animation.samplers.push_back(std::move(sampler));
        } else {
            ok = false;
        }
    }
    for (const TiXmlElement* c = element->FirstChildElement("channel"); c; c = c->NextSiblingElement("channel")) {
        const String source = attribute(c, "source");
        const String target = attribute(c, "target");
        if (source.empty()) {
            log_error("Source sampler not specified for animation channel.");
            ok = false;
            continue;
        }
        if (!is_reference(source)) {
            log_error("Only local source samplers supported for animation channel.");
            ok = false;
            continue;
        }
        if (target.empty()) {
            log_error("Target of animation channel not specified.");
            ok = false;
            continue;
        }
        ColladaChannel channel;
        // The sampler id is kept without checking that a sampler with that id exists in this
        // animation.
        channel.sampler_id = reference_id(source);
        if (!split_target(target, channel)) {
            ok = false;
            continue;
        }
        // Only "node/sid.member" targets with a member ordered at or after COLLADA_MEMBER_X are
        // kept.
        if (channel.target_path.count() != 2 || channel.member < COLLADA_MEMBER_X) {
            log_error("Invalid target of animation channel, expected 'box/translate.X' format.");
            ok = false;
            continue;
        }
        animation.channels.push_back(std::move(channel));
    }
    return ok;
}

}  // namespace me

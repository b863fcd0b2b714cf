// The COLLADA document reader: one document parsed into the subset the
// engine supports, every length and direction turned into the engine's Z-up
// convention, and every triangle list built into de-duplicated vertex streams
// with a 16-bit index list.
//
// The reader is strict: anything outside the subset that would change the
// result is a logged error that fails the whole document; what can be dropped
// without changing geometry is a warning. COLLADA documents come from outside,
// so every count and index is checked against the data actually present and
// no memory is ever reserved from a count the document declares.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/array.h"
#include "core/math.h"
#include "core/string.h"

class TiXmlDocument;
class TiXmlElement;

namespace me {

constexpr int32_t k_max_collada_instanced_parts = 65536;

enum ColladaUpAxis : int32_t { COLLADA_X_UP = 0, COLLADA_Y_UP = 1, COLLADA_Z_UP = 2 };

enum ColladaStreamKind : int32_t {
    COLLADA_STREAM_NONE = 0,
    COLLADA_STREAM_POSITION = 1,
    COLLADA_STREAM_NORMAL = 2,
    COLLADA_STREAM_TANGENT = 3,
    COLLADA_STREAM_BINORMAL = 4,
    COLLADA_STREAM_TEXCOORD = 5,
};

struct ColladaSource {
    enum Kind : int32_t { FLOATS = 0, NAMES = 1 };
    String id;
    int32_t kind = FLOATS;
    Array<float> floats;
    Array<String> names;
    int32_t stride = 1;  // components per element, at least 1
};

struct ColladaInput {
    String semantic;
    String source;  // without the leading "#"
    int32_t offset = 0;
    int32_t set = 0;
    int32_t stream_kind = COLLADA_STREAM_NONE;
    int32_t component_count = 0;
};

struct ColladaMeshPart {
    String material_symbol;
    int32_t triangle_count = 0;
    int32_t indices_per_corner = 0;
    Array<ColladaInput> inputs;
    Array<int32_t> raw_indices;

    // Built data: one entry per vertex in each stream the part has.
    int32_t vertex_count = 0;
    Array<uint16_t> indices;
    Array<Vec3> positions;
    Array<Vec3> normals;
    Array<Vec3> tangents;
    Array<Vec3> binormals;
    Array<Vec2> texcoords;
};

struct ColladaGeometry {
    String id;
    bool convex = false;
    Array<ColladaSource> sources;
    String vertices_id;
    String position_source_id;
    Array<ColladaMeshPart> parts;
};

struct ColladaTransform {
    enum Kind : int32_t { TRANSLATE = 1, ROTATE = 2, SCALE = 4, MATRIX = 8 };
    int32_t kind = TRANSLATE;
    String sid;
    Matrix4 matrix;
    Vec3 translation;
    Vec3 rotation_axis;
    float rotation_turns = 0.0f;
    Quaternion rotation;
    Vec3 scale{1.0f, 1.0f, 1.0f};

    // Recomputes the rotation (rotate) and the matrix from the kind's values.
    void update_matrix();
    // Sets one animated component: X, Y or Z of a translate (converted to
    // the engine's axes), ANGLE of a rotate (degrees). Other pairs do nothing.
    void apply_channel_value(int32_t member, float value, int32_t up_axis);
};

struct ColladaNode {
    String id;
    String name;
    Array<ColladaTransform> transforms;
    std::vector<std::unique_ptr<ColladaNode>> children;
    Array<const ColladaGeometry*> geometries;
    // Per instanced geometry, one entry per part of that geometry.
    Array<Array<String>> material_ids;
    Array<Array<String>> material_names;
    ColladaNode* parent = nullptr;

    // The local pose from the transformations; scales are skipped.
    void compute_pose(Vec3& translation, Quaternion& rotation) const;
};

// The pose of a list of transformations (a node's, or an animated copy).
void compute_transforms_pose(const Array<ColladaTransform>& transforms, Vec3& translation, Quaternion& rotation);

struct ColladaVisualScene {
    String id;
    std::vector<std::unique_ptr<ColladaNode>> nodes;
};

enum ColladaChannelMember : int32_t {
    COLLADA_MEMBER_NONE = 0,
    COLLADA_MEMBER_OTHER = 1,
    COLLADA_MEMBER_X = 2,
    COLLADA_MEMBER_Y = 3,
    COLLADA_MEMBER_Z = 4,
    COLLADA_MEMBER_ANGLE = 5,
};

struct ColladaSampler {
    String id;
    Array<ColladaInput> inputs;
};

struct ColladaChannel {
    String sampler_id;  // without the "#"
    Array<String> target_path;
    int32_t member = COLLADA_MEMBER_NONE;
};

struct ColladaAnimation {
    String id;
    String name;
    std::vector<std::unique_ptr<ColladaAnimation>> children;
    Array<ColladaSource> sources;
    Array<ColladaSampler> samplers;
    Array<ColladaChannel> channels;
};

class ColladaDocument {
public:
    ColladaDocument();
    ~ColladaDocument();
    ColladaDocument(const ColladaDocument&) = delete;
    ColladaDocument& operator=(const ColladaDocument&) = delete;

    // Reads and parses the file, then fills the model. False on any error
    // (already logged).
    bool load(const String& path, bool read_animations);
    // The same from text already in memory.
    bool load_text(const String& text, bool read_animations);

    // Null after logging "Geometry mesh '%1' not found.".
    const ColladaGeometry* find_geometry(const String& id) const;
    // Null after logging "Visual scene '%1' not found.".
    ColladaVisualScene* find_visual_scene(const String& id) const;

    int32_t up_axis = COLLADA_Y_UP;
    std::vector<std::unique_ptr<ColladaGeometry>> geometries;
    std::vector<std::unique_ptr<ColladaVisualScene>> visual_scenes;
    std::vector<std::unique_ptr<ColladaAnimation>> animations;
    ColladaVisualScene* instanced_visual_scene = nullptr;

private:
    bool read(bool read_animations);
    bool read_geometries();
    bool read_visual_scenes();
    // A node: its transforms, its geometry instances with their material
    // bindings, and its child nodes. False when any of them failed.
    bool read_node(const TiXmlElement* element, ColladaNode& node);
    bool read_node_transforms(const TiXmlElement* element, ColladaNode& node);
    bool read_geometry_instance(const TiXmlElement* element, ColladaNode& node);
    // Fills the material id and name of each part whose symbol is bound.
    bool bind_instance_materials(const TiXmlElement* instance, const ColladaGeometry& geometry, Array<String>& ids,
                                 Array<String>& names);
    // The <node> children of an element (a visual scene or a node), each
    // kept even when it failed. False when any of them failed.
    bool read_nodes(const TiXmlElement* element, std::vector<std::unique_ptr<ColladaNode>>& nodes);
    bool read_animations_library();
    bool read_animation(const TiXmlElement* element, ColladaAnimation& animation);

    std::unique_ptr<TiXmlDocument> xml_;
    const TiXmlElement* root_ = nullptr;
    // The first geometry and the first material element of each id.
    std::unordered_map<std::string, const ColladaGeometry*> geometry_ids_;
    std::unordered_map<std::string, const TiXmlElement*> material_ids_;
    // Parts of all geometry instances so far: each gets material entries
    // (and may get a warning), so their number is bounded.
    int64_t instanced_parts_ = 0;
};

// The first node with that id, depth first (a node before its children,
// children before the node's next sibling); null when there is none.
const ColladaNode* find_node_by_id(const std::vector<std::unique_ptr<ColladaNode>>& nodes, const String& id);

// Component `index` (0 to 2) of a document vector as the engine component it
// goes to, with its sign applied to `value`.
void convert_axis(int32_t index, float value, int32_t up_axis, int32_t& out_index, float& out_value);
// A whole vector from document axes to the engine's.
Vec3 convert_vector(const Vec3& v, int32_t up_axis);

}  // namespace me

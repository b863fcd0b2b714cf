/*
 * Loads a mesh resource from its def: the "file" slot (the resource's own name when absent) names
 * a COLLADA document, and "generate_tangents" defaults to true. build_mesh walks the document and
 * hands each placement to a sink, which asks the current buffer factory for GPU buffers and
 * records them with the placement's node, material name, format and counts. The document lives
 * only in an inner scope, so it is released before the results are stored. Node names are then
 * interned, a name-sorted node order and a byte parent table are built, and the members are
 * replaced only after every step has succeeded.
 */
#include "render/collada/mesh_resource.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/name.h"
#include "core/script_readers.h"
#include "render/collada/collada_document.h"

namespace me {

ResourceTypeRecord MeshResource::kind(&MeshResource::class_record, "mesh", "g_mesh_resource_defs");
ME_DEFINE_CLASS(MeshResource, "MeshResource", "MeshResource", &ResourceObject::class_record, &MeshResource::kind,
                &make_resource<MeshResource>);

namespace {
MeshBufferFactory* g_factory = nullptr;
}  // namespace

MeshBufferFactory& renderer_mesh_buffer_factory();

void set_mesh_buffer_factory(MeshBufferFactory* factory) { g_factory = factory; }
// Uses the factory set by set_mesh_buffer_factory when there is one, and
// renderer_mesh_buffer_factory otherwise, so passing null restores the default.
MeshBufferFactory& mesh_buffer_factory() { return g_factory ? *g_factory : renderer_mesh_buffer_factory(); }

MeshResource::~MeshResource() {
    parts_.clear();
    node_parents_.clear();
    node_order_.clear();
    nodes_.clear();
}

bool MeshResource::load() {
    const ScriptObject def = get_def();
    const String name = get_name();
    const String file = get_string_slot_or(def, "file", name.c_str());
    const bool generate_tangents = get_bool_slot(def, "generate_tangents", true);

    String failed("Unable to load mesh resource '%1'.");
    failed.arg(name);

    MeshBuildResult built;
    Array<MeshPartBuffers> parts;
    {
        ColladaDocument document;
        if (!document.load(file, false)) {
            log_error(failed);
            return false;
        }
        MeshBufferFactory& factory = mesh_buffer_factory();
        // A factory failure makes the sink return false, which stops the build; the parts already
        // made stay in the local `parts` and are released with it, leaving the members untouched.
        const bool ok = build_mesh(document, generate_tangents, built, [&](const MeshPlacementData& data) {
            MeshPartBuffers buffers;
            if (!factory.create(data, buffers)) return false;
            buffers.node_index = data.node;
            buffers.material_name = data.material_name;
            buffers.format = data.format;
            buffers.vertex_count = data.vertex_count;
            buffers.index_count = data.index_count;
            parts.push_back(std::move(buffers));
            return true;
        });
        if (!ok) {
            log_error(failed);
            return false;
        }
    }

    // With no name table (g_names null), every node keeps the id -1.
    for (int i = 0; i < built.nodes.count(); ++i)
        built.nodes[i].name = g_names ? g_names->get_id_of_string(built.node_names[i]) : -1;
    std::vector<std::pair<int32_t, int>> order;
    for (int i = 0; i < built.nodes.count(); ++i) order.emplace_back(built.nodes[i].name, i);
    // The sort is stable, so nodes with equal ids keep their tree order; for example, ids [7, -1,
    // 3] give the order [1, 2, 0].
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<int32_t, int>& a, const std::pair<int32_t, int>& b) { return a.first < b.first; });
    nodes_ = std::move(built.nodes);
    // At most 127 nodes, so every index fits a byte, and 255 can never be taken for a real parent.
    for (const auto& entry : order) node_order_.push_back(static_cast<uint8_t>(entry.second));
    for (const MeshNode& node : nodes_) node_parents_.push_back(node.parent < 0 ? 255 : static_cast<uint8_t>(node.parent));
    parts_ = std::move(parts);
    return true;
}

}  // namespace me

// Model resources (kind "model"): a mesh with one material per mesh part,
// prepared as draw items, one per material pass of every part. Models are
// only loaded; the engine draws none. With no material class, no model
// finishes loading.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/resource.h"
#include "render/collada/material.h"
#include "render/collada/mesh_resource.h"
#include "render/shader.h"
#include "render/vertex_geometry.h"

namespace me {

struct ModelDrawItem {
    int32_t node_index = -1;
    int32_t pass_value = -1;
    Ref<Material> material;
    Ref<Shader> shader;
    Ref<VertexGeometry> geometry;  // the part's buffers set up for the pass's shader
    MaterialTextureBinding textures[5];
    int32_t texture_count = 0;
};

class ModelResource : public ResourceObject {
    ME_DECLARE_CLASS()
public:
    static ResourceTypeRecord kind;
    ~ModelResource() override;
    bool load() override;

    MeshResource* mesh() const { return mesh_.get(); }
    const Array<Ref<Material>>& materials() const { return materials_; }
    const Array<ModelDrawItem>& draw_items() const { return draw_items_; }

private:
    bool build();

    Ref<MeshResource> mesh_;
    Array<Ref<Material>> materials_;
    Array<ModelDrawItem> draw_items_;
};

}  // namespace me

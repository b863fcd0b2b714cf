// Materials (kind "material", definitions in `g_material_defs`): a declared
// resource kind that no class implements, so every material lookup fails and
// no model finishes loading. What a model reads of a material is here, so that
// a material class can be supplied: up to 4 passes, each with an integer, a
// shader and up to 5 texture bindings.
#pragma once
#include <cstdint>

#include "core/resource.h"
#include "render/shader.h"

namespace me {

struct MaterialTextureBinding {
    Ref<ResourceObject> resource;
    int32_t value = 0;
};

struct MaterialPass {
    int32_t value = -1;
    Ref<Shader> shader;
    MaterialTextureBinding textures[5];
    int32_t texture_count = 0;
};

class Material : public ResourceObject {
    ME_DECLARE_CLASS()
public:
    static ResourceTypeRecord kind;
    static constexpr int32_t k_max_passes = 4;

    // The passes in order (at most k_max_passes).
    virtual int32_t pass_count() const { return 0; }
    virtual const MaterialPass* pass(int32_t index) const { return nullptr; }
};

}  // namespace me

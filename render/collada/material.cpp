#include "render/collada/material.h"

namespace me {

// No factory: the kind is declared without an implementing class.
ResourceTypeRecord Material::kind(&Material::class_record, "material", "g_material_defs");
ME_DEFINE_CLASS(Material, "Material", "Material", &ResourceObject::class_record, &Material::kind);

}  // namespace me

#include "core/class_records.h"

#include "core/resource.h"

namespace me::class_records {

// Declared resource classes without an implementation yet: they belong to
// their kind but have no factory, so a request names the kind's missing class.
ClassRecord ClipResource("ClipResource", "ClipResource", &ResourceObject::class_record, &resource_kinds::clip);
ClassRecord AnimResource("AnimResource", "AnimResource", &ResourceObject::class_record, &resource_kinds::anim);
ClassRecord EmitterResource("EmitterResource", "EmitterResource", &ResourceObject::class_record,
                            &resource_kinds::emitter);
ClassRecord Emitter2DResource("Emitter2DResource", "Emitter2DResource", &EmitterResource, &resource_kinds::emitter);
ClassRecord Emitter3DResource("Emitter3DResource", "Emitter3DResource", &EmitterResource, &resource_kinds::emitter);
ClassRecord Font("Font", "Font", &ResourceObject::class_record, &resource_kinds::font);
// Materials are a declared kind that no class implements.
ClassRecord Material("Material", "Material", &ResourceObject::class_record, &resource_kinds::material);
ClassRecord MeshResource("MeshResource", "MeshResource", &ResourceObject::class_record, &resource_kinds::mesh);
ClassRecord ModelResource("ModelResource", "ModelResource", &ResourceObject::class_record, &resource_kinds::model);
ClassRecord Shader("Shader", "Shader", &ResourceObject::class_record, &resource_kinds::shader);
ClassRecord Sprite("Sprite", "Sprite", &ResourceObject::class_record, &resource_kinds::sprite);
ClassRecord Texture("Texture", "Texture", &ResourceObject::class_record, &resource_kinds::texture);
ClassRecord Sound("Sound", "Sound", &ResourceObject::class_record, &resource_kinds::sound);

}  // namespace me::class_records

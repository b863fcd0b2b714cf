// Class records of resource classes that the engine declares but does not
// implement yet. Each resource kind needs its base class record; the class
// that implements a kind takes its record over (with ME_DEFINE_CLASS and a
// factory) and its placeholder here goes away.
#pragma once
#include "core/class_record.h"

namespace me::class_records {

extern ClassRecord ClipResource;
extern ClassRecord AnimResource;
extern ClassRecord EmitterResource;
extern ClassRecord Emitter2DResource;
extern ClassRecord Emitter3DResource;
extern ClassRecord Font;
extern ClassRecord Material;
extern ClassRecord MeshResource;
extern ClassRecord ModelResource;
extern ClassRecord Shader;
extern ClassRecord Sprite;
extern ClassRecord Texture;
extern ClassRecord Sound;

}  // namespace me::class_records

// Baking the node animations of a COLLADA document into a sample table: one
// track per animated node, sampled just under 30 times per second, each
// sample a translation and a rotation, with only the components that change
// stored per sample.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/math.h"
#include "core/string.h"

namespace me {

class ColladaDocument;

enum AnimVaryingBits : uint32_t {
    ANIM_TRANSLATION_X = 1,
    ANIM_TRANSLATION_Y = 2,
    ANIM_TRANSLATION_Z = 4,
    ANIM_ROTATION_X = 8,
    ANIM_ROTATION_Y = 16,
    ANIM_ROTATION_Z = 32,
};

struct AnimTrack {
    int32_t name = -1;  // interned name id of the animated node
    Vec3 rest_translation;
    Quaternion rest_rotation;
    uint32_t varying_mask = 0;
    int32_t first_column = 0;
};

struct AnimTable {
    Array<AnimTrack> tracks;
    Array<String> track_names;  // the animated nodes' names, one per track
    float duration = 0.0f;
    int32_t frame_count = 0;   // the table holds frame_count + 1 samples
    int32_t column_count = 0;  // varying components over all tracks
    Array<float> values;       // (frame_count + 1) x column_count
};

constexpr int32_t k_max_anim_tracks = 256;
// Bounds on the work and memory of baking one animation.
constexpr int32_t k_max_anim_samples = 65536;           // samples per track
constexpr int32_t k_max_anim_track_samples = 1 << 22;   // samples over all tracks
constexpr int32_t k_max_anim_sampling_steps = 1 << 26;  // samples x (channels + transformations)

// Frames per duration unit: the largest float below 30.
constexpr float k_anim_sample_rate = 29.999998f;

// Gathers the tracks of the document's animations, checks their channels and
// samples them. False after logging the error. Track names are left as text
// (`name` stays -1); the caller interns them.
bool bake_animation(const ColladaDocument& document, AnimTable& out);

}  // namespace me

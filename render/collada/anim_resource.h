// Animation resources (kind "anim"): the node animations of a COLLADA
// document baked at load time into a table of samples, one track per
// animated node. Animations are only loaded; nothing plays them.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/resource.h"
#include "render/collada/anim_bake.h"

namespace me {

class AnimResource : public ResourceObject {
    ME_DECLARE_CLASS()
public:
    static ResourceTypeRecord kind;
    ~AnimResource() override;
    bool load() override;

    const Array<AnimTrack>& tracks() const { return tracks_; }
    // Track indices sorted by name id.
    const Array<uint8_t>& track_order() const { return track_order_; }
    float duration() const { return duration_; }
    int32_t frame_count() const { return frame_count_; }
    int32_t column_count() const { return column_count_; }
    // (frame_count + 1) rows of column_count values.
    const Array<float>& values() const { return values_; }

private:
    Array<AnimTrack> tracks_;
    Array<uint8_t> track_order_;
    float duration_ = 0.0f;
    int32_t frame_count_ = 0;
    int32_t column_count_ = 0;
    Array<float> values_;
};

}  // namespace me

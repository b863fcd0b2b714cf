// Clip resources: keyed animation data built by scripts. A resource holds a
// duration in clip ticks, a number of key frames, channel descriptors and a
// frame table of 32-bit cells; clips evaluate every channel at a time into
// one 32-bit value per channel. Scripts fill a resource, call `finish` and
// store it in the slot `_clip_resource` of a definition in
// `g_clip_resource_defs`; the kind "clip" then hands it out by name.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/resource.h"
#include "core/script_object.h"
#include "core/string.h"
#include "render/sprite.h"

namespace me::clip {

class Clip;

// Clip time unit: ticks of 10 microseconds.
enum : int32_t {
    CLIP_TICKS_PER_SECOND = 100000,
    CLIP_TICKS_PER_MILLISECOND = 100,
    CLIP_TICKS_PER_MINUTE = 6000000,
    CLIP_TICKS_PER_HOUR = 360000000,
};

enum ChannelKind : int32_t { CHANNEL_FLOAT = 0, CHANNEL_INT = 1, CHANNEL_FIXED = 2 };

struct ClipChannel {
    int32_t kind = CHANNEL_FLOAT;
    int32_t column = -1;         // negative: a constant channel
    uint32_t default_value = 0;  // a float's bits for kind 0, an integer otherwise
};

// Where a time falls among the key frames.
struct FramePosition {
    int32_t frame = 0;
    int32_t next_frame = 0;
    float fraction = 0.0f;
    int32_t fixed_fraction = 0;  // 16.16
};

// The bits of a float as a 32-bit cell and back.
uint32_t float_bits(float f);
float bits_float(uint32_t bits);

class ClipResource : public ResourceObject {
    ME_DECLARE_CLASS()
public:
    // The kind "clip" (`g_clip_resource_defs`).
    static ResourceTypeRecord kind;

    // The longest duration in ticks: one tick past the end still fits 32 bits.
    static constexpr uint32_t k_max_duration = 0xFFFFFFFEu;
    // The largest frame table (cells) and channel list a script may ask for.
    static constexpr int64_t k_max_cells = int64_t(1) << 22;
    static constexpr int64_t k_max_channels = int64_t(1) << 16;

    ClipResource();
    ~ClipResource() override;

    // Clips never load from a definition: always false, after an error line.
    bool load() override;

    // Milliseconds in and out; the duration saturates at 0 and k_max_duration.
    void set_duration_in_milliseconds(int64_t ms);
    uint32_t duration_in_milliseconds() const { return duration / 100; }

    // New channels {0, -1, 0} and a zeroed frame table. False (with the
    // reason in *error, nothing changed) for negative counts or a table or
    // channel list beyond the limits.
    bool init_channels(int64_t frames, int64_t channel_count, int64_t columns, String* error);
    // Sets channel `channel` to `kind` reading column `column` (negative for
    // a constant); its default is element 0 of `data`, and with a column,
    // element i goes to frame i. False (nothing changed) for an index or
    // column outside the resource.
    bool set_channel_data(int32_t kind, int64_t channel, int64_t column, const ScriptObject& data, String* error);
    // Looks every string up as a sprite; true when each named one.
    bool set_sprite_names(const ScriptObject& names);
    void set_commands(const ScriptObject& array);
    // Load state loaded: lookups by name never run the standard load.
    void finish();

    FramePosition time_to_frame(uint32_t time) const;
    uint32_t frame_start(int32_t frame) const;
    // One value per channel into out[0 .. count); channels past `count` are
    // skipped, outputs past the channel list are left alone.
    void evaluate(const FramePosition& at, uint32_t* out, int count) const;
    // The raw cell of a channel at a frame: its default when it is constant
    // or the frame is outside the table.
    uint32_t channel_cell(int channel, int frame) const;
    const ClipChannel* channel(int index) const {
        return index >= 0 && index < channels.count() ? &channels[index] : nullptr;
    }
    Sprite* sprite(int index) const;

    uint32_t duration = 0;
    int32_t frame_count = 0;
    Array<ClipChannel> channels;
    int32_t column_count = 0;
    Array<uint32_t> frame_table;
    Array<Ref<Sprite>> sprites;
    Array<ScriptObject> sprite_names;
    Array<ScriptObject> commands;
    ScriptObject instantiator;
};

// The clip the instantiator of the named resource builds; null when there
// is no such resource, the call fails, or it returns no Clip.
Ref<Clip> instantiate_clip(const ScriptObject& resource_name);
Ref<Clip> instantiate_clip(const char* resource_name);

// The sprite resource of that name (loaded on first use); null for a
// non-string or an unknown name.
Ref<Sprite> find_sprite(const ScriptObject& name);

}  // namespace me::clip

/*
 * Clip resources are built by scripts, not loaded: init_channels sizes the channel list and a
 * zeroed frame table, set_channel_data fills one table column per channel, and finish marks the
 * resource loaded. The factory of the kind "clip" then hands out the resource that a definition
 * stored in `_clip_resource`. At play time, time_to_frame places a tick time between two evenly
 * spaced key frames, with a float fraction and a 16.16 fraction. evaluate then blends each
 * channel's cells from those two rows into one 32-bit value. Float cells are raw float bits,
 * converted through float_bits and bits_float. instantiate_clip runs a resource's script
 * instantiator to build a Clip.
 */
#include "clip/clip_resource.h"

#include <cstring>

#include "clip/clip.h"
#include "core/invariant.h"
#include "core/log.h"
#include "core/script_readers.h"
#include "core/binding.h"
#include "script/script_host.h"

namespace me::clip {

namespace {

// The factory of the kind "clip": the resource a script built and stored in
// the definition's `_clip_resource` slot.
Ref<ResourceObject> make_clip_resource(const ScriptObject& name, const ScriptObject& def) {
    // Each failure logs and returns a null reference, so the name lookup yields no resource.
    if (!has_slot(def, "_clip_resource")) {
        log_error("Can't load clip resource, _clip_resource not found, def is not valid.");
        return Ref<ResourceObject>();
    }
    const ScriptObject slot = get_slot(def, "_clip_resource");
    ClipResource* resource = nullptr;
    // The StackGuard restores the VM stack after the slot is pushed, so the instance can be read
    // as a native ClipResource.
    if (slot.is_instance() && g_vm) {
        StackGuard guard(g_vm);
        slot.push(g_vm);
        resource = get_instance<ClipResource>(g_vm, -1);
    }
    if (!resource) {
        log_error("Can't load clip resource, _clip_resource is not valid engine object.");
        return Ref<ResourceObject>();
    }
    Ref<ResourceObject> held(resource);
    // The resource takes the name it was requested by. load's error line reports that name.
    resource->set_name(name);
    return held;
}

}  // namespace

ResourceTypeRecord ClipResource::kind(&ClipResource::class_record, "clip", "g_clip_resource_defs");
ME_DEFINE_CLASS(ClipResource, "ClipResource", "ClipResource", &ResourceObject::class_record, &ClipResource::kind,
                &make_clip_resource);

// memcpy copies the bits without breaking aliasing rules. For example, 1.0f becomes 0x3F800000,
// and bits_float reverses it.
uint32_t float_bits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float bits_float(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

ClipResource::ClipResource() = default;
ClipResource::~ClipResource() = default;

// finish sets the load state to loaded, so a finished resource does not come through here.
bool ClipResource::load() {
    String text("Unable to load clip resource '%1', clips doesn't use standard resource loading.");
    text.arg(name.is_string() ? name.c_str() : "");
    log_error(text);
    return false;
}

// Milliseconds become ticks at 100 each, so 1500 ms is 150000 ticks. Any ms above 42949672
// saturates to 0xFFFFFFFE. duration_in_milliseconds truncates on the way back.
void ClipResource::set_duration_in_milliseconds(int64_t ms) {
    if (ms <= 0) duration = 0;
    else if (ms > int64_t(k_max_duration / 100)) duration = k_max_duration;
    else duration = uint32_t(ms * 100);
}

// Every check runs before anything is cleared, so a refused call leaves the old channels and table
// in place.
bool ClipResource::init_channels(int64_t frames, int64_t channel_count, int64_t columns, String* error) {
    if (frames < 0 || channel_count < 0 || columns < 0) {
        *error = "Frame, channel and column counts can't be negative.";
        return false;
    }
    if (channel_count > k_max_channels) {
        *error = "Too many clip channels.";
        return false;
    }
    // Each factor is below 2^31 after the checks above, so the product fits.
    if (frames > k_max_cells || columns > k_max_cells || frames * columns > k_max_cells) {
        *error = "Clip frame table too large.";
        return false;
    }
    // The new channels are float, constant (column -1) and default 0. The old data is dropped, so
    // set_channel_data must follow this call. Example: 10 frames and 3 columns give 30 cells, with
    // frame f's row starting at f*3.
    channels.clear();
    channels.resize(int(channel_count));
    frame_table.clear();
    frame_table.resize(int(frames * columns));  // zeroed: cells no channel writes read 0
    frame_count = int32_t(frames);
    column_count = int32_t(columns);
    return true;
}

// Any negative column becomes -1, a constant channel. A column at or above column_count is
// refused, so every column is refused when there are 0 columns. Element 0 is the default even for
// a table channel. Example: 3 columns, 4 frames and column 1 write cells 1, 4, 7 and 10.
bool ClipResource::set_channel_data(int32_t channel_kind, int64_t index, int64_t column, const ScriptObject& data,
                                    String* error) {
    if (index < 0 || index >= channels.count()) {
        *error = "Clip channel index out of range.";
        return false;
    }
    if (column >= column_count) {
        *error = "Clip channel column out of range.";
        return false;
    }
    // Float channels store the float's bits. Int and fixed channels store the integer cut to 32
    // bits.
    auto read = [&](int i) -> uint32_t {
        if (channel_kind == CHANNEL_FLOAT) return float_bits(get_float_at(data, i, 0.0f));
        return uint32_t(get_int_at(data, i));
    };
    ClipChannel& c = channels[int(index)];
    c.kind = channel_kind;
    c.column = column < 0 ? -1 : int32_t(column);
    c.default_value = read(0);
    if (c.column >= 0) {
        for (int f = 0; f < frame_count; ++f) frame_table[f * column_count + c.column] = read(f);
    }
    return true;
}

Ref<Sprite> find_sprite(const ScriptObject& name) {
    if (!name.is_string()) return Ref<Sprite>();
    return get_sprite_by_script_name(name);
}

// The new arrays are built aside and then moved in. Non-string elements keep an empty slot and do
// not make the result false, so indices still match the script array. A non-array argument empties
// both lists and returns true.
bool ClipResource::set_sprite_names(const ScriptObject& names) {
    const int count = names.is_array() ? get_array_size(names) : 0;
    Array<Ref<Sprite>> new_sprites;
    Array<ScriptObject> new_names;
    new_sprites.resize(count);
    new_names.resize(count);
    bool all_found = true;
    for (int i = 0; i < count; ++i) {
        const ScriptObject element = get_slot_at(names, i);
        if (!element.is_string()) continue;
        new_names[i] = element;
        new_sprites[i] = find_sprite(element);
        if (!new_sprites[i]) all_found = false;
    }
    sprites = std::move(new_sprites);
    sprite_names = std::move(new_names);
    return all_found;
}

// A non-array argument leaves no commands.
void ClipResource::set_commands(const ScriptObject& array) {
    const int count = array.is_array() ? get_array_size(array) : 0;
    Array<ScriptObject> copy;
    copy.resize(count);
    for (int i = 0; i < count; ++i) copy[i] = get_slot_at(array, i);
    commands = std::move(copy);
}

// Only the load-state bits are replaced; the other flag bits are kept.
void ClipResource::finish() { flags = (flags & ~LOAD_STATE_MASK) | LOADED; }

// Key frame k sits at k*duration/(frame_count-1), so the last frame sits at the duration. Example:
// duration 1000, 5 frames, time 300 gives f = 300*4/1000 = 1 and s0 = 250, s1 = 500. That yields
// offset 50, length 250, fraction 0.2, fixed_fraction 13107 and next_frame 2. At time 1000, f is 4
// and next_frame stays 4.
FramePosition ClipResource::time_to_frame(uint32_t time) const {
    FramePosition p;
    const uint32_t d_total = duration;
    if (d_total == 0 || frame_count <= 1) return p;
    if (time > d_total) time = d_total;
    const uint64_t d = uint64_t(frame_count - 1);
    const uint64_t f = uint64_t(time) * d / d_total;
    p.frame = int32_t(f);
    p.next_frame = f + 1 < uint64_t(frame_count) ? int32_t(f + 1) : int32_t(f);
    // s0 and s1 match frame_start of f and f+1. Example: duration 2, 5 frames, time 1 gives f = 2,
    // s0 = 1, s1 = 1. That is frame 2 with fraction 0.
    const uint64_t s0 = f * d_total / d;
    const uint64_t s1 = (f + 1) * d_total / d;
    const uint32_t offset = uint32_t(time - s0);
    const uint32_t length = uint32_t(s1 - s0);
    // A frame shorter than one tick (fewer ticks than frames) has no inside.
    if (length == 0) return p;
    p.fraction = float(double(offset) / double(length));
    p.fixed_fraction = int32_t((int64_t(offset) * 65536) / int64_t(length));
    return p;
}

// Rounded down, as in time_to_frame. Example: duration 1000, 5 frames, frame 3 starts at 750.
uint32_t ClipResource::frame_start(int32_t frame) const {
    if (duration == 0 || frame_count <= 1 || frame <= 0) return 0;
    return uint32_t(uint64_t(frame) * duration / uint64_t(frame_count - 1));
}

uint32_t ClipResource::channel_cell(int index, int frame) const {
    const ClipChannel* c = channel(index);
    if (!c) return 0;
    if (c->column < 0 || c->column >= column_count || frame < 0 || frame >= frame_count) return c->default_value;
    return frame_table[frame * column_count + c->column];
}

namespace {

// The cells of a frame, or null for a frame outside the table.
const uint32_t* frame_row(const ClipResource& r, int32_t frame) {
    // The invariant holds while init_channels alone sized the table as frame_count*column_count.
    if (frame < 0 || frame >= r.frame_count || r.column_count <= 0) return nullptr;
    ME_RELEASE_INVARIANT(int64_t(frame + 1) * r.column_count <= r.frame_table.count(),
                         "ClipResource: a frame's row outside the frame table");
    return r.frame_table.data() + int64_t(frame) * r.column_count;
}

}  // namespace

// Float channels blend linearly and int channels take the first frame's cell. Fixed channels add a
// 16.16 share of the wrapped signed difference, mod 2^32. Example: 0x10000 to 0x30000 at
// fixed_fraction 0x8000 gives delta 0x20000, product 0x100000000 and shifted value 0x10000, so the
// result is 0x20000.
void ClipResource::evaluate(const FramePosition& at, uint32_t* out, int count) const {
    const int n = channels.count() < count ? channels.count() : count;
    const bool no_table = frame_count <= 0 || column_count <= 0;
    // The two rows read, each checked once rather than a cell at a time; a
    // frame outside the table reads each channel's default (as channel_cell).
    const uint32_t* const row_a = frame_row(*this, at.frame);
    const uint32_t* const row_b = frame_row(*this, at.next_frame);
    const ClipChannel* const first = channels.begin();
    for (int i = 0; i < n; ++i) {
        const ClipChannel& c = first[i];
        if (no_table || c.column < 0 || c.column >= column_count) {
            out[i] = c.default_value;
            continue;
        }
        const uint32_t va = row_a ? row_a[c.column] : c.default_value;
        const uint32_t vb = row_b ? row_b[c.column] : c.default_value;
        switch (c.kind) {
            case CHANNEL_FLOAT: {
                const float a = bits_float(va), b = bits_float(vb);
                out[i] = float_bits(a + at.fraction * (b - a));
                break;
            }
            case CHANNEL_INT:
                out[i] = va;
                break;
            case CHANNEL_FIXED: {
                const int64_t delta = int64_t(int32_t(vb - va));
                out[i] = va + uint32_t(uint64_t((delta * int64_t(at.fixed_fraction)) >> 16));
                break;
            }
            default:
                break;
        }
    }
}

// An index outside the list gives null, and so does a slot whose name was missing or not found.
Sprite* ClipResource::sprite(int index) const {
    return index >= 0 && index < sprites.count() ? sprites[index].get() : nullptr;
}

// The Ref keeps the resource held while its instantiator runs. The closure gets the resource's
// script object, and its result counts only when it is a Clip instance.
Ref<Clip> instantiate_clip(const ScriptObject& resource_name) {
    if (!g_vm || !g_script_host) return Ref<Clip>();
    Ref<ResourceObject> found = get_resource(ClipResource::kind, resource_name);
    if (!found) return Ref<Clip>();
    Ref<ClipResource> resource(static_cast<ClipResource*>(found.get()));
    const ScriptObject instance = to_script_object(resource.get());
    const ScriptObject closure = resource->instantiator;
    ScriptObject result;
    if (!g_script_host->call_script_closure(&result, nullptr, closure, &instance)) return Ref<Clip>();
    if (!result.is_instance()) return Ref<Clip>();
    StackGuard guard(g_vm);
    result.push(g_vm);
    return Ref<Clip>(get_instance<Clip>(g_vm, -1));
}

Ref<Clip> instantiate_clip(const char* resource_name) {
    return instantiate_clip(make_script_string(resource_name));
}

}  // namespace me::clip

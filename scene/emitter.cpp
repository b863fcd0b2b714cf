/*
 * Loads emitter definitions from script tables and times particle release. EmitterResource::load
 * reads the delay, duration, pulse count and pulse timing; each accepts a single number or a
 * two-element [min, max] array. Emitter2DResource adds a box area and logs failures by name. An
 * Emitter draws its random duration, pulse limit and initial delay in reset. Each advance call
 * then takes the step time and returns how many particles to release, firing pulses whenever the
 * countdown runs out. is_finished checks the stop flags and limits. The 3D classes are only
 * registered by name.
 */
#include "scene/emitter.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/clock.h"
#include "core/log.h"
#include "core/script_readers.h"

namespace me {

ResourceTypeRecord EmitterResource::kind(&EmitterResource::class_record, "emitter", "g_emitter_defs");
ME_DEFINE_CLASS(EmitterResource, "EmitterResource", "EmitterResource", &ResourceObject::class_record,
                &EmitterResource::kind, nullptr);
ME_DEFINE_CLASS(Emitter2DResource, "Emitter2DResource", "Emitter2DResource", &EmitterResource::class_record,
                &EmitterResource::kind, nullptr);
ME_DEFINE_CLASS(Emitter, "Emitter", "Emitter", &EngineObject::class_record);
ME_DEFINE_CLASS(Emitter2D, "Emitter2D", "Emitter2D", &Emitter::class_record);

namespace {

// The 3D emitter classes exist by name only.
class Emitter3DResource : public EmitterResource {
    ME_DECLARE_CLASS()
};
class Emitter3D : public Emitter {
    ME_DECLARE_CLASS()
};
class Emitter3DArea : public RefCountedObject {
    ME_DECLARE_CLASS()
};
class Emitter3DAreaBox : public Emitter3DArea {
    ME_DECLARE_CLASS()
};

}  // namespace

ME_DEFINE_CLASS(Emitter3DResource, "Emitter3DResource", "Emitter3DResource", &EmitterResource::class_record,
                &EmitterResource::kind, nullptr);
ME_DEFINE_CLASS(Emitter3D, "Emitter3D", "Emitter3D", &Emitter::class_record);
ME_DEFINE_CLASS(Emitter3DArea, "Emitter3DArea", "Emitter3DArea", &RefCountedObject::class_record);
ME_DEFINE_CLASS(Emitter3DAreaBox, "Emitter3DAreaBox", "Emitter3DAreaBox", &Emitter3DArea::class_record);

namespace {

// A number of a definition as a float; false for anything else and NaN.
bool number_as_float(const ScriptObject& value, float* out) {
    // NaN is refused so that a NaN entry falls back to the caller's default.
    if (!value.is_number()) return false;
    const float f = value.to_float();
    if (std::isnan(f)) return false;
    *out = f;
    return true;
}

// A number as a 32-bit integer: integers saturated, floats truncated toward
// zero and saturated; false for anything else and NaN.
bool number_as_int(const ScriptObject& value, int32_t* out) {
    // Integers outside 32 bits saturate, for example 5000000000 becomes INT32_MAX.
    if (value.type() == OT_INTEGER) {
        const int64_t i = value.to_int();
        *out = i < INT32_MIN ? INT32_MIN : i > INT32_MAX ? INT32_MAX : static_cast<int32_t>(i);
        return true;
    }
    float f;
    if (!number_as_float(value, &f)) return false;
    // 2147483647 is not representable as a float and rounds to 2^31, so `>=` catches every float
    // the cast would overflow. Values in range truncate toward zero, so -2.7 becomes -2.
    if (f <= -2147483648.0f)
        *out = INT32_MIN;
    else if (f >= 2147483647.0f)
        *out = INT32_MAX;
    else
        *out = static_cast<int32_t>(f);
    return true;
}

// A single number sets min = max, and a number that fails to read gives the default. An array
// needs two readable leading elements; any further elements are ignored. A max below the min is
// raised to it, so [5, 2] becomes {5, 5}. Anything else gives the default.
template <typename Range, typename Read>
Range read_range(const ScriptObject& def, const char* key, Range default_value, Read read) {
    const ScriptObject value = get_slot(def, key);
    Range r = default_value;
    if (value.is_number()) {
        if (read(value, &r.min)) r.max = r.min;
        else r = default_value;
        return r;
    }
    if (value.is_array() && get_array_size(value) >= 2) {
        Range a;
        if (read(get_slot_at(value, 0), &a.min) && read(get_slot_at(value, 1), &a.max)) {
            if (a.max < a.min) a.max = a.min;
            return a;
        }
    }
    return default_value;
}

// Always returns false so it can follow `||` as the failure result.
bool fail_emitter(const String& name) {
    log_error(String("Unable to load emitter '%1'.").arg(name));
    return false;
}

}  // namespace

FloatRange read_float_range(const ScriptObject& def, const char* key, FloatRange default_value) {
    return read_range(def, key, default_value, number_as_float);
}

IntRange read_int_range(const ScriptObject& def, const char* key, IntRange default_value) {
    return read_range(def, key, default_value, number_as_int);
}

bool EmitterResource::load() {
    const ScriptObject def = get_def();
    maximum_particle_count = get_int_slot(def, "maximum_particle_count", 0);

    // Each bound of the initial delay below 0 counts as 0 (before the
    // maximum is ordered after the minimum).
    const ScriptObject delay_value = get_slot(def, "initial_delay");
    // Delay defaults to 0. Examples: -5 becomes {0, 0}, [-1, 3] becomes {0, 3}, and [2, 1] becomes
    // {2, 2}. Bad array entries keep {0, 0}.
    initial_delay = {0.0f, 0.0f};
    float a;
    if (number_as_float(delay_value, &a)) {
        if (a < 0.0f) a = 0.0f;
        initial_delay = {a, a};
    } else if (delay_value.is_array() && get_array_size(delay_value) >= 2) {
        float b;
        if (number_as_float(get_slot_at(delay_value, 0), &a) && number_as_float(get_slot_at(delay_value, 1), &b)) {
            if (a < 0.0f) a = 0.0f;
            initial_delay = {a, b > a ? b : a};
        }
    }

    // A default of -1 means no limit; advance and is_finished treat any negative duration or pulse
    // limit that way.
    duration = read_float_range(def, "duration", {-1.0f, -1.0f});
    pulse_count = read_int_range(def, "pulse_count", {-1, -1});

    pulse_delay = {1.0f, 1.0f};
    if (has_slot(def, "pulse_rate")) {
        const FloatRange rate = read_float_range(def, "pulse_rate", {0.0f, 0.0f});
        // A rate in pulses per unit time becomes a delay range: rate [2, 4] gives delay {0.25,
        // 0.5}. A minimum rate at or below 1/65536 keeps the 1-unit default.
        if (rate.min > 1.0f / 65536.0f) pulse_delay = {1.0f / rate.max, 1.0f / rate.min};
    }
    // An explicit pulse_delay overrides pulse_rate, which then serves only as its default.
    if (has_slot(def, "pulse_delay")) pulse_delay = read_float_range(def, "pulse_delay", pulse_delay);
    // The negated comparison also raises NaN to the floor.
    if (!(pulse_delay.min >= k_min_pulse_delay)) pulse_delay.min = k_min_pulse_delay;
    if (!(pulse_delay.max >= k_min_pulse_delay)) pulse_delay.max = k_min_pulse_delay;

    pulse_particle_count = read_int_range(def, "pulse_particle_count", {1, 1});
    return true;
}

bool Emitter2DResource::load_emitter_2d() {
    if (!EmitterResource::load()) return false;
    const ScriptObject def = get_def();
    const ScriptObject area = get_table_slot(def, "area");
    const char* type = get_string_slot(area, "type");
    // Only "box" areas load; a missing area or type is reported with an empty type name.
    if (!type || String(type) != "box") {
        log_error(String("Invalid 2D emitter area type '%1'.").arg(type ? type : ""));
        return false;
    }
    area_type = AREA_BOX;
    area_center = get_vec2_slot("center", area, Vec2(0.0f, 0.0f));
    area_size = get_vec2_slot("size", area, Vec2(0.0f, 0.0f));
    // Negative or NaN sizes become 0, which collapses that axis to the centre.
    if (!(area_size.x >= 0.0f)) area_size.x = 0.0f;
    if (!(area_size.y >= 0.0f)) area_size.y = 0.0f;
    return true;
}

// A failed 2D load logs its specific error and then a general line naming the resource.
bool Emitter2DResource::load() { return load_emitter_2d() || fail_emitter(get_name()); }

Vec2 random_point_in_area(Xorshift128& rng, const Emitter2DResource& area) {
    if (area.area_type != Emitter2DResource::AREA_BOX) return Vec2(0.0f, 0.0f);
    const float u1 = rng.unit_float();
    // For centre (0,0) and size (10,4), u1 = 0.75 gives x = 2.5.
    const float u2 = rng.unit_float();
    return Vec2(area.area_center.x + (u1 - 0.5f) * area.area_size.x,
                area.area_center.y + (u2 - 0.5f) * area.area_size.y);
}

// Seeded from the clock so separate emitters draw different sequences.
Emitter::Emitter() { rng.seed_from_clock(clock_ms()); }

Emitter::~Emitter() = default;

void Emitter::reset(const EmitterResource& resource) {
    duration = resource.duration.min + rng.unit_float() * (resource.duration.max - resource.duration.min);
    pulse_limit = rng.int_in_range(resource.pulse_count.min, resource.pulse_count.max);
    pulses_fired = 0;
    const float d =
        resource.initial_delay.min + rng.unit_float() * (resource.initial_delay.max - resource.initial_delay.min);
    // elapsed starts at minus the delay, so the duration is counted from the moment the first
    // pulse is due.
    elapsed = -d;
    countdown = d;
    flags = 0;
}

int32_t Emitter::advance(const EmitterResource& resource, float step) {
    if (is_finished()) return 0;
    // A step that is not a number moves nothing on.
    if (std::isnan(step)) step = 0.0f;
    float usable = step;
    // Only the time left before the duration ends moves the countdown. For example, duration 5,
    // elapsed 4.5 and step 1 give usable 0.5.
    if (duration >= 0.0f && duration - elapsed < usable) usable = duration - elapsed;
    elapsed += step;
    countdown -= usable;
    if (countdown > 0.0f) return 0;

    int64_t released = 0;
    int32_t pulses = 0;
    float delay = 0.0f;
    // At least one pulse fires. Each pulse adds a random count (negatives are ignored) and a fresh
    // delay. With delay 0.1 and countdown -0.25, three pulses bring the countdown to -0.15, -0.05,
    // then 0.05.
    do {
        const int32_t count =
            rng.int_in_range(resource.pulse_particle_count.min, resource.pulse_particle_count.max);
        if (count > 0) released += count;
        delay = resource.pulse_delay.min + rng.unit_float() * (resource.pulse_delay.max - resource.pulse_delay.min);
        // Stops at INT32_MAX so the counter cannot overflow on endless emitters.
        if (pulses_fired < INT32_MAX) ++pulses_fired;
        countdown += delay;
        ++pulses;
    } while ((pulse_limit < 0 || pulses_fired < pulse_limit) && !(countdown > 0.0f) &&
             pulses < k_max_pulses_per_step);
    // The step fired as many pulses as one step may: the rest of its backlog
    // is dropped so that the countdown, which a float may no longer move by
    // one small delay, starts afresh.
    if (!(countdown > 0.0f)) countdown = delay;
    // The sum is kept in 64 bits so many pulse counts cannot overflow before this cap.
    if (released > k_max_particles_per_step) released = k_max_particles_per_step;
    return static_cast<int32_t>(released);
}

bool Emitter::is_finished() const {
    if (flags & FINISHED_AT_ONCE) return true;
    if (duration >= 0.0f && elapsed >= duration) return true;
    if (pulse_limit >= 0 && pulses_fired >= pulse_limit) return true;
    // A stop request ends only emitters that is_endless reports as endless.
    return is_endless() && (flags & STOP_REQUESTED);
}

}  // namespace me

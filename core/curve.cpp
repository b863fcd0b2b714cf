/*
 * Loads a Curve from its script definition and registers the class under the "curve" resource
 * kind. load resets the curve and checks the "keys" and "data" arrays. It then fills values with
 * scaled key times, followed by the data reordered from component-major to key-major. Every
 * failure goes through fail and leaves values empty with key_count and components at 0.
 */
#include "core/curve.h"

#include "core/log.h"
#include "core/script_readers.h"

namespace me {

ResourceTypeRecord Curve::kind(&Curve::class_record, "curve", "g_curve_defs");
ME_DEFINE_CLASS(Curve, "Curve", "Curve", &ResourceObject::class_record, &Curve::kind, &make_resource<Curve>);

namespace {

// Logs the specific message, if there is one, with the name put in for %1. Then it logs the
// generic load failure and returns false, so callers can return its result directly.
bool fail(const char* message, const String& name) {
    if (message) log_error(String(message).arg(name));
    log_error(String("Unable to load curve '%1'.").arg(name));
    return false;
}

}  // namespace

bool Curve::load() {
    const String curve_name = get_name();
    values.clear();
    key_count = 0;
    components = 0;

    const ScriptObject definition = get_def();
    if (definition.is_null()) return fail("No def for curve '%1'.", curve_name);
    const ScriptObject keys = get_array_slot(definition, "keys");
    if (keys.is_null()) return fail("Curve '%1': Invalid keys.", curve_name);
    const int keys_count = get_array_size(keys);
    if (keys_count <= 0) return fail("Curve '%1': invalid number of keys.", curve_name);
    const ScriptObject data = get_array_slot(definition, "data");
    if (data.is_null()) return fail("Curve '%1': Invalid data.", curve_name);
    const int data_count = get_array_size(data);
    // Data must split evenly across the keys: 3 keys with 6 values give 2 components, while 7
    // values are refused.
    if (data_count <= 0 || data_count % keys_count != 0)
        return fail("Curve '%1': Invalid number of data values.", curve_name);

    const int component_count = data_count / keys_count;
    float scale = 1.0f;
    if (has_slot(definition, "time_scale")) {
        scale = get_float_slot(definition, "time_scale", 1.0f);
        // The negated comparison also catches NaN, which becomes 0 as well. A zero scale makes
        // every key time 0, and that still passes the ascending check.
        if (!(scale > 0.0f)) scale = 0.0f;
    }

    const int64_t total = static_cast<int64_t>(keys_count) + data_count;
    // Computed in int64 so the multiplication can't overflow. There is room for 1.5 times the used
    // size with a floor of 7: 2 keys and 4 data values give total 6 and capacity 9.
    const int64_t capacity = total * 3 / 2;
    values.reserve(static_cast<int>(capacity > 7 ? capacity : 7));
    values.resize(static_cast<int>(total));

    // Key times must ascend; a curve whose keys do not is refused rather
    // than loaded with key times missing.
    for (int k = 0; k < keys_count; ++k) {
        const float time = get_float_at(keys, k, 0.0f) * scale;
        // Equal times pass. A NaN time fails, because the comparison is then false.
        if (k > 0 && !(time >= values[k - 1])) {
            log_error(String("Curve '%1': keys are not sorted.").arg(curve_name));
            values.clear();
            return fail(nullptr, curve_name);
        }
        values[k] = time;
    }
    for (int c = 0; c < component_count; ++c)
        for (int k = 0; k < keys_count; ++k)
            values[keys_count + k * component_count + c] = get_float_at(data, c * keys_count + k, 0.0f);

    // These are set only after every check has passed, so the accessors never see the sizes of a
    // partial load.
    key_count = keys_count;
    components = component_count;
    return true;
}

}  // namespace me

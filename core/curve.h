// Curves: tables of keyed multi-component float values defined in
// `g_curve_defs` and loaded by name through the resource registry. The engine
// loads, checks and keeps them; consumers interpret them.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/resource.h"

namespace me {

class Curve : public ResourceObject {
    ME_DECLARE_CLASS()
public:
    // The "curve" kind (`g_curve_defs`).
    static ResourceTypeRecord kind;

    int32_t key_count = 0;   // at least 1 once loaded
    int32_t components = 0;  // values per key, at least 1 once loaded
    // key_count key times first, then the values key by key: component c of
    // key k is at key_count + k x components + c.
    Array<float> values;

    // Reads the definition: "keys" (ascending key times), "data" (component
    // by component: component 0 of every key, then component 1, ...) and the
    // optional "time_scale" (default 1; 0 or less gives 0).
    bool load() override;

    float key_time(int key) const { return values[key]; }
    float value(int key, int component) const { return values[key_count + key * components + component]; }
};

}  // namespace me

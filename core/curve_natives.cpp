// Script class "Curve" (derived from "ResourceObject"): only the constructor
// of a bare curve; the class lets a curve be handed to scripts.
#include "core/natives.h"
#include "core/curve.h"
#include "core/binding.h"

namespace me {

namespace {

const NativeDef k_curve_natives[] = {
    {"constructor", construct_on_heap<Curve>, 1, "x"},
};

}  // namespace

void register_curve_class() {
    ScriptObject cls = register_engine_class(Curve::class_record, 0);
    register_natives(cls, k_curve_natives);
}

}  // namespace me

// Script class "Curve" (derived from "ResourceObject"): only the constructor
// of a bare curve; the class lets a curve be handed to scripts.
#include "core/natives.h"
#include "core/curve.h"
#include "script/binding.h"

namespace me {

namespace {

// Curve(): a bare curve with no name and no definition (load state: not
// tried), like the ResourceObject constructor.
SQInteger curve_constructor(HSQUIRRELVM v) {
    if (get_instance<Curve>(v, 1)) return 0;  // constructor run again on a bound instance
    set_instance_pointer(v, 1, new Curve());
    return 0;
}

const NativeDef k_curve_natives[] = {
    {"constructor", curve_constructor, 1, "x"},
};

}  // namespace

void register_curve_class() {
    ScriptObject cls = register_engine_class(Curve::class_record, 0);
    register_natives(cls, k_curve_natives);
}

}  // namespace me

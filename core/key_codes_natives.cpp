// The KEY_*, MOUSE_*, JOY_* and TOUCH_* constants of the key-code numbering.
#include "core/key_codes.h"
#include "core/natives.h"
#include "core/binding.h"

namespace me {

namespace {

#define ME_KEY_CONSTANT(name, value) {#name, name},
const KeyConstant k_key_constants[] = {ME_KEY_CODES(ME_KEY_CONSTANT)};
#undef ME_KEY_CONSTANT

}  // namespace

const KeyConstant* key_constants(int* count) {
    *count = static_cast<int>(sizeof k_key_constants / sizeof k_key_constants[0]);
    return k_key_constants;
}

void register_key_constants() {
    for (const KeyConstant& k : k_key_constants) set_constant(k.name, k.value);
}

}  // namespace me

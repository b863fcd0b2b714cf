// "System" row of the resource cache: cache_resource.
#include "core/natives.h"
#include "core/resource.h"
#include "core/binding.h"

namespace me {

namespace {

// Both the kind and the name must be strings. Failures inside cache_resource are logged, not
// raised, so this returns 0 after any valid call.
SQInteger system_cache_resource(HSQUIRRELVM v) {
    ScriptObject kind = read_string_object(v, 2);
    ScriptObject name = read_string_object(v, 3);
    if (kind.is_null() || name.is_null()) return script_error(v, k_expecting_string);
    cache_resource(kind, name);
    return 0;
}

const NativeDef k_resource_cache_system_rows[] = {
    {"cache_resource", system_cache_resource, 0, nullptr},
};

}  // namespace

void register_resource_cache_system_rows(const ScriptObject& system) { register_natives(system, k_resource_cache_system_rows); }

}  // namespace me

#include "platform/runtime_libraries.h"

#include <dlfcn.h>

namespace me {

void keep_runtime_libraries_loaded() {
    static const char* const k_libraries[] = {"libdbus-1.so.3"};
    static bool done = false;
    if (done) return;
    done = true;
    for (const char* name : k_libraries) {
        // RTLD_NODELETE: not even a later dlclose of this handle unmaps it.
        // The handle is deliberately never closed.
        (void)dlopen(name, RTLD_LAZY | RTLD_NODELETE);
    }
}

}  // namespace me

#include "platform/runtime_libraries.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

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

namespace {

// Mesa's driver modules: "swrast_dri.so" and the other "*_dri.so" of the
// DRI folder, and the libgallium that newer releases put their drivers in.
bool is_gl_driver(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* file = slash ? slash + 1 : path;
    return std::strstr(file, "_dri.so") || std::strncmp(file, "libgallium", 10) == 0;
}

int list_gl_driver(dl_phdr_info* info, size_t, void* paths) {
    const char* path = info->dlpi_name;
    if (path && *path && is_gl_driver(path)) static_cast<std::vector<std::string>*>(paths)->push_back(path);
    return 0;
}

}  // namespace

void keep_gl_driver_loaded() {
    // Listed first: the loader's list must not change while it is walked.
    std::vector<std::string> paths;
    dl_iterate_phdr(list_gl_driver, &paths);
    // RTLD_NOLOAD: only marks modules that are mapped already. The handles
    // are deliberately never closed.
    for (const std::string& path : paths) (void)dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace me

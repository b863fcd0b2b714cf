// Script class "HTTPPost".
#include "core/http_post.h"
#include "core/natives.h"
#include "core/binding.h"

namespace me {

// Builds the object's url and data from the script's two string arguments and starts the request,
// which fails at once.
static SQInteger http_post_init(HSQUIRRELVM v) {
    HTTPPost* self = check_self<HTTPPost>(v);
    if (!self) return SQ_ERROR;
    const char* url = nullptr;
    const char* data = nullptr;
    SQInteger url_length = 0, data_length = 0;
    // The lengths read from the VM are passed on, so each String is built from the VM's byte count
    // rather than from a search for a terminator.
    if (!read_string(v, 2, &url, &url_length) || !read_string(v, 3, &data, &data_length))
        return script_error(v, k_expecting_string);
    self->init(String(url, static_cast<int>(url_length)), String(data, static_cast<int>(data_length)));
    return 0;
}

// The count and mask columns follow Squirrel's parameter check. The count includes the instance,
// 'x' is an instance and 's' a string, so init takes exactly the url and the data.
static const NativeDef k_http_post_natives[] = {
    {"constructor", construct_on_heap<HTTPPost>, 1, "x"},
    {"init", http_post_init, 3, "xss"},
    {"update", get_int<HTTPPost, &HTTPPost::update>, 1, "x"},
    {"get_received_data", get_string<HTTPPost, &HTTPPost::get_received_data>, 1, "x"},
};

// Size 0 goes with construct_on_heap above: unlike GameObject, the object is not built inside the
// instance's user data.
void register_http_post_class() {
    const ScriptObject cls = register_engine_class(HTTPPost::class_record, 0);
    register_natives(cls, k_http_post_natives);
}

}  // namespace me

// Script class "HTTPPost".
#include "core/http_post.h"
#include "core/natives.h"
#include "core/binding.h"

namespace me {

static HTTPPost* get_this(HSQUIRRELVM v) { return get_instance<HTTPPost>(v, 1); }

static SQInteger http_post_init(HSQUIRRELVM v) {
    HTTPPost* self = get_this(v);
    if (!self) return script_error(v, "Expecting HTTPPost");
    const char* url = nullptr;
    const char* data = nullptr;
    SQInteger url_length = 0, data_length = 0;
    if (!read_string(v, 2, &url, &url_length) || !read_string(v, 3, &data, &data_length))
        return script_error(v, "Expecting string.");
    self->init(String(url, static_cast<int>(url_length)), String(data, static_cast<int>(data_length)));
    return 0;
}

static SQInteger http_post_update(HSQUIRRELVM v) {
    HTTPPost* self = get_this(v);
    if (!self) return script_error(v, "Expecting HTTPPost");
    sq_pushinteger(v, self->update());
    return 1;
}

static SQInteger http_post_get_received_data(HSQUIRRELVM v) {
    HTTPPost* self = get_this(v);
    if (!self) return script_error(v, "Expecting HTTPPost");
    push_string(v, self->get_received_data());
    return 1;
}

static const NativeDef k_http_post_natives[] = {
    {"constructor", construct_on_heap<HTTPPost>, 1, "x"},
    {"init", http_post_init, 3, "xss"},
    {"update", http_post_update, 1, "x"},
    {"get_received_data", http_post_get_received_data, 1, "x"},
};

void register_http_post_class() {
    const ScriptObject cls = register_engine_class(HTTPPost::class_record, 0);
    register_natives(cls, k_http_post_natives);
}

}  // namespace me

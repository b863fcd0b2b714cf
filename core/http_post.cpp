/*
 * Gives the HTTPPost script object its states. init fails at once on this platform, update maps
 * the state to 0, 1 or -1, and the received data is handed out only in the DONE state.
 */
#include "core/http_post.h"

#include "core/log.h"

namespace me {

ME_DEFINE_CLASS(HTTPPost, "HTTPPost", "HTTPPost", &EngineObject::class_record);

HTTPPost::~HTTPPost() {
    state = DONE;
    received.clear();
}

void HTTPPost::init(const String& url, const String& data) {
    (void)url;
    (void)data;
    log_error("HTTPPost: Not supported.");
    state = FAILED;
}

int32_t HTTPPost::update() const {
    switch (state) {
        case IDLE:
        case DONE: return 0;
        case RUNNING: return 1;
        default: return -1;
    }
}

String HTTPPost::get_received_data() const { return state == DONE ? received : String(); }

}  // namespace me

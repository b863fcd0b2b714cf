// An HTTP POST request object for scripts. This platform has no HTTP
// transfer: a request never starts, so `init` fails at once.
#pragma once
#include <cstdint>

#include "core/object.h"
#include "core/string.h"

namespace me {

class HTTPPost : public EngineObject {
    ME_DECLARE_CLASS()
public:
    enum State : int32_t { IDLE = 0, RUNNING = 1, DONE = 2, FAILED = 3 };

    int32_t state = IDLE;
    String received;

    HTTPPost() = default;
    ~HTTPPost() override;

    // Logs "HTTPPost: Not supported." and fails the request (state 3).
    void init(const String& url, const String& data);
    // 0 idle or done, 1 running, -1 failed (or any other state).
    int32_t update() const;
    // The received data once done; "" otherwise.
    String get_received_data() const;
};

}  // namespace me

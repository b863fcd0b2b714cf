// The network frame logs ("network_log_all.txt", "network_log_acked.txt").
#pragma once

namespace me {

class NetworkFrameLog {
public:
    void open();
};

extern NetworkFrameLog* g_frame_log;

}  // namespace me

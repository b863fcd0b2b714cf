/*
 * Defines the frame-log global and an open that does nothing.
 */
#include "net/frame_log.h"

namespace me {

NetworkFrameLog* g_frame_log = nullptr;

void NetworkFrameLog::open() {}

}  // namespace me

#include "state/replay.h"

namespace me {

ReplayRecorder* g_replay = nullptr;

void ReplayRecorder::save() { saved = true; }

}  // namespace me

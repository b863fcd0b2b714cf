// The replay recorder.
#pragma once

namespace me {

class ReplayRecorder {
public:
    // A recording is under way and has not been saved yet.
    bool needs_save_at_exit() const { return recording && !saved; }
    void save();
    bool recording = false;
    bool saved = true;
};

extern ReplayRecorder* g_replay;

}  // namespace me

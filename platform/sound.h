// The "sound" resource kind: a set of samples decoded into memory, or a list
// of files streamed as they play.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/resource.h"
#include "core/script_object.h"

namespace me {

class Sound : public ResourceObject {
    ME_DECLARE_CLASS()
public:
    static ResourceTypeRecord kind_record;  // "sound", `g_sound_defs`

    enum Kind : int32_t { NONE = 0, SAMPLE = 1, STREAM = 2 };

    int32_t kind = NONE;  // NONE while the sound system is off
    int32_t category = 0;
    // One audio sample per file; 0 for a file that failed and those after it.
    Array<uint32_t> samples;
    // The file names of a streamed sound, as the definition gives them.
    Array<ScriptObject> stream_files;
    int32_t pitch_variation = 0;  // percent, 0 to 100

    Sound() = default;
    ~Sound() override;
    bool load() override;

    // A sample drawn with the engine's random generator; 0 for an empty slot.
    uint32_t pick_sample() const;
    // A stream file name drawn the same way (null handle for none).
    ScriptObject pick_stream_file() const;

private:
    void free_samples();
};

// The sound of that name (loaded on first use); null when it cannot be had.
Ref<ResourceObject> get_sound_by_script_name(const ScriptObject& name);

}  // namespace me

/*
 * Loads a "sound" resource from its script definition. It either decodes each listed file into an
 * audio-layer sample held in memory, or, for a streaming sound, keeps the file names for a channel
 * to open when it plays. load frees any earlier samples first, so loading again starts clean.
 * While the sound system is off it succeeds with kind NONE and nothing loaded. pick_sample and
 * pick_stream_file then draw one entry with the engine's random generator.
 */
#include "platform/sound.h"

#include "core/app_state.h"
#include "core/byte_buffer.h"
#include "core/file.h"
#include "core/log.h"
#include "core/script_readers.h"
#include "platform/audio.h"
#include "platform/sound_system.h"

namespace me {

ResourceTypeRecord Sound::kind_record(&Sound::class_record, "sound", "g_sound_defs");
ME_DEFINE_CLASS(Sound, "Sound", "Sound", &ResourceObject::class_record, &Sound::kind_record, &make_resource<Sound>);

Ref<ResourceObject> get_sound_by_script_name(const ScriptObject& name) { return get_resource(Sound::kind_record, name); }

namespace {

// Index floor(count x r / 2^32) for the next value r of the engine's generator.
int random_index(int count) {
    // Example: count 3 and r = 2^31 give (3 x 2^31) >> 32 = 1. The 64-bit product keeps the index
    // below count for every r. Without an application state r is 0, so index 0 is picked.
    const uint32_t r = g_app ? g_app->random.next() : 0u;
    return static_cast<int>((static_cast<uint64_t>(count) * r) >> 32);
}

String code_text(const char* format, int code) {
    String text(format);
    text.arg_int(code);
    return text;
}

}  // namespace

Sound::~Sound() { free_samples(); }

void Sound::free_samples() {
    audio::AudioLayer* layer = sound_audio();
    for (uint32_t s : samples)
        if (s && layer) layer->sample_free(s);
    samples.clear();
}

bool Sound::load() {
    const String sound_name = get_name();
    free_samples();
    stream_files.clear();
    kind = NONE;

    const ScriptObject definition = get_def();
    if (definition.is_null()) {
        log_error(String("No def for sound '%1'.").arg(sound_name));
        log_error(String("Unable to load sound '%1'.").arg(sound_name));
        return false;
    }
    kind = get_bool_slot(definition, "streaming", false) ? STREAM : SAMPLE;
    audio::AudioLayer* layer = sound_audio();
    // With sound off the load still reports success, leaving kind NONE and no samples or files.
    if (!g_sound || !g_sound->enabled || !layer) {
        kind = NONE;
        return true;
    }

    category = get_int_slot(definition, "category", 0);
    // Only categories 0 to 7 have a volume setting; any other is logged and replaced by 0.
    if (category < 0 || category > 7) {
        log_error(String("Invalid category %1 for sound '%2'.").arg_int(category).arg(sound_name));
        category = 0;
    }
    pitch_variation = get_int_slot(definition, "pitch_variation", 0);
    if (pitch_variation < 0 || pitch_variation > 100) {
        log_error(String("Invalid pitch_variation %1 for sound '%2'.").arg_int(pitch_variation).arg(sound_name));
        pitch_variation = 0;
    }

    const ScriptObject files = get_array_slot(definition, "files");
    const int file_count = get_array_size(files);
    if (file_count <= 0) {
        log_error("No files for sound.");
        return false;
    }

    if (kind == STREAM) {
        for (int i = 0; i < file_count; ++i) stream_files.push_back(get_slot_at(files, i));
        return true;
    }

    uint32_t gap_ms = 0;
    if (has_slot(definition, "mingap")) {
        const float gap = get_float_slot(definition, "mingap", 0.0f);
        // Seconds become milliseconds, for example 0.25 gives 250, clamped to the largest uint32.
        // A zero, negative or NaN gap leaves 0, and then no gap is set on any sample.
        if (gap > 0.0f) gap_ms = gap * 1000.0f >= 4294967295.0f ? 0xffffffffu : static_cast<uint32_t>(gap * 1000.0f);
    }
    // Every slot is zeroed first, so a break below leaves 0 in the failed slot and in each later
    // one.
    samples.resize(file_count);
    for (int i = 0; i < file_count; ++i) samples[i] = 0;
    for (int i = 0; i < file_count; ++i) {
        // A file that can't be read ends the loop (the file layer says why);
        // an empty one goes on to the decoder, which refuses it.
        ByteBlock block;
        if (!read_data_file(get_string_at(files, i), block)) break;
        const uint32_t sample = layer->sample_load(block.data, static_cast<size_t>(block.size), 8);
        if (!sample) {
            log_error(code_text("Error loading Bass sample (error code %1).", layer->error()));
            break;
        }
        samples[i] = sample;
        if (gap_ms != 0) {
            audio::SampleInfo info;
            if (!layer->sample_get_info(sample, &info)) {
                log_warning(code_text("Error setting mingap of Bass sample (error code %1).", layer->error()));
                // A gap that can't be set is only a warning; the sample stays loaded and the loop
                // goes on.
                continue;
            }
            info.min_gap_ms = gap_ms;
            if (!layer->sample_set_info(sample, info))
                log_warning(code_text("Error setting mingap of Bass sample (error code %1).", layer->error()));
        }
    }
    // True even after a break: the sound keeps the samples loaded before the failing file.
    return true;
}

uint32_t Sound::pick_sample() const {
    if (samples.count() == 0) return 0;
    // Can still return 0 when the drawn slot is one whose file failed.
    return samples[random_index(samples.count())];
}

ScriptObject Sound::pick_stream_file() const {
    if (stream_files.count() == 0) return ScriptObject();
    // The value is the definition's own entry and is not checked here; play_stream refuses one
    // that isn't a string.
    return stream_files[random_index(stream_files.count())];
}

}  // namespace me

// Sound file bytes decoded as a sample from memory, then mixed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The layer is built once, with offline output, and serves every input.
    static me::audio::AudioLayer* layer = [] {
        auto* l = new me::audio::AudioLayer();
        l->init_offline();
        l->max_sample_values = 1 << 20;
        return l;
    }();
    // A zero handle means the bytes were not accepted as a sample.
    const uint32_t sample = layer->sample_load(data, size, 8);
    if (sample) {
        const uint32_t channel = layer->sample_get_channel(sample);
        layer->channel_set_attribute(channel, me::audio::ATTRIB_FREQ, 44100.0f);
        layer->channel_play(channel, true);
        // The buffer holds 2 * 1024 floats for the 1024 frames that render is asked for.
        std::vector<float> out(2 * 1024);
        layer->render(out.data(), 1024);
        layer->sample_free(sample);
    }
    return 0;
}

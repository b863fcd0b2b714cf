// Clip data as scripts may build it (any counts, kinds, columns, cells,
// durations and controller channel indices) played with any steps, jumps
// and re-initialisations, also from inside the clip's own steps (as commands
// that advance, jump or re-init their clip do). Clip data comes from game
// scripts, so every index in it is checked where it is used.
#include <cstddef>
#include <cstdint>

#include "clip/clip.h"
#include "clip/clip_controller.h"

using namespace me;
using namespace me::clip;

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    bool empty() const { return n_ == 0; }
    uint8_t u8() {
        if (!n_) return 0;
        --n_;
        return *p_++;
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | u8();
        return v;
    }
    int32_t small() { return int32_t(int8_t(u8())); }

private:
    const uint8_t* p_;
    size_t n_;
};

void fill(ClipResource& r, Bytes& in) {
    String error;
    r.init_channels(in.u8() % 40, in.u8() % 16, in.u8() % 16, &error);
    for (int c = 0; c < r.channels.count(); ++c) {
        r.set_channel_data(in.u8() % 3, c, in.small() % 20, ScriptObject(), &error);
        if (in.u8() == 0xFF) r.channels[c].kind = 7;  // a kind no evaluation knows
    }
    for (int i = 0; i < r.frame_table.count() && !in.empty(); ++i) r.frame_table[i] = in.u32();
}

// Moves its clip from inside the clip's steps, as a command that advances
// its own clip does, for at most `budget` steps: chains of any length. The
// upper bits of its mode lower the limit of queued runs, so that chains
// meet it.
class Mover : public ClipController {
public:
    uint32_t ticks = 0;
    int budget = 0;
    uint8_t mode = 0;
    bool apply(Clip& clip, int32_t code) override {
        if (code < 0 || budget <= 0) return true;
        --budget;
        switch (mode % 4) {
            case 2:
                clip.jump_to_time(ticks / 2);
                break;
            case 3:
                clip.init(clip.resource.get());
                clip.add_controller(this);
                break;
        }
        clip.advance_in_time(ticks);
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    Clip::set_queued_run_limit(Clip::k_max_queued_runs);
    Ref<ClipResource> resource(new ClipResource());
    resource->set_duration_in_milliseconds(int32_t(in.u32()));
    fill(*resource, in);

    Clip clip;
    ClipObject target, other;
    clip.add_child(&target);
    target.add_child(&other);
    clip.init(resource.get());
    ClipTransformChannelController transform;
    transform.setup(clip, &target, in.small(), in.small(), in.small());
    ClipColorChannelController color;
    color.target = &other;
    color.color_channel = in.small();
    color.alpha_channel = in.small();
    ClipZOrderChannelController z;
    z.target = &target;
    z.z_order_channel = in.small();
    ClipSpriteChannelController sprite;
    sprite.target = &other;
    sprite.sprite_channel = in.small();
    ClipCommandsChannelController commands;
    commands.target = &target;
    commands.command_channel = in.small();
    Mover mover;
    for (ClipController* c : {static_cast<ClipController*>(&transform), static_cast<ClipController*>(&color),
                              static_cast<ClipController*>(&z), static_cast<ClipController*>(&sprite),
                              static_cast<ClipController*>(&commands)})
        clip.add_controller(c);

    for (int ops = 0; ops < 64 && !in.empty(); ++ops) {
        const int op = in.u8() % 8;
        bool moved = false;
        switch (op) {
            case 0: {
                const uint32_t ticks = in.u32();
                clip.advance_in_time(ticks);
                // Every advance, 0 ticks included, ends within the bound
                // below, even after a change of duration.
                moved = true;
                // A looping clip ends every step within its duration.
                if (ticks > 0 && clip.looping && clip.time > resource->duration) __builtin_trap();
                break;
            }
            case 1:
                clip.jump_to_time(in.u32());
                moved = true;
                break;
            case 2:
                clip.looping = !clip.looping;
                break;
            case 3:
                resource->set_duration_in_milliseconds(int32_t(in.u32()));
                break;
            case 4:
                fill(*resource, in);  // new channels under the playing clip
                break;
            case 5:
                clip.run_controllers(Clip::CODE_REFRESH);
                break;
            case 6:
                clip.init(resource.get());
                for (ClipController* c : {static_cast<ClipController*>(&transform),
                                          static_cast<ClipController*>(&commands)})
                    clip.add_controller(c);
                break;
            case 7:
                mover.ticks = in.u32();
                mover.budget = in.u8();
                mover.mode = in.u8();
                Clip::set_queued_run_limit(mover.mode >> 2 ? mover.mode >> 2 : Clip::k_max_queued_runs);
                clip.add_controller(&mover);
                break;
        }
        // Between steps nothing is left half run, or queued.
        if (clip.command_start != clip.command_end || Clip::queued_run_count() != 0) __builtin_trap();
        // A step or a jump never leaves the clip past one tick after its end.
        if (moved && uint64_t(clip.time) > uint64_t(resource->duration) + 1) __builtin_trap();
    }
    clip.init(nullptr);
    target.remove_from_parent();
    other.remove_from_parent();
    return 0;
}

// A Clip: the clip object that plays a clip resource. It keeps the time in
// clip ticks, the values of every channel at that time, the channel
// controllers that copy the values into objects of its tree, and the skin
// that replaces the resource's sprites. It draws its own subtree, sorted by
// z order.
#pragma once
#include <cstdint>
#include <vector>

#include "clip/clip_object.h"
#include "clip/clip_resource.h"
#include "core/script_object.h"

namespace me::clip {

class ClipController;

// What an advance refused at the limit of queued runs raises: the error a
// runaway recursion of natives gets from the VM.
extern const char k_native_stack_overflow[];  // "Native stack overflow"

struct DrawEntry {
    int32_t z_order;
    ClipObject* object;
};

class Clip : public ClipObject {
    ME_DECLARE_CLASS()
public:
    // Controller codes besides a time step (0 or more).
    enum ControllerCode : int32_t { CODE_ADDED = -1, CODE_WRAPPED = -2, CODE_JUMPED = -3, CODE_REFRESH = -4 };
    // A looping advance runs at most this many whole loops; the rest of a
    // longer step is dropped in whole loops.
    static constexpr int k_max_loop_passes = 64;
    // At most this many runs wait on the drivers of all clips together (the
    // runs of advances made inside commands, and what the runs they
    // interrupted have left; a looping advance adds at most
    // 2 * k_max_loop_passes + 1 past it). Once they are there, the error is
    // logged and every advance is refused until they have all run: a chain
    // of commands that never ends stops instead of growing without bound.
    static constexpr int64_t k_max_queued_runs = 100000;
    // Test seam: a lower limit (k_max_queued_runs at most).
    static void set_queued_run_limit(int64_t limit);
    static int64_t queued_run_count();

    Clip();
    ~Clip() override;

    void render(QuadBatch& batch) override;
    void render_transformed(QuadBatch& batch, const Affine2d& parent) override;
    void gather(Clip& root, const Color& parent_color, int32_t parent_z) override;

    // Playback.
    void init(ClipResource* new_resource);
    // Moves the time and values at once. An advance made while the clip's
    // controllers run a step (from one of its commands, directly or through
    // another clip's) does not run them again from inside: its runs wait
    // until that controller returns and then go before the rest of the step.
    // False, with nothing moved, when the queued runs met their limit.
    bool advance_in_time(uint32_t ticks);
    void jump_to_time(uint32_t ticks);
    void apply_skin(const ScriptObject& names, bool refresh);
    void reset_skin(bool refresh);
    // Runs the controllers with an empty command range: only a step's own
    // run hands them the frames it passed.
    void run_controllers(int32_t code);
    // Applies the controller with CODE_ADDED and keeps it when that succeeds.
    bool add_controller(ClipController* controller);
    void run_command(int32_t index);
    // True when the controller under way made advances whose runs wait. A
    // commands controller then stops and says where it goes on
    // (`resume_commands_at`): the waiting runs go first.
    bool has_waiting_runs() const { return !waiting_.empty(); }
    void resume_commands_at(int32_t frame) { resume_at_ = frame; }
    bool is_at_end() const;
    // Changes at every init (commands check it to stop a run the init ended).
    uint32_t generation() const { return controllers_generation_; }
    void set_command_handler(const ScriptObject& handler);
    uint32_t get_duration() const { return resource ? resource->duration : 0; }

    // The value of a channel (false when the clip has no such value).
    bool value(int channel, uint32_t* out) const;
    bool float_value(int channel, float* out) const;
    // The sprite a sprite channel's value selects: the skin's entry when a
    // skin is applied, else the resource's. False for an index outside them.
    bool sprite_for_index(int32_t index, Ref<Sprite>* out) const;

    Ref<ClipResource> resource;
    uint32_t time = 0;
    int32_t command_start = 0;
    int32_t command_end = 0;
    bool looping = false;
    Array<uint32_t> values;
    Array<Ref<ClipController>> controllers;
    ScriptObject command_handler;  // weak reference
    Array<Ref<Sprite>> skin;
    std::vector<DrawEntry> draw_list;

private:
    // One run of the controllers for a step or a wrap, as `drive` works
    // through it. The controllers are those of the clip when it starts.
    struct Run {
        int32_t code = 0;
        int32_t start = 0;  // the frames whose commands it fires
        int32_t end = 0;
        uint32_t generation = 0;
        bool started = false;
        int next = 0;         // the next controller to apply
        int32_t resume = -1;  // where a stopped commands controller goes on
        Array<Ref<ClipController>> snapshot;
        Array<ClipController*> dropped;  // returned false: removed when the run ends
    };

    uint32_t advance_step(uint32_t step);
    // A step's or a wrap's run: driven now, or waiting while one is under way.
    void run_or_wait(int32_t code, int32_t start, int32_t end);
    // Works through `runs_` until none is left; the one on top goes first.
    void drive();
    void finish_run(Run& run);
    // Back to time 0 at the end of a loop: values of the start, code -2.
    void wrap();
    void evaluate_at(uint32_t t);
    void render_tree(QuadBatch& batch, const Affine2d* parent);
    // Bumped by init: a controller run that sees it change stops.
    uint32_t controllers_generation_ = 0;
    // The first frame whose commands the time has not yet passed. A step
    // moves it before its controllers run, so a step taken from inside one of
    // its commands starts after the frames already handed out.
    int32_t next_command_ = 0;
    // The driver's work: a stack of runs (native recursion would grow with
    // every command that advances its clip), the runs made by advances under
    // the controller being applied, in their order, and where a commands
    // controller that stopped for them goes on.
    std::vector<Run> runs_;
    std::vector<Run> waiting_;
    bool driving_ = false;
    // Set when the controller under way made runs wait or re-inited the
    // clip: the driver looks at the run again.
    bool interrupted_ = false;
    int32_t resume_at_ = -1;
};

}  // namespace me::clip

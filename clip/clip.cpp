#include "clip/clip.h"

#include <algorithm>

#include "clip/clip_controller.h"
#include "core/log.h"
#include "core/script_readers.h"
#include "script/script_host.h"

namespace me::clip {

ME_DEFINE_CLASS(Clip, "Clip", "Clip", &ClipObject::class_record);

const char k_native_stack_overflow[] = "Native stack overflow";

namespace {
// The runs on the drivers of all clips (`runs_` and `waiting_`), and how
// many may be there before advances are refused.
int64_t g_queued_runs = 0;
int64_t g_queued_run_limit = Clip::k_max_queued_runs;
// Set when the limit was met: advances stay refused until every queued run
// has run, so a chain that met it ends.
bool g_draining = false;
}  // namespace

void Clip::set_queued_run_limit(int64_t limit) {
    g_queued_run_limit = limit < 1 ? 1 : limit < k_max_queued_runs ? limit : k_max_queued_runs;
}

int64_t Clip::queued_run_count() { return g_queued_runs; }

Clip::Clip() { is_clip = true; }
Clip::~Clip() {
    g_queued_runs -= int64_t(runs_.size() + waiting_.size());
    if (!g_vm) forget_references(controllers);  // see forget_references
}

// ---------------------------------------------------------------------------
// Playback

void Clip::init(ClipResource* new_resource) {
    resource = new_resource;
    time = 0;
    command_start = command_end = next_command_ = 0;
    looping = false;
    values.clear();
    ++controllers_generation_;
    // Runs of the old clip still waiting are dropped; the driver drops the
    // stacked ones when it sees the generation.
    g_queued_runs -= int64_t(waiting_.size());
    waiting_.clear();
    interrupted_ = driving_;
    controllers.clear();
    skin.clear();
    if (resource) {
        values.resize(resource->channels.count());
        evaluate_at(0);
    }
}

void Clip::evaluate_at(uint32_t t) {
    if (!resource) return;
    // The resource may have been given new channels since the last look.
    if (values.count() != resource->channels.count()) values.resize(resource->channels.count());
    resource->evaluate(resource->time_to_frame(t), values.data(), values.count());
}

uint32_t Clip::advance_step(uint32_t step) {
    Ref<ClipResource> res = resource;
    const uint32_t d = res->duration;
    // A resource shortened under a playing clip leaves it at the end.
    if (uint64_t(time) > uint64_t(d) + 1) time = uint32_t(uint64_t(d) + 1);
    const uint64_t room = uint64_t(d) + 1 - time;
    const uint32_t taken = uint64_t(step) < room ? step : uint32_t(room);
    time += taken;
    const uint32_t at = time < d ? time : d;
    evaluate_at(at);
    int32_t start = 0, end = 0;
    if (res->frame_count > 0) {
        const int32_t f = res->time_to_frame(at).frame;
        start = next_command_;
        end = time == res->frame_start(f) ? f : f + 1;
    }
    // The frames up to `end` are handed out now: a command of this step that
    // advances the clip again goes on from there, and never runs them twice.
    next_command_ = end;
    run_or_wait(int32_t(taken > uint32_t(INT32_MAX) ? INT32_MAX : taken), start, end);
    return taken;
}

bool Clip::advance_in_time(uint32_t ticks) {
    // Each advance inside a command leaves runs queued until the command
    // returns: a chain of them that never ends (a looping clip whose every
    // key's command advances it to the next) stops here. With no run queued
    // no driver is at work, and no chain under way.
    if (g_queued_runs == 0) {
        g_draining = false;
    } else if (g_draining || g_queued_runs >= g_queued_run_limit) {
        if (!g_draining) log_error(k_native_stack_overflow);
        g_draining = true;
        return false;
    }
    // A resource shortened under the clip leaves it at the new end, whatever
    // the step (0 ticks included), as a jump past the end does.
    if (resource && uint64_t(time) > uint64_t(resource->duration) + 1)
        time = uint32_t(uint64_t(resource->duration) + 1);
    if (ticks == 0) return true;
    Ref<Clip> self(this);  // commands may drop every other reference
    if (!resource) {
        run_controllers(int32_t(ticks > uint32_t(INT32_MAX) ? INT32_MAX : ticks));
        return true;
    }
    if (!looping) {
        advance_step(ticks);
        return true;
    }
    if (resource->duration == 0) {
        // A resource cut to nothing under the clip: past its end, the clip
        // wraps to the start once and stays there.
        if (time > 0) wrap();
        return true;
    }
    // A re-init from a command ends the advance.
    const uint32_t generation = controllers_generation_;
    int wraps = 0;
    while (ticks > 0 && resource && looping && resource->duration > 0) {
        ticks -= advance_step(ticks);
        if (!resource || !looping || generation != controllers_generation_) break;
        const uint64_t end = uint64_t(resource->duration) + 1;
        if (time >= end) {
            wrap();
            // Whole loops past the bound would only repeat what was played.
            if (++wraps >= k_max_loop_passes && resource && resource->duration > 0)
                ticks = uint32_t(ticks % (uint64_t(resource->duration) + 1));
        }
    }
    return true;
}

void Clip::wrap() {
    time = 0;
    next_command_ = 0;
    evaluate_at(0);
    // In order with the steps around it.
    run_or_wait(CODE_WRAPPED, 0, 0);
}

void Clip::jump_to_time(uint32_t ticks) {
    Ref<Clip> self(this);
    if (!resource) {
        time = 0;
        next_command_ = 0;
    } else {
        const uint32_t d = resource->duration;
        time = uint64_t(ticks) > uint64_t(d) + 1 ? uint32_t(uint64_t(d) + 1) : ticks;
        const uint32_t at = time < d ? time : d;
        const int32_t f = resource->time_to_frame(at).frame;
        next_command_ = time != resource->frame_start(f) ? f + 1 : f;
        evaluate_at(at);
    }
    run_controllers(CODE_JUMPED);
}

bool Clip::is_at_end() const {
    return resource && !looping && uint64_t(time) >= uint64_t(resource->duration) + 1;
}

void Clip::set_command_handler(const ScriptObject& handler) { command_handler = make_weak_ref(handler); }

// ---------------------------------------------------------------------------
// Controllers

// At once, even inside a run under way: with an empty command range no
// command runs, so this never nests deeper than one level.
void Clip::run_controllers(int32_t code) {
    Ref<Clip> self(this);
    Run run;
    run.generation = controllers_generation_;
    run.snapshot = controllers;
    for (int i = 0; i < run.snapshot.count(); ++i) {
        if (run.generation != controllers_generation_) return;
        // An earlier controller may have changed the range (a jump).
        command_start = command_end = next_command_;
        if (!run.snapshot[i]->apply(*this, code)) run.dropped.push_back(run.snapshot[i].get());
    }
    if (run.generation != controllers_generation_) return;
    finish_run(run);
}

void Clip::run_or_wait(int32_t code, int32_t start, int32_t end) {
    Run run;
    run.code = code;
    run.start = start;
    run.end = end;
    run.generation = controllers_generation_;
    ++g_queued_runs;
    if (driving_) {
        // An advance under a controller of this clip (a command's): its runs
        // wait for that controller to return.
        waiting_.push_back(std::move(run));
        interrupted_ = true;
        return;
    }
    runs_.push_back(std::move(run));
    drive();
}

// The runs of a step and of the advances its commands make, in the order
// nested calls would give (the runs an advance made under a controller go
// before what the run under way has left), without nesting: a chain of
// commands that advance their own clip, or two clips that advance each
// other, keeps the native stack flat however long it is.
void Clip::drive() {
    Ref<Clip> self(this);  // commands may drop every other reference
    driving_ = true;
    while (!runs_.empty()) {
        // Only this loop changes `runs_` (what the controllers' commands
        // start goes to `waiting_`), so `run` stays valid until it pops.
        Run* run = &runs_.back();
        bool ended = run->generation != controllers_generation_;  // a re-init ended it
        if (!ended && !run->started) {
            // Controllers may add controllers, re-init the clip or drop it:
            // a run walks the list as it was when it started.
            run->snapshot = controllers;
            run->started = true;
        }
        // The run's own fields stay put while its controllers run.
        const Ref<ClipController>* list = run->snapshot.data();
        const int count = run->snapshot.count();
        const int32_t code = run->code;
        const int32_t end = run->end;
        const uint32_t generation = run->generation;
        int next = run->next;
        int32_t resume = run->resume;
        int32_t from = resume >= 0 ? resume : run->start;
        while (!ended && next < count) {
            ClipController* controller = list[next].get();  // held by the snapshot
            command_start = from;
            command_end = end;
            resume_at_ = -1;
            const bool keep = controller->apply(*this, code);
            // The usual case: nothing changed under the controller.
            if (keep && resume_at_ < 0 && !interrupted_) {
                ++next;
                continue;
            }
            if (generation != controllers_generation_) {
                ended = true;
                break;
            }
            if (keep && resume_at_ >= 0 && resume_at_ < end) {
                from = resume = resume_at_;  // the same controller goes on from there
            } else {
                if (!keep) run->dropped.push_back(controller);
                ++next;
                resume = -1;
                from = run->start;
            }
            if (interrupted_) break;
        }
        run->next = next;
        run->resume = resume;
        // A run with nothing left ends before the waiting ones start, so a
        // chain does not pile up finished runs.
        if (!ended && run->next >= run->snapshot.count()) {
            finish_run(*run);
            ended = true;
        }
        if (ended) {
            runs_.pop_back();
            --g_queued_runs;
        }
        // The waiting runs go next, the first on top.
        for (size_t i = waiting_.size(); i-- > 0;) runs_.push_back(std::move(waiting_[i]));
        waiting_.clear();
        interrupted_ = false;
    }
    driving_ = false;
    resume_at_ = -1;
    // Between runs the range is empty.
    command_start = command_end = next_command_;
}

void Clip::finish_run(Run& run) {
    command_start = command_end = next_command_;
    for (int i = 0; i < run.dropped.count(); ++i) {
        for (int j = 0; j < controllers.count(); ++j) {
            if (controllers[j].get() == run.dropped[i]) {
                controllers.erase(j);
                break;
            }
        }
    }
}

bool Clip::add_controller(ClipController* controller) {
    if (!controller) return false;
    Ref<ClipController> hold(controller);
    Ref<Clip> self(this);
    // A controller added from a command fires nothing of the step under way.
    command_start = command_end = next_command_;
    if (!controller->apply(*this, CODE_ADDED)) return false;
    controllers.push_back(hold);
    return true;
}

// ---------------------------------------------------------------------------
// Skins and commands

void Clip::apply_skin(const ScriptObject& names, bool refresh) {
    const int count = names.is_array() ? get_array_size(names) : 0;
    if (count != skin.count()) {
        skin.clear();
        if (resource) skin = resource->sprites;
    }
    // Names past the skin's end have no entry to replace.
    for (int i = 0; i < count && i < skin.count(); ++i) {
        const ScriptObject element = get_slot_at(names, i);
        if (element.is_string()) skin[i] = find_sprite(element);
    }
    if (refresh) run_controllers(CODE_REFRESH);
}

void Clip::reset_skin(bool refresh) {
    skin.clear();
    if (refresh) run_controllers(CODE_REFRESH);
}

void Clip::run_command(int32_t index) {
    if (command_handler.is_null() || !resource || !g_script_host) return;
    const ScriptObject handler = resolve_weak_ref(command_handler);
    if (handler.is_null()) return;  // the handler is gone
    if (index < 0 || index >= resource->commands.count()) return;
    const ScriptObject command = resource->commands[index];
    Ref<Clip> self(this);
    if (!g_script_host->call_script_closure(nullptr, &handler, command))
        abort_with_message(g_script_host->get_script_error_text().c_str());
}

bool Clip::value(int channel, uint32_t* out) const {
    if (channel < 0 || channel >= values.count()) return false;
    *out = values[channel];
    return true;
}

bool Clip::float_value(int channel, float* out) const {
    uint32_t bits;
    if (!value(channel, &bits)) return false;
    *out = bits_float(bits);
    return true;
}

bool Clip::sprite_for_index(int32_t index, Ref<Sprite>* out) const {
    if (!skin.empty()) {
        if (index < 0 || index >= skin.count()) return false;
        *out = skin[index];
        return true;
    }
    if (!resource || index < 0 || index >= resource->sprites.count()) return false;
    *out = resource->sprites[index];
    return true;
}

// ---------------------------------------------------------------------------
// Drawing

void Clip::gather(Clip& root, const Color& parent_color, int32_t parent_z) {
    derived_color = Color(parent_color.r * color.r, parent_color.g * color.g, parent_color.b * color.b,
                          parent_color.a * color.a);
    real_z_order = z_order == k_inherit_z ? parent_z : z_order;
    root.draw_list.push_back({real_z_order, this});
    // The clip draws its own subtree when its entry is drawn.
    real_z_order = 0;
}

void Clip::render_tree(QuadBatch& batch, const Affine2d* parent_transform) {
    render_sprite(batch, parent_transform);
    draw_list.clear();
    for (int i = 0; i < children.count(); ++i) children[i]->gather(*this, derived_color, real_z_order);
    std::stable_sort(draw_list.begin(), draw_list.end(),
                     [](const DrawEntry& a, const DrawEntry& b) { return a.z_order < b.z_order; });
    for (size_t i = 0; i < draw_list.size(); ++i) {
        if (parent_transform) draw_list[i].object->render_transformed(batch, *parent_transform);
        else draw_list[i].object->render(batch);
    }
}

void Clip::render(QuadBatch& batch) { render_tree(batch, nullptr); }

void Clip::render_transformed(QuadBatch& batch, const Affine2d& parent_transform) {
    render_tree(batch, &parent_transform);
}

}  // namespace me::clip

// A scene: scene objects sorted into 33 layers (-16..16), updated and drawn
// by the script's explicit calls. The scene does not own its objects; they
// leave it when destroyed.
//
// Each layer keeps its members' motion state (position, rotation, tweens and
// the flags that say what else an object needs) in two dense arrays in
// update and draw order, so the update walks memory in order and touches an
// object itself only when it has more to do than move and turn.
//
// Walks over a layer survive script events that destroy objects, add them,
// move them to another layer or scene, or re-parent them: a member that
// leaves during a walk leaves a gap that the walk skips (gaps are closed
// once no walk runs), an object is updated at most once per update pass
// (and drawn at most once per draw), and objects appended while the last
// object of a layer is worked on wait for the next walk, as they would for
// a walk that holds the current object's successor. Sorting a layer that is
// being walked starts its walk over; the stamps skip what was done.
//
// Membership. An object joins, leaves and changes layer through
// SceneObject::set_scene and set_layer, which call append and remove and,
// with the scene's destructor, alone write the object's scene and layer
// (private to the object and the scene). Between those calls these hold:
//   - An object is a member of scene S exactly when its scene is S; it is
//     then a member of the layer its layer names, which is always -16..16,
//     inside a scene or not.
//   - A member's motion state is one element of its layer's arrays: the
//     object points at motion[i] and tweens[i], and motion[i].object is the
//     object. Outside any scene it keeps its motion state in itself.
//   - An element whose object is null is a gap, left by a member that left;
//     the layer's gaps counts them. While no walk runs, a layer's gaps are
//     fewer than half its elements and none follow its last member.
//   - collidable_count_ is the number of members that are collidable
//     (append, remove and member_collidable_changed keep it).
// append and remove check the first two: in a checked build (core/
// invariant.h) an object that is not where its scene and layer say stops
// the process with a message; elsewhere the scene's arrays are left alone.
#pragma once
#include <cstdint>
#include <vector>

#include "core/object.h"
#include "scene/scene_object.h"

namespace me {

class View2d;

class Scene : public EngineObject {
    ME_DECLARE_CLASS()
public:
    static constexpr int32_t k_min_layer = -16;
    static constexpr int32_t k_max_layer = 16;
    static constexpr int32_t k_layer_count = 33;

    Ref<View2d> view;

    Scene() = default;
    ~Scene() override;

    static bool is_valid_layer(int32_t layer) { return layer >= k_min_layer && layer <= k_max_layer; }
    static int32_t clamp_layer(int32_t layer) {
        return layer < k_min_layer ? k_min_layer : (layer > k_max_layer ? k_max_layer : layer);
    }
    int32_t count(int32_t layer) const { return layers_[layer - k_min_layer].count(); }

    // Updates every object (tweens, animations, clips, emitters), raises
    // their events after the walk, then runs the collision pass.
    void update(float dt);
    // Draws the enabled objects layer by layer under the view; nothing
    // without a view.
    void render_2d();
    // Stable sort of a layer by the world y of each object's topmost
    // ancestor. False (nothing done) for a layer outside -16..16.
    bool sort_layer(int32_t layer);
    void set_view(View2d* v);

    // The collision pass on its own (part of update).
    void run_collision_pass();

private:
    friend class SceneObject;
    // Membership, used by SceneObject: an object joins the end of its
    // layer (the arrays may grow) and leaves it.
    void append(SceneObject* object);
    void remove(SceneObject* object);
    // A member became collidable (circles and bits or a mask) or stopped
    // being so.
    void member_collidable_changed(bool collidable) { collidable_count_ += collidable ? 1 : -1; }

    // The members of one layer in order, as two arrays side by side. A
    // member that left during a walk leaves a gap (object null).
    struct Layer {
        std::vector<SceneMotion> motion;
        std::vector<SceneTweens> tweens;
        int32_t gaps = 0;
        int32_t count() const { return static_cast<int32_t>(motion.size()) - gaps; }
    };

    struct Walk {
        int32_t layer = 0;
        size_t next = 0;  // index of the next element to take
        Walk* outer = nullptr;
    };
    struct PendingEvent {
        Ref<SceneObject> object;
        uint32_t ended;
    };
    struct CollisionRecord {
        Ref<SceneObject> notified;
        Ref<SceneObject> other;
    };

    Layer& layer_at(int32_t layer) { return layers_[layer - k_min_layer]; }
    // Walks nest (script events may update or draw the scene again); gaps
    // are closed when the outermost one ends.
    void begin_walk(Walk& walk);
    void end_walk(Walk& walk);
    // Before work that may run scripts on element `i`: when no member
    // follows it, the walk ends the layer after it.
    void hold_successor(Walk& walk, const Layer& l, size_t i) const;
    // Points every member of `l` at its element.
    static void relink(Layer& l);
    // Closes the gaps of `l` (no walk may run).
    static void close_gaps(Layer& l);
    // After members left: drops trailing gaps and closes the rest once they
    // are half the layer, unless a walk runs.
    void settle(Layer& l);

    Layer layers_[k_layer_count];
    Walk* walks_ = nullptr;  // innermost first
    // Members with collision circles and bits or a mask: without any, the
    // collision pass has nothing to do.
    int32_t collidable_count_ = 0;
    // Kept between updates so that a frame allocates nothing once they have
    // grown; a nested update starts with empty ones.
    std::vector<PendingEvent> spare_events_;
    std::vector<SceneObject*> spare_candidates_;
    std::vector<CollisionRecord> spare_records_;
};

}  // namespace me

// A scene: scene objects sorted into 33 layers (-16..16), updated and drawn
// by the script's explicit calls. The scene does not own its objects; they
// leave it when destroyed.
//
// Walks over a layer survive script events that destroy objects, move them
// to another layer or scene, or re-parent them: a walk keeps its successor
// up to date when that successor leaves the list, and an object is updated
// at most once per update pass (and drawn at most once per draw). Sorting
// a layer that is being walked starts its walk over; the stamps skip what
// was done.
#pragma once
#include <cstdint>
#include <vector>

#include "core/object.h"

namespace me {

class SceneObject;
class View2d;

class Scene : public EngineObject {
    ME_DECLARE_CLASS()
public:
    enum : int32_t { MIN_LAYER = -16, MAX_LAYER = 16, LAYER_COUNT = 33 };

    struct LayerList {
        SceneObject* first = nullptr;
        SceneObject* last = nullptr;
    };

    Ref<View2d> view;
    LayerList layers[LAYER_COUNT];
    int32_t layer_counts[LAYER_COUNT] = {};
    // Members with collision circles and bits or a mask: without any, the
    // collision pass has nothing to do.
    int32_t collidable_count = 0;

    Scene() = default;
    ~Scene() override;

    static bool is_valid_layer(int32_t layer) { return layer >= MIN_LAYER && layer <= MAX_LAYER; }
    static int32_t clamp_layer(int32_t layer) {
        return layer < MIN_LAYER ? MIN_LAYER : (layer > MAX_LAYER ? MAX_LAYER : layer);
    }
    LayerList& layer_list(int32_t layer) { return layers[layer - MIN_LAYER]; }
    int32_t count(int32_t layer) const { return layer_counts[layer - MIN_LAYER]; }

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

    // Membership, used by SceneObject.
    void append(SceneObject* object);
    void remove(SceneObject* object);

    // The collision pass on its own (part of update).
    void run_collision_pass();

private:
    struct Walk {
        SceneObject* next = nullptr;
        int32_t layer = 0;
        Walk* outer = nullptr;
    };
    Walk* walks_ = nullptr;  // innermost first
};

}  // namespace me

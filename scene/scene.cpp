#include "scene/scene.h"

#include <algorithm>
#include <cmath>

#include "render/view2d.h"
#include "scene/scene_draw.h"
#include "scene/scene_object.h"
#include "script/script_host.h"

namespace me {

ME_DEFINE_CLASS(Scene, "Scene", "Scene", &EngineObject::class_record);

namespace {

// Each update pass gets its own number, so an object that moves to a layer
// not walked yet is not stepped a second time.
uint64_t g_update_pass = 0;
uint64_t g_draw_pass = 0;

struct PendingEvent {
    Ref<SceneObject> object;
    uint32_t ended;
};

struct CollisionRecord {
    Ref<SceneObject> notified;
    Ref<SceneObject> other;
};

}  // namespace

Scene::~Scene() {
    for (LayerList& list : layers) {
        while (SceneObject* o = list.first) {
            remove(o);
            o->scene = nullptr;
        }
    }
    view.reset();
}

void Scene::append(SceneObject* o) {
    LayerList& list = layer_list(o->layer);
    o->prev_in_layer = list.last;
    o->next_in_layer = nullptr;
    if (list.last) list.last->next_in_layer = o;
    else list.first = o;
    list.last = o;
    ++layer_counts[o->layer - MIN_LAYER];
    if (o->is_collidable()) ++collidable_count;
}

void Scene::remove(SceneObject* o) {
    // A walk whose next object leaves goes on with the one after it.
    for (Walk* w = walks_; w; w = w->outer)
        if (w->next == o) w->next = o->next_in_layer;
    LayerList& list = layer_list(o->layer);
    if (o->prev_in_layer) o->prev_in_layer->next_in_layer = o->next_in_layer;
    else list.first = o->next_in_layer;
    if (o->next_in_layer) o->next_in_layer->prev_in_layer = o->prev_in_layer;
    else list.last = o->prev_in_layer;
    o->prev_in_layer = nullptr;
    o->next_in_layer = nullptr;
    --layer_counts[o->layer - MIN_LAYER];
    if (o->is_collidable()) --collidable_count;
}

void Scene::set_view(View2d* v) { view = v; }

void Scene::update(float dt) {
    // The scene itself stays alive while script events run.
    Ref<Scene> keep(this);
    const uint64_t pass = ++g_update_pass;
    std::vector<PendingEvent> pending;
    Walk walk;
    walk.outer = walks_;
    walks_ = &walk;
    for (int32_t layer = MIN_LAYER; layer <= MAX_LAYER; ++layer) {
        walk.layer = layer;
        for (SceneObject* o = layer_list(layer).first; o; o = walk.next) {
            walk.next = o->next_in_layer;
            // The next object's memory is fetched while this one is stepped.
            if (walk.next) walk.next->prefetch();
            if (o->update_pass == pass) continue;
            o->update_pass = pass;
            // Events raised at once ("on_animation_end", "on_clip_end") and
            // finished emitters may release the object: hold it while it is
            // stepped when it can raise one or release itself.
            Ref<SceneObject> hold;
            if (o->may_raise_event_during_update() || o->may_release_itself_during_update()) hold = o;
            uint32_t ended = o->update(dt);
            if (o->is_out_of_area()) ended |= SceneObject::OUT_OF_AREA;
            if (ended && o->has_script_instance()) pending.push_back({Ref<SceneObject>(o), ended});
        }
    }
    walks_ = walk.outer;

    static const struct {
        uint32_t bit;
        const char* name;
    } k_events[] = {
        {SceneObject::MOVE_ENDED, "on_move_end"},
        {SceneObject::ROTATE_ENDED, "on_rotate_end"},
        {SceneObject::FADE_ENDED, "on_fade_alpha_end"},
        {SceneObject::OUT_OF_AREA, "on_out_of_area"},
    };
    for (PendingEvent& e : pending) {
        for (const auto& ev : k_events) {
            if (!(e.ended & ev.bit)) continue;
            if (g_script_host && e.object->has_script_instance()) g_script_host->call_script_event(e.object.get(), ev.name);
        }
    }
    pending.clear();
    run_collision_pass();
}

void Scene::run_collision_pass() {
    if (collidable_count == 0) return;
    // Candidates in layer order: objects with circles and a mask or bits.
    // Nothing runs scripts while pairs are tested, so plain pointers do.
    std::vector<SceneObject*> candidates;
    candidates.reserve(static_cast<size_t>(collidable_count));
    for (LayerList& list : layers) {
        for (SceneObject* o = list.first; o; o = o->next_in_layer) {
            if (!o->is_collidable()) continue;
            o->update_world_transform();
            candidates.push_back(o);
        }
    }
    std::vector<CollisionRecord> records;
    const size_t n = candidates.size();
    for (size_t i = 0; i < n; ++i) {
        SceneObject* a = candidates[i];
        for (size_t j = i + 1; j < n; ++j) {
            SceneObject* b = candidates[j];
            const bool a_hears = (a->collision_mask() & b->collision_bits()) != 0;
            const bool b_hears = (b->collision_mask() & a->collision_bits()) != 0;
            if (!a_hears && !b_hears) continue;
            if (!a->circles_overlap(*b)) continue;
            if (a_hears) records.push_back({Ref<SceneObject>(a), Ref<SceneObject>(b)});
            if (b_hears) records.push_back({Ref<SceneObject>(b), Ref<SceneObject>(a)});
        }
    }
    for (CollisionRecord& r : records) {
        if (!g_script_host) break;
        if (r.notified->has_script_instance() && r.other->has_script_instance())
            g_script_host->call_on_collision(r.notified.get(), r.other.get());
    }
}

void Scene::render_2d() {
    if (!view) return;
    Ref<Scene> keep(this);
    Ref<View2d> v = view;
    begin_scene_drawing(*v);
    Walk walk;
    walk.outer = walks_;
    walks_ = &walk;
    const uint64_t pass = ++g_draw_pass;
    for (int32_t layer = MIN_LAYER; layer <= MAX_LAYER; ++layer) {
        walk.layer = layer;
        for (SceneObject* o = layer_list(layer).first; o; o = walk.next) {
            walk.next = o->next_in_layer;
            if (walk.next) walk.next->prefetch();
            if (o->draw_pass == pass) continue;
            o->draw_pass = pass;
            if (o->enabled) o->draw(*v);
        }
    }
    walks_ = walk.outer;
    end_scene_drawing();
}

bool Scene::sort_layer(int32_t layer) {
    if (!is_valid_layer(layer)) return false;
    LayerList& list = layer_list(layer);
    struct Keyed {
        float key;
        SceneObject* object;
    };
    std::vector<Keyed> items;
    items.reserve(static_cast<size_t>(count(layer)));
    for (SceneObject* o = list.first; o; o = o->next_in_layer) {
        Entity2d* top = o;
        while (top->parent) top = top->parent;
        // A NaN y (a script can set one) sorts last: the order stays total.
        const float y = top->get_world_position().y;
        items.push_back({std::isnan(y) ? INFINITY : y, o});
    }
    std::stable_sort(items.begin(), items.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    SceneObject* prev = nullptr;
    for (Keyed& k : items) {
        k.object->prev_in_layer = prev;
        k.object->next_in_layer = nullptr;
        if (prev) prev->next_in_layer = k.object;
        else list.first = k.object;
        prev = k.object;
    }
    list.last = prev;
    // A walk over this layer starts it over; its stamps skip what it did.
    for (Walk* w = walks_; w; w = w->outer)
        if (w->layer == layer) w->next = list.first;
    return true;
}

}  // namespace me

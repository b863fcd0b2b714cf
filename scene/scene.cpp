#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/invariant.h"
#include "render/view2d.h"
#include "scene/scene_draw.h"
#include "scene/scene_object.h"
#include "script/script_host.h"

namespace me {

ME_DEFINE_CLASS(Scene, "Scene", "Scene", &EngineObject::class_record);

namespace {

// Each update pass gets its own number, so an object that moves to a layer
// not walked yet is not stepped a second time. The stamp travels with the
// object's motion state, also into another scene.
uint64_t g_update_pass = 0;
uint64_t g_draw_pass = 0;

// A walk index past every layer's end: the walk of the layer is over.
constexpr size_t k_layer_done = std::numeric_limits<size_t>::max();

// Empties a vector that a frame took from its spare and keeps the larger
// storage of the two as the spare for the next frame.
template <typename T>
void give_back(std::vector<T>& used, std::vector<T>& spare) {
    used.clear();
    if (used.capacity() > spare.capacity()) used.swap(spare);
}

}  // namespace

Scene::~Scene() {
    for (Layer& l : layers_) {
        for (SceneMotion& m : l.motion) {
            SceneObject* o = m.object;
            if (!o) continue;
            o->keep_motion_at(nullptr, nullptr);
            o->scene_ = nullptr;
        }
    }
    view.reset();
}

void Scene::relink(Layer& l) {
    for (size_t i = 0; i < l.motion.size(); ++i)
        if (SceneObject* o = l.motion[i].object) o->motion_moved_to(&l.motion[i], &l.tweens[i]);
}

void Scene::close_gaps(Layer& l) {
    size_t kept = 0;
    for (size_t i = 0; i < l.motion.size(); ++i) {
        SceneObject* o = l.motion[i].object;
        if (!o) continue;
        if (i != kept) {
            l.motion[kept] = l.motion[i];
            l.tweens[kept] = l.tweens[i];
            o->motion_moved_to(&l.motion[kept], &l.tweens[kept]);
        }
        ++kept;
    }
    l.motion.resize(kept);
    l.tweens.resize(kept);
    l.gaps = 0;
}

void Scene::settle(Layer& l) {
    if (walks_ || l.gaps == 0) return;
    while (!l.motion.empty() && !l.motion.back().object) {
        l.motion.pop_back();
        l.tweens.pop_back();
        --l.gaps;
    }
    if (l.gaps > 0 && static_cast<size_t>(l.gaps) * 2 >= l.motion.size()) close_gaps(l);
}

void Scene::append(SceneObject* o) {
    const bool joins = o->scene_ == this && is_valid_layer(o->layer_) && o->motion_ == &o->own_motion_;
    ME_INVARIANT(joins, "Scene::append: the object joins a scene while its scene and layer say otherwise, or while a "
                        "scene keeps its motion state");
    if (!joins) return;  // its fields are wrong: the arrays stay as they are
    Layer& l = layer_at(o->layer_);
    const SceneMotion* old_motion = l.motion.data();
    const SceneTweens* old_tweens = l.tweens.data();
    l.motion.emplace_back();
    l.tweens.emplace_back();
    // Grown arrays hold every member at a new place.
    if (l.motion.data() != old_motion || l.tweens.data() != old_tweens) relink(l);
    o->keep_motion_at(&l.motion.back(), &l.tweens.back());
    if (o->is_collidable()) ++collidable_count_;
}

void Scene::remove(SceneObject* o) {
    const bool valid_layer = o->scene_ == this && is_valid_layer(o->layer_);
    ME_INVARIANT(valid_layer, "Scene::remove: the object's scene and layer do not name a layer of this scene");
    if (!valid_layer) return;
    Layer& l = layer_at(o->layer_);
    // The object's element, found from where its motion state is kept.
    const size_t i = (reinterpret_cast<uintptr_t>(o->motion_) - reinterpret_cast<uintptr_t>(l.motion.data())) /
                     sizeof(SceneMotion);
    const bool member = i < l.motion.size() && l.motion[i].object == o;
    ME_INVARIANT(member, "Scene::remove: the object is not where its scene and layer say");
    if (!member) return;  // its fields are wrong: the arrays stay as they are
    o->keep_motion_at(nullptr, nullptr);
    l.motion[i].object = nullptr;
    ++l.gaps;
    if (o->is_collidable()) --collidable_count_;
    settle(l);
}

void Scene::set_view(View2d* v) { view = v; }

void Scene::begin_walk(Walk& walk) {
    walk.outer = walks_;
    walks_ = &walk;
}

void Scene::end_walk(Walk& walk) {
    walks_ = walk.outer;
    if (!walks_)
        for (Layer& l : layers_) settle(l);
}

void Scene::hold_successor(Walk& walk, const Layer& l, size_t i) const {
    size_t j = i + 1;
    while (j < l.motion.size() && !l.motion[j].object) ++j;
    if (j >= l.motion.size()) walk.next = k_layer_done;
}

void Scene::update(float dt) {
    // The scene itself stays alive while script events run.
    Ref<Scene> keep(this);
    const uint64_t pass = ++g_update_pass;
    std::vector<PendingEvent> pending;
    pending.swap(spare_events_);
    Walk walk;
    begin_walk(walk);
    for (int32_t layer = k_min_layer; layer <= k_max_layer; ++layer) {
        Layer& l = layer_at(layer);
        walk.layer = layer;
        walk.next = 0;
        while (walk.next < l.motion.size()) {
            // A run of objects that need no more than their motion state:
            // no script runs, so the arrays stay where they are.
            SceneMotion* const motion = l.motion.data();
            SceneTweens* const tweens = l.tweens.data();
            const size_t end = l.motion.size();
            size_t i = walk.next;
            SceneObject* stepped = nullptr;
            uint32_t stepped_ended = 0;
            for (; i < end; ++i) {
                SceneMotion& m = motion[i];
                SceneObject* o = m.object;
                if (!o || m.update_pass == pass) continue;
                m.update_pass = pass;
                uint32_t ended = SceneObject::step_tweens(m, tweens[i], dt);
                if (m.step_flags & SceneMotion::CONTENT_STEP) {
                    stepped = o;
                    stepped_ended = ended;
                    break;
                }
                if (m.step_flags & SceneMotion::AREA_TEST) {
                    // Without a parent the world position is the position.
                    const Vec2 p = (m.transform.flags & Entity2d::HAS_PARENT) ? o->get_world_position()
                                                                               : Vec2(m.transform.x, m.transform.y);
                    if (tweens[i].outside_area(p)) ended |= SceneObject::OUT_OF_AREA;
                }
                if (ended && o->has_script_instance()) pending.push_back({Ref<SceneObject>(o), ended});
            }
            walk.next = i;
            if (!stepped) continue;
            // Clips, sprites and emitters may raise events at once
            // ("on_animation_end", "on_clip_end") that change the scene
            // under the walk, and may release the object: hold it, and go on
            // through the object alone.
            Ref<SceneObject> hold(stepped);
            walk.next = i + 1;
            hold_successor(walk, l, i);
            stepped->step_content(dt);
            if (stepped->is_out_of_area()) stepped_ended |= SceneObject::OUT_OF_AREA;
            if (stepped_ended && stepped->has_script_instance())
                pending.push_back({Ref<SceneObject>(stepped), stepped_ended});
        }
    }
    end_walk(walk);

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
    give_back(pending, spare_events_);
    run_collision_pass();
}

void Scene::run_collision_pass() {
    if (collidable_count_ == 0) return;
    // Candidates in layer order: objects with circles and a mask or bits.
    // Nothing runs scripts while pairs are tested, so plain pointers do.
    std::vector<SceneObject*> candidates;
    candidates.swap(spare_candidates_);
    std::vector<CollisionRecord> records;
    records.swap(spare_records_);
    for (Layer& l : layers_) {
        for (SceneMotion& m : l.motion) {
            SceneObject* o = m.object;
            if (!o || !o->is_collidable()) continue;
            o->update_world_transform();
            candidates.push_back(o);
        }
    }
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
    give_back(candidates, spare_candidates_);
    for (CollisionRecord& r : records) {
        if (!g_script_host) break;
        if (r.notified->has_script_instance() && r.other->has_script_instance())
            g_script_host->call_on_collision(r.notified.get(), r.other.get());
    }
    give_back(records, spare_records_);
}

void Scene::render_2d() {
    if (!view) return;
    Ref<Scene> keep(this);
    Ref<View2d> v = view;
    begin_scene_drawing(*v);
    Walk walk;
    begin_walk(walk);
    const uint64_t pass = ++g_draw_pass;
    for (int32_t layer = k_min_layer; layer <= k_max_layer; ++layer) {
        Layer& l = layer_at(layer);
        walk.layer = layer;
        walk.next = 0;
        while (walk.next < l.motion.size()) {
            const size_t i = walk.next++;
            SceneObject* o = l.motion[i].object;
            if (!o || o->draw_pass == pass) continue;
            o->draw_pass = pass;
            if (!o->enabled) continue;
            hold_successor(walk, l, i);
            o->draw(*v);
        }
    }
    end_walk(walk);
    end_scene_drawing();
}

bool Scene::sort_layer(int32_t layer) {
    if (!is_valid_layer(layer)) return false;
    Layer& l = layer_at(layer);
    struct Keyed {
        float key;
        size_t index;
    };
    std::vector<Keyed> items;
    items.reserve(static_cast<size_t>(l.count()));
    for (size_t i = 0; i < l.motion.size(); ++i) {
        SceneObject* o = l.motion[i].object;
        if (!o) continue;
        Entity2d* top = o;
        while (top->parent) top = top->parent;
        // A NaN y (a script can set one) sorts last: the order stays total.
        const float y = top->get_world_position().y;
        items.push_back({std::isnan(y) ? INFINITY : y, i});
    }
    std::stable_sort(items.begin(), items.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<SceneMotion> motion;
    std::vector<SceneTweens> tweens;
    motion.reserve(l.motion.capacity());
    tweens.reserve(l.tweens.capacity());
    for (const Keyed& k : items) {
        motion.push_back(l.motion[k.index]);
        tweens.push_back(l.tweens[k.index]);
    }
    l.motion.swap(motion);
    l.tweens.swap(tweens);
    l.gaps = 0;
    relink(l);
    // A walk over this layer starts it over; its stamps skip what it did.
    for (Walk* w = walks_; w; w = w->outer)
        if (w->layer == layer) w->next = 0;
    return true;
}

}  // namespace me

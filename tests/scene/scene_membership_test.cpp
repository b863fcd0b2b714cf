// Scene membership from the engine side: objects joining, changing layer and
// leaving keep the invariants scene/scene.h states, and an object that is not
// where its scene and layer say stops a checked build with a message instead
// of leaving its element behind; elsewhere the scene leaves its arrays alone.
#include <gtest/gtest.h>

#include <functional>

#include "core/invariant.h"
#include "render/view2d.h"
#include "scene/scene.h"
#include "scene/scene_object.h"

namespace me::test {

// Plants broken memberships: writes an object's scene and layer behind the
// scene's back, as a fault in the membership code would.
struct SceneMembershipProbe {
    static void set_fields(SceneObject& o, Scene* scene, int32_t layer) {
        o.scene_ = scene;
        o.layer_ = layer;
    }
};

namespace {

TEST(SceneMembership, JoiningMovingAndLeavingKeepTheCounts) {
    Ref<Scene> a(new Scene()), b(new Scene());
    Ref<SceneObject> o(new SceneObject()), p(new SceneObject());
    o->set_layer(3);
    EXPECT_EQ(o->layer(), 3);
    EXPECT_EQ(o->scene(), nullptr);
    o->set_scene(a.get());
    p->set_scene(a.get());
    EXPECT_EQ(o->scene(), a.get());
    EXPECT_EQ(a->count(3), 1);
    EXPECT_EQ(a->count(0), 1);
    o->set_layer(99);  // clamped
    EXPECT_EQ(o->layer(), Scene::k_max_layer);
    EXPECT_EQ(a->count(3), 0);
    EXPECT_EQ(a->count(Scene::k_max_layer), 1);
    o->set_scene(b.get());
    EXPECT_EQ(a->count(Scene::k_max_layer), 0);
    EXPECT_EQ(b->count(Scene::k_max_layer), 1);
    o->set_scene(nullptr);
    EXPECT_EQ(o->scene(), nullptr);
    EXPECT_EQ(o->layer(), Scene::k_max_layer);  // kept outside a scene
    EXPECT_EQ(b->count(Scene::k_max_layer), 0);
    p->set_scene(nullptr);
    EXPECT_EQ(a->count(0), 0);
}

#if defined(ME_CHECKED_BUILD)

TEST(SceneMembershipDeathTest, ObjectNotWhereItsFieldsSayStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each case plants a broken membership in a fresh scene and object and
    // then makes the object leave or move. It runs in the death test's child
    // alone, so the objects here are never broken.
    struct Case {
        const char* name;
        std::function<void(Scene& a, Scene& b, SceneObject& o)> plant_and_leave;
        const char* message;
    } cases[] = {
        {"layer field changed behind the scene",
         [](Scene& a, Scene&, SceneObject& o) {
             o.set_scene(&a);
             SceneMembershipProbe::set_fields(o, &a, 5);
             o.set_scene(nullptr);
         },
         "Scene::remove: the object is not where its scene and layer say"},
        {"scene field names another scene",
         [](Scene& a, Scene& b, SceneObject& o) {
             o.set_scene(&a);
             SceneMembershipProbe::set_fields(o, &b, 0);
             o.set_layer(2);
         },
         "Scene::remove: the object is not where its scene and layer say"},
        {"scene field set on an object outside any scene",
         [](Scene& a, Scene&, SceneObject& o) {
             SceneMembershipProbe::set_fields(o, &a, 0);
             o.set_scene(nullptr);
         },
         "Scene::remove: the object is not where its scene and layer say"},
        {"layer field out of range",
         [](Scene& a, Scene&, SceneObject& o) {
             o.set_scene(&a);
             SceneMembershipProbe::set_fields(o, &a, 40);
             o.set_scene(nullptr);
         },
         "Scene::remove: the object's scene and layer do not name a layer of this scene"},
        {"scene field cleared on a member",
         [](Scene& a, Scene& b, SceneObject& o) {
             o.set_scene(&a);
             SceneMembershipProbe::set_fields(o, nullptr, 0);
             o.set_scene(&b);
         },
         "Scene::append: the object joins a scene while"},
    };
    for (const Case& c : cases) {
        const auto run = [&c] {
            Ref<Scene> a(new Scene());
            Ref<Scene> b(new Scene());
            Ref<SceneObject> o(new SceneObject());
            c.plant_and_leave(*a, *b, *o);
        };
        EXPECT_DEATH(run(), c.message) << c.name;
    }
}

#else

// Outside a checked build the scene does not stop: an object that is not
// where its fields say leaves the scene's arrays as they are.
TEST(SceneMembership, ObjectNotWhereItsFieldsSayLeavesTheArraysAlone) {
    Ref<SceneObject> o(new SceneObject());
    Ref<Scene> a(new Scene()), b(new Scene());
    o->set_scene(a.get());
    // Its scene field cleared on a member: joining b finds its motion state
    // kept by a.
    SceneMembershipProbe::set_fields(*o, nullptr, 0);
    o->set_scene(b.get());
    EXPECT_EQ(b->count(0), 0);
    EXPECT_EQ(a->count(0), 1);
    // A layer field out of range outside any scene.
    Ref<SceneObject> p(new SceneObject());
    SceneMembershipProbe::set_fields(*p, nullptr, 40);
    p->set_scene(b.get());
    for (int32_t layer = Scene::k_min_layer; layer <= Scene::k_max_layer; ++layer) EXPECT_EQ(b->count(layer), 0);
    // Put back where the scenes have them, so that all of them part cleanly.
    SceneMembershipProbe::set_fields(*o, a.get(), 0);
    SceneMembershipProbe::set_fields(*p, nullptr, 0);
}

#endif

}  // namespace
}  // namespace me::test

/*
 * Checks Entity2d scene-graph behaviour: world transforms built from the parent chain and cached
 * behind the WORLD_VALID flag, the rotation and scale flags, binding and unbinding with world
 * values baked into local ones, the order of the child list, and cleanup when either end of a link
 * is destroyed. Entities come from make() and are held by Ref, while bind_to and unbind take raw
 * pointers, so each test keeps a Ref alive for every entity it links. A change on a parent only
 * marks descendants stale, and the next world query recomputes them.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/array.h"
#include "core/entity2d.h"
#include "support/script_fixture.h"

using me::Entity2d;
using me::Ref;
using me::WeakRef;

namespace {

// Tolerance for float comparisons, since rotation and scaling leave small rounding errors.
constexpr float k_eps = 1e-4f;

// Compares each component against its expected value within k_eps, so a failure names the axis
// that is off.
void expect_near(const me::Vec2& v, float x, float y) {
    EXPECT_NEAR(v.x, x, k_eps);
    EXPECT_NEAR(v.y, y, k_eps);
}

}  // namespace

// The fixture gives the logger somewhere to write.
class Entity2dTest : public me::test::ScriptFixture {
protected:
    // Creates a fresh entity owned by a Ref and sets only its local position, leaving its other
    // values as constructed.
    Ref<Entity2d> make(float x, float y) {
        Ref<Entity2d> e(new Entity2d());
        e->set_position(x, y);
        return e;
    }
};

// Root (100,0), child (10,0), grandchild (0,5): with no rotation or scale the offsets just add,
// giving (110,5).
TEST_F(Entity2dTest, WorldTransformFollowsTheParent) {
    Ref<Entity2d> root = make(100, 0);
    Ref<Entity2d> child = make(10, 0);
    Ref<Entity2d> grandchild = make(0, 5);
    Entity2d::bind_to(root.get(), child.get());
    Entity2d::bind_to(child.get(), grandchild.get());
    expect_near(grandchild->get_world_position(), 110, 5);

    // Changing the root must mark every descendant's cached world transform stale, not only its
    // direct child.
    root->set_rotation(0.25f);  // a quarter turn
    EXPECT_FALSE(child->flags() & Entity2d::WORLD_VALID);
    EXPECT_FALSE(grandchild->flags() & Entity2d::WORLD_VALID);
    // Rotation is in turns, and 0.25 maps (x,y) to (-y,x): the grandchild's offset (10,5) from the
    // root becomes (-5,10), and adding (100,0) gives (95,10).
    expect_near(grandchild->get_world_position(), 95, 10);
    EXPECT_TRUE(root->flags() & Entity2d::WORLD_VALID) << "the parent was brought up to date first";

    // Scale applies before rotation: (10,5) scaled by (2,3) is (20,15), rotated it is (-15,20),
    // and adding the root gives (85,20).
    root->set_scale(2, 3, true);
    expect_near(grandchild->get_world_position(), 85, 20);
    const me::Affine2d& w = grandchild->get_world_transform();
    // The axes carry the root's scale and then its rotation: x (1,0) becomes (2,0) and then (0,2);
    // y (0,1) becomes (0,3) and then (-3,0).
    expect_near(w.x_axis, 0, 2);
    expect_near(w.y_axis, -3, 0);

    // The 4x4 form agrees.
    const me::Matrix4 m = grandchild->get_world_matrix();
    // Elements 12 and 13 hold the translation, which must match the affine origin.
    EXPECT_NEAR(m.m[12], 85, k_eps);
    EXPECT_NEAR(m.m[13], 20, k_eps);
}

// With the flag false the stored scale does not reach children and the child stays at 10; with it
// true the child's offset doubles to 20.
TEST_F(Entity2dTest, ScaleAppliesOnlyWithItsFlag) {
    Ref<Entity2d> root = make(0, 0);
    Ref<Entity2d> child = make(10, 0);
    Entity2d::bind_to(root.get(), child.get());
    root->set_scale(2, 1, false);
    expect_near(child->get_world_position(), 10, 0);
    root->set_scale(2, 1, true);
    expect_near(child->get_world_position(), 20, 0);
}

// ROTATED tracks whether the angle is non-zero, and set_rotation both sets and clears it.
TEST_F(Entity2dTest, RotationFlag) {
    Ref<Entity2d> e = make(0, 0);
    e->set_rotation(0.5f);
    EXPECT_TRUE(e->flags() & Entity2d::ROTATED);
    e->set_rotation(0);
    EXPECT_FALSE(e->flags() & Entity2d::ROTATED);
}

// Moving a child between parents keeps its local position and rotation, multiplies the old
// parent's scale (2,2) into its own, and removes it from the old parent's child list.
TEST_F(Entity2dTest, RebindingFromAScaledParentKeepsLocalValuesAndDoublesTheScale) {
    Ref<Entity2d> scaled = make(50, 50);
    scaled->set_scale(2, 2, true);
    Ref<Entity2d> plain = make(-5, 0);
    Ref<Entity2d> child = make(3, 4);
    child->set_rotation(0.125f);
    Entity2d::bind_to(scaled.get(), child.get());
    Entity2d::bind_to(plain.get(), child.get());
    EXPECT_EQ(child->parent, plain.get());
    EXPECT_FLOAT_EQ(child->x(), 3);
    EXPECT_FLOAT_EQ(child->y(), 4);
    EXPECT_FLOAT_EQ(child->rotation(), 0.125f);
    EXPECT_FLOAT_EQ(child->scale_x, 2);
    EXPECT_FLOAT_EQ(child->scale_y, 2);
    EXPECT_EQ(scaled->first_child, nullptr);
}

// Unbinding to no parent writes the world values into the local ones: x becomes 100 + 2*10 = 120,
// and the parent's scale 2 becomes the child's.
TEST_F(Entity2dTest, UnbindingBakesTheWorldPosition) {
    Ref<Entity2d> root = make(100, 0);
    root->set_scale(2, 2, true);
    Ref<Entity2d> child = make(10, 0);
    Entity2d::bind_to(root.get(), child.get());
    Entity2d::bind_to(nullptr, child.get());
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_FLOAT_EQ(child->x(), 120);
    EXPECT_FLOAT_EQ(child->y(), 0);
    EXPECT_FLOAT_EQ(child->scale_x, 2);

    // Without baking only the cache goes.
    Entity2d::bind_to(root.get(), child.get());
    child->get_world_position();
    // Passing false leaves the local values as they are (the 120 the child was rebound with) and
    // only drops the cached world transform.
    Entity2d::unbind(child.get(), false);
    EXPECT_FLOAT_EQ(child->x(), 120);
    EXPECT_FALSE(child->flags() & Entity2d::WORLD_VALID);
}

// a sits under root and b under a. The refused self-bind still detaches a from root, baking its
// world x of 10 + 1 = 11.
TEST_F(Entity2dTest, BindingToItselfOrADescendantIsRefused) {
    Ref<Entity2d> root = make(10, 0);
    Ref<Entity2d> a = make(1, 0);
    Ref<Entity2d> b = make(1, 0);
    Entity2d::bind_to(root.get(), a.get());
    Entity2d::bind_to(a.get(), b.get());
    Entity2d::bind_to(a.get(), a.get());
    EXPECT_NE(log_text().find("error: Trying to bind Entity2d object to itself.\n"), std::string::npos);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_FLOAT_EQ(a->x(), 11) << "left unbound at its world position";
    Entity2d::bind_to(b.get(), a.get());  // b lies under a: a loop
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(b->parent, a.get());
    // b stays under a, whose local x is now 11, so b lies at 11 + 1 = 12.
    expect_near(b->get_world_position(), 12, 0);
}

// bind_to appends at the end of the parent's child list; unbinding joins the neighbours and clears
// the removed node's sibling links, and rebinding appends it again.
TEST_F(Entity2dTest, ChildrenOrderAndUnlinking) {
    Ref<Entity2d> root = make(0, 0);
    Ref<Entity2d> a = make(0, 0), b = make(0, 0), c = make(0, 0);
    for (Entity2d* e : {a.get(), b.get(), c.get()}) Entity2d::bind_to(root.get(), e);
    EXPECT_EQ(root->first_child, a.get());
    EXPECT_EQ(root->last_child, c.get());
    Entity2d::bind_to(nullptr, b.get());
    EXPECT_EQ(a->next_sibling, c.get());
    EXPECT_EQ(c->prev_sibling, a.get());
    EXPECT_EQ(b->prev_sibling, nullptr);
    EXPECT_EQ(b->next_sibling, nullptr);
    Entity2d::bind_to(root.get(), b.get());
    EXPECT_EQ(root->last_child, b.get());
}

// middle is held only by hold_middle, so reset destroys it. The leaf's world x is 100 + 10 + 3*1 =
// 113; on destruction middle leaves top's list and bakes that position and its own scale 3 into
// the leaf.
TEST_F(Entity2dTest, DestroyingAParentBakesItsChildren) {
    Ref<Entity2d> top = make(100, 0);
    Entity2d* middle = new Entity2d();
    middle->set_position(10, 0);
    middle->set_scale(3, 3, true);
    Ref<Entity2d> hold_middle(middle);
    Ref<Entity2d> leaf = make(1, 0);
    Entity2d::bind_to(top.get(), middle);
    Entity2d::bind_to(middle, leaf.get());
    expect_near(leaf->get_world_position(), 113, 0);
    WeakRef<Entity2d> w(middle);
    hold_middle.reset();
    EXPECT_EQ(w.get(), nullptr);
    EXPECT_EQ(top->first_child, nullptr);
    EXPECT_EQ(leaf->parent, nullptr);
    EXPECT_FLOAT_EQ(leaf->x(), 113);
    EXPECT_FLOAT_EQ(leaf->scale_x, 3);
}

// The child's Ref ends with the block, and its destruction removes it from both ends of the root's
// child list.
TEST_F(Entity2dTest, DestroyingAChildUnlinksIt) {
    Ref<Entity2d> root = make(0, 0);
    {
        Ref<Entity2d> child = make(1, 1);
        Entity2d::bind_to(root.get(), child.get());
    }
    EXPECT_EQ(root->first_child, nullptr);
    EXPECT_EQ(root->last_child, nullptr);
}

// A chain of 5000 entities, each one unit right of its parent, puts the deepest at 5000, and
// moving the root by 10 must reach it through every level. chain keeps each entity alive after its
// loop-local Ref goes, and clearing it releases them while root still exists.
TEST_F(Entity2dTest, DeepHierarchy) {
    Ref<Entity2d> root = make(0, 0);
    me::Array<Ref<Entity2d>> chain;
    Entity2d* parent = root.get();
    for (int i = 0; i < 5000; ++i) {
        Ref<Entity2d> e = make(1, 0);
        Entity2d::bind_to(parent, e.get());
        parent = e.get();
        chain.push_back(e);
    }
    expect_near(parent->get_world_position(), 5000, 0);
    root->set_position(10, 0);
    expect_near(parent->get_world_position(), 5010, 0);
    chain.clear();
}

// A 2D transform node with a parent hierarchy: position, rotation (in turns)
// and scale relative to the parent, and a cached world transform that moving
// or rotating a node invalidates for the node and all its descendants.
//
// The hierarchy links hold no references: an entity that dies unbinds itself
// from its parent and unbinds its children, which keep their world position
// and scale ("bake").
#pragma once
#include <cstdint>

#include "core/math.h"
#include "core/object.h"

namespace me {

// What changes from frame to frame among the inputs of an entity's world
// transform: its position, its rotation and the flags. An entity keeps them
// itself until a container that steps many entities a frame (a scene) keeps
// them in a dense array of its own; the entity then reads and writes them
// there, and the container points it at the new place whenever they move.
struct Transform2dInputs {
    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;  // turns
    uint32_t flags = 0;     // Entity2d::Flags
};
static_assert(sizeof(Transform2dInputs) == 16, "transform inputs are four words");

class Entity2d : public EngineObject {
    ME_DECLARE_CLASS()
public:
    enum Flags : uint32_t {
        ROTATED = 1,       // rotation is non-zero
        SCALED = 2,        // the scale applies (set by the owner of the scale)
        WORLD_VALID = 4,   // the cached world transform is up to date
        HAS_PARENT = 8,    // bound to a parent
        HAS_CHILDREN = 16, // has bound children
    };

    Entity2d* parent = nullptr;
    Entity2d* first_child = nullptr;
    Entity2d* last_child = nullptr;
    Entity2d* prev_sibling = nullptr;
    Entity2d* next_sibling = nullptr;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    Affine2d world;

    Entity2d() = default;
    ~Entity2d() override;

    float x() const { return inputs_->x; }
    float y() const { return inputs_->y; }
    float rotation() const { return inputs_->rotation; }
    uint32_t flags() const { return inputs_->flags; }

    // Makes `child` a child of `parent` (null unbinds it). The child keeps its
    // local position and rotation; its scale takes the world value it had.
    // Binding an entity to itself or to one of its descendants logs "Trying to
    // bind Entity2d object to itself." and leaves it unbound at its world
    // position.
    static void bind_to(Entity2d* parent, Entity2d* child);
    // Detaches `child` from its parent. With `bake`, its position becomes its
    // world position and its scale the product of its own and every
    // ancestor's (the rotation is not converted).
    static void unbind(Entity2d* child, bool bake);

    void set_position(float x, float y);
    void set_rotation(float turns);
    // Sets the scale; `applies` sets or clears the SCALED flag.
    void set_scale(float sx, float sy, bool applies);
    // Clears WORLD_VALID on this entity and all its descendants.
    void invalidate_transform() { invalidated(*inputs_, this); }
    // Brings the cached world transform up to date (ancestors first).
    void update_world_transform();
    const Affine2d& get_world_transform() {
        update_world_transform();
        return world;
    }
    // The same transform as a 4x4 matrix, computed from scratch (the scale
    // always applies here).
    Matrix4 get_world_matrix() const;
    Vec2 get_world_position() {
        update_world_transform();
        return world.translation;
    }

    // True when `e` is this entity or one of its ancestors.
    bool is_self_or_descendant_of(const Entity2d* e) const;

    // The same steps as set_position and set_rotation on inputs that a
    // container holds for `entity`, without reading the entity itself unless
    // it has children to invalidate.
    static void set_position_of(Transform2dInputs& in, Entity2d* entity, float x, float y) {
        in.x = x;
        in.y = y;
        invalidated(in, entity);
    }
    static void set_rotation_of(Transform2dInputs& in, Entity2d* entity, float turns) {
        in.rotation = turns;
        if (turns != 0.0f) in.flags |= ROTATED;
        else in.flags &= ~ROTATED;
        invalidated(in, entity);
    }

protected:
    // Where the inputs are kept. `keep_transform_inputs_at` copies them to
    // `place` and reads them there from then on (null: back into the entity);
    // `transform_inputs_moved_to` follows inputs that their keeper moved.
    void keep_transform_inputs_at(Transform2dInputs* place);
    void transform_inputs_moved_to(Transform2dInputs* place) { inputs_ = place; }

private:
    static void invalidated(Transform2dInputs& in, Entity2d* entity) {
        in.flags &= ~WORLD_VALID;
        if (in.flags & HAS_CHILDREN) entity->invalidate_descendants();
    }
    void invalidate_descendants();
    Affine2d local_transform() const;
    void link_child(Entity2d* child);
    void unlink_child(Entity2d* child);

    Transform2dInputs own_inputs_;
    Transform2dInputs* inputs_ = &own_inputs_;
};

}  // namespace me

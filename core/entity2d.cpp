/*
 * Maintains a tree of 2D entities linked through parent, first and last child, and sibling
 * pointers, and computes world transforms lazily. The transform inputs sit in a Transform2dInputs
 * block that can be relocated. Its flags record whether an entity has a parent or children,
 * whether scale and rotation apply, and whether the cached world transform is current. Unbinding
 * bakes world position and scale into the child. update_world_transform recomputes only the stale
 * part of the ancestor chain, while get_world_matrix rebuilds a Matrix4 through every ancestor on
 * each call.
 */
#include "core/entity2d.h"

#include "core/array.h"
#include "core/log.h"

namespace me {

ME_DEFINE_CLASS(Entity2d, "Entity2d", "Entity2d", &EngineObject::class_record);

Entity2d::~Entity2d() {
    // The children are baked while this entity still has its own parent, so
    // each keeps its true world position and scale.
    while (first_child) unbind(first_child, true);
    // The loop leaves first_child null; the entity then leaves its own parent without baking.
    unbind(this, false);
}

void Entity2d::keep_transform_inputs_at(Transform2dInputs* place) {
    if (!place) place = &own_inputs_;
    // Null selects the entity's own block. The current values are copied before inputs_ is
    // switched, so nothing is lost. Given storage must stay valid while inputs_ points at it.
    if (place == inputs_) return;
    *place = *inputs_;
    inputs_ = place;
}

void Entity2d::link_child(Entity2d* child) {
    // Appends the child at the end of the sibling list. The caller must already have detached the
    // child from any parent.
    child->parent = this;
    child->inputs_->flags |= HAS_PARENT;
    inputs_->flags |= HAS_CHILDREN;
    child->prev_sibling = last_child;
    child->next_sibling = nullptr;
    if (last_child) last_child->next_sibling = child;
    else first_child = child;
    last_child = child;
}

void Entity2d::unlink_child(Entity2d* child) {
    if (child->prev_sibling) child->prev_sibling->next_sibling = child->next_sibling;
    else first_child = child->next_sibling;
    if (child->next_sibling) child->next_sibling->prev_sibling = child->prev_sibling;
    else last_child = child->prev_sibling;
    // HAS_CHILDREN is cleared only when the last child leaves.
    if (!first_child) inputs_->flags &= ~HAS_CHILDREN;
    child->inputs_->flags &= ~HAS_PARENT;
    child->parent = nullptr;
    child->prev_sibling = nullptr;
    child->next_sibling = nullptr;
}

bool Entity2d::is_self_or_descendant_of(const Entity2d* e) const {
    // Walks upward from this entity inclusive, so the cost is the entity's depth.
    for (const Entity2d* a = this; a; a = a->parent)
        if (a == e) return true;
    return false;
}

void Entity2d::unbind(Entity2d* child, bool bake) {
    if (!child) return;
    Entity2d* p = child->parent;
    if (bake && p) {
        const Vec3 w = p->get_world_matrix().transform_point(Vec3(child->x(), child->y(), 0.0f));
        float sx = child->scale_x, sy = child->scale_y;
        // Scales multiply up the chain: a child of scale 1 under ancestors of scale 2 and 3 ends
        // with scale 6. Rotation is not baked, so the child keeps its local angle.
        for (const Entity2d* a = p; a; a = a->parent) {
            sx *= a->scale_x;
            sy *= a->scale_y;
        }
        child->inputs_->x = w.x;
        child->inputs_->y = w.y;
        child->scale_x = sx;
        child->scale_y = sy;
    }
    child->invalidate_transform();
    if (p) p->unlink_child(child);
}

void Entity2d::bind_to(Entity2d* parent, Entity2d* child) {
    if (!child || child->parent == parent) return;
    // Captured before unbind bakes them, then reapplied under the new parent. The child therefore
    // keeps its local values, not its world placement.
    const float local_x = child->x(), local_y = child->y(), local_rotation = child->rotation();
    unbind(child, true);
    // A parent inside the child's own subtree would close a loop.
    if (parent && parent->is_self_or_descendant_of(child)) {
        log_error("Trying to bind Entity2d object to itself.");
        return;
    }
    // A null parent only detaches, with baked world values.
    if (!parent) return;
    parent->link_child(child);
    child->set_position(local_x, local_y);
    child->set_rotation(local_rotation);
}

void Entity2d::set_position(float x, float y) { set_position_of(*inputs_, this, x, y); }

void Entity2d::set_rotation(float turns) { set_rotation_of(*inputs_, this, turns); }

void Entity2d::set_scale(float sx, float sy, bool applies) {
    scale_x = sx;
    scale_y = sy;
    // SCALED only controls whether local_transform applies the scale; get_world_matrix uses
    // scale_x and scale_y whatever the flag.
    if (applies) inputs_->flags |= SCALED;
    else inputs_->flags &= ~SCALED;
    invalidate_transform();
}

void Entity2d::invalidate_descendants() {
    // Depth-first over the subtree without recursion.
    Entity2d* e = first_child;
    while (e) {
        e->inputs_->flags &= ~WORLD_VALID;
        if (e->first_child) {
            e = e->first_child;
            continue;
        }
        while (e != this && !e->next_sibling) e = e->parent;
        if (e == this) break;
        e = e->next_sibling;
    }
}

Affine2d Entity2d::local_transform() const {
    const Transform2dInputs& in = *inputs_;
    Affine2d local;
    // Scaling comes before rotation. Translation is written last, so it is neither scaled nor
    // rotated.
    if (in.flags & SCALED) {
        local = Affine2d::scale(scale_x, scale_y);
        if (in.flags & ROTATED) local = Affine2d::multiply(Affine2d::rotation(in.rotation), local);
    } else if (in.flags & ROTATED) {
        local = Affine2d::rotation(in.rotation);
    }
    local.translation = Vec2(in.x, in.y);
    return local;
}

void Entity2d::update_world_transform() {
    if (inputs_->flags & WORLD_VALID) return;
    // The stale part of the ancestor chain, nearest first; computed from the
    // top down.
    Entity2d* inline_chain[32];
    // The first 32 stale entities live on the stack. A deeper chain copies them into long_chain
    // and continues there, so index i names the same entity in either store.
    Array<Entity2d*> long_chain;
    int count = 0;
    // Stops at the first ancestor whose world is valid; its cached world then serves as the base.
    for (Entity2d* e = this; e && !(e->inputs_->flags & WORLD_VALID); e = e->parent) {
        if (count < 32) {
            inline_chain[count] = e;
        } else {
            if (count == 32)
                for (int i = 0; i < 32; ++i) long_chain.push_back(inline_chain[i]);
            long_chain.push_back(e);
        }
        ++count;
    }
    // Top-down, so each parent's world is current before its child multiplies by it.
    for (int i = count - 1; i >= 0; --i) {
        Entity2d* e = count <= 32 ? inline_chain[i] : long_chain[i];
        const Affine2d local = e->local_transform();
        e->world = e->parent ? Affine2d::multiply(e->parent->world, local) : local;
        e->inputs_->flags |= WORLD_VALID;
    }
}

static Matrix4 local_matrix(const Entity2d* e) {
    Matrix4 m = Matrix4::scale(e->scale_x, e->scale_y, 1.0f);
    // A zero rotation is skipped. The product is scale, then rotation, then translation.
    if (e->rotation() != 0.0f) m = Matrix4::multiply(m, Matrix4::rotation_z(e->rotation()));
    return Matrix4::multiply(m, Matrix4::translation(e->x(), e->y(), 0.0f));
}

Matrix4 Entity2d::get_world_matrix() const {
    Matrix4 m = local_matrix(this);
    // Ancestors are multiplied on the right, nearest first, without the cache or the SCALED and
    // ROTATED flags.
    for (const Entity2d* a = parent; a; a = a->parent) m = Matrix4::multiply(m, local_matrix(a));
    return m;
}

}  // namespace me

/*
 * Keeps the tree of clip objects and draws it. Each object holds its children by reference and its
 * parent by a plain pointer; attach and detach_child update both sides and invalidate the moved
 * subtree's cached world transform. get_world builds that transform lazily from scale, rotation
 * and position, composed with the parent's. gather walks a subtree, multiplying colors down and
 * resolving inherited z orders, and pushes each object onto the root clip's draw list; draw_root
 * instead draws one object with its own color. Text objects lay out lazily and redo the layout
 * after any change to font, alignment or text.
 */
#include "clip/clip_object.h"

#include <cmath>

#include "clip/clip.h"
#include "core/wide_string.h"
#include "render/quad_batch.h"
#include "render/renderer.h"
#include "render/view2d.h"

namespace me::clip {

ME_DEFINE_CLASS(ClipObject, "ClipObject", "ClipObject", &GameObject::class_record);
ME_DEFINE_CLASS(ClipTextObject, "ClipTextObject", "ClipTextObject", &ClipObject::class_record);

ClipObject::ClipObject() = default;

ClipObject::~ClipObject() {
    if (!g_vm) {
        // The VM is closing and frees every instance in no set order; the
        // children (in-place objects) may already be gone with theirs.
        forget_references(children);
        return;
    }
    // Children go from the last to the first, each let go of before its
    // reference is dropped (which may destroy it).
    while (!children.empty()) {
        Ref<ClipObject> child = std::move(children.back());
        children.pop_back();
        child->parent = nullptr;
        child->invalidate_world();
    }
}

// ---------------------------------------------------------------------------
// Tree

namespace {

// Levels below and including `o`; counting stops past `limit`.
int subtree_height(const ClipObject* o, int limit) {
    // At the limit the node counts as one level and its children are not visited, so the walk
    // never goes deeper than the limit.
    if (limit <= 0) return 1;
    int below = 0;
    for (int i = 0; i < o->children.count() && below < limit; ++i) {
        const int h = subtree_height(o->children[i].get(), limit - 1);
        if (h > below) below = h;
    }
    return below + 1;
}

}  // namespace

const char* ClipObject::adopt_refusal(const ClipObject* child) const {
    if (!child) return "Expecting ClipObject";
    int depth = 0;
    // depth counts this object and each ancestor, and the walk also finds a cycle: adopting an
    // ancestor or self is refused.
    for (const ClipObject* o = this; o; o = o->parent) {
        if (o == child) return "Can't add a clip object to itself or its own subtree.";
        ++depth;
    }
    // The new tree would have depth + height levels: under an object 3 levels deep, a child
    // subtree 2 high makes 5.
    if (depth + subtree_height(child, k_max_tree_depth) > k_max_tree_depth) return "Clip object tree too deep.";
    return nullptr;
}

void ClipObject::detach_child(ClipObject* child) {
    for (int i = 0; i < children.count(); ++i) {
        if (children[i].get() == child) {
            // The parent pointer is cleared while the child is still held, since erase may destroy
            // it.
            child->parent = nullptr;
            child->invalidate_world();
            children.erase(i);  // may drop the last reference
            return;
        }
    }
}

void ClipObject::attach(ClipObject* child, int index) {
    // Hold the child while it moves: leaving its old parent may drop the
    // only reference.
    Ref<ClipObject> hold(child);
    if (child->parent) child->parent->detach_child(child);
    child->invalidate_world();
    child->parent = this;
    // Opens a slot at the end and shifts right down to index: [A, B, C] with index 1 becomes [A,
    // child, B, C].
    children.push_back(Ref<ClipObject>());
    for (int i = children.count() - 1; i > index; --i) children[i] = std::move(children[i - 1]);
    children[index] = std::move(hold);
}

bool ClipObject::add_child(ClipObject* child) {
    if (!can_adopt(child)) return false;
    // A child already here is detached first, so the end is one less: adding B to [A, B, C] gives
    // [A, C, B].
    const int count = children.count() - (child->parent == this ? 1 : 0);
    attach(child, count);
    return true;
}

bool ClipObject::add_child_at_index(ClipObject* child, int64_t index) {
    if (!can_adopt(child)) return false;
    const int count = children.count() - (child->parent == this ? 1 : 0);
    // An index equal to count appends.
    if (index < 0 || index > count) return false;
    attach(child, int(index));
    return true;
}

void ClipObject::remove_from_parent() {
    if (parent) parent->detach_child(this);
}

ClipObject* ClipObject::find_object_by_name(Name wanted) {
    // An invalid name matches nothing. The search is depth first, this object before its children,
    // first match in child order.
    if (!wanted.valid()) return nullptr;
    if (name == wanted) return this;
    for (int i = 0; i < children.count(); ++i)
        if (ClipObject* found = children[i]->find_object_by_name(wanted)) return found;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Transforms

void ClipObject::invalidate_world() {
    world_valid = false;
    // A child already invalid is skipped: its own invalidation already reached its valid
    // descendants.
    for (int i = 0; i < children.count(); ++i)
        if (children[i]->world_valid) children[i]->invalidate_world();
}

void ClipObject::set_position(const Vec2& p) {
    position = p;
    invalidate_world();
}

void ClipObject::set_rotation(float turns) {
    rotation = turns;
    invalidate_world();
}

void ClipObject::set_scale(const Vec2& s) {
    scale = s;
    invalidate_world();
}

const Affine2d& ClipObject::get_world() {
    if (world_valid) return world;
    // Scale first, then rotation, then translation by position; the parent's world transform is
    // applied last.
    Affine2d local = Affine2d::scale(scale.x, scale.y);
    Affine2d::rotate(local, rotation);
    local.translation += position;
    world = parent ? Affine2d::multiply(parent->get_world(), local) : local;
    world_valid = true;
    return world;
}

int32_t ClipObject::get_real_z_order() const {
    if (z_order != k_inherit_z) return z_order;
    // An inheriting object looks through its ancestors for a set z order, but no further than the
    // nearest clip; a clip that inherits gets 0.
    for (const ClipObject* o = this; !o->is_clip && o->parent; ) {
        o = o->parent;
        if (o->z_order != k_inherit_z) return o->z_order;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Drawing

void ClipObject::gather(Clip& root, const Color& parent_color, int32_t parent_z) {
    derived_color = Color(parent_color.r * color.r, parent_color.g * color.g, parent_color.b * color.b,
                          parent_color.a * color.a);
    // Children pass down this resolved value, so an inheriting child takes its nearest ancestor's
    // z order in this walk.
    real_z_order = z_order == k_inherit_z ? parent_z : z_order;
    root.draw_list.push_back({real_z_order, this});
    for (int i = 0; i < children.count(); ++i) children[i]->gather(root, derived_color, real_z_order);
}

void ClipObject::render_sprite(QuadBatch& batch, const Affine2d* parent_transform) {
    // Animated sprites are not drawn here.
    if (!sprite || sprite->is_animated()) return;
    const Affine2d& w = get_world();
    const Color c = derived_color.premultiplied();
    if (parent_transform) sprite->emit_tinted_quad(batch, c, Affine2d::multiply(*parent_transform, w));
    else sprite->emit_tinted_quad(batch, c, w);
}

void ClipObject::render(QuadBatch& batch) { render_sprite(batch, nullptr); }

void ClipObject::render_transformed(QuadBatch& batch, const Affine2d& parent_transform) {
    render_sprite(batch, &parent_transform);
}

void ClipObject::draw_root(QuadBatch& batch) {
    derived_color = color;
    // A root drawn alone takes its own color, not a parent's, and resolves an inherited z order
    // through get_real_z_order.
    real_z_order = get_real_z_order();
    render(batch);
}

void ClipObject::draw_root_transformed(QuadBatch& batch, const Affine2d& transform) {
    derived_color = color;
    real_z_order = get_real_z_order();
    render_transformed(batch, transform);
}

void ClipObject::render_to_view(View2d& view) {
    // Without a renderer or an initialized batch, nothing is drawn.
    if (!g_renderer || !g_quad_batch || !g_quad_batch->initialized()) return;
    g_quad_batch->begin_view_pass(view);
    draw_root(*g_quad_batch);
    g_quad_batch->end();
}

// ---------------------------------------------------------------------------
// Text

ClipTextObject::ClipTextObject() = default;
ClipTextObject::~ClipTextObject() = default;

void ClipTextObject::set_font(Font* f) {
    font = f;
    layout_valid = false;
}

void ClipTextObject::set_alignment(int32_t a) {
    alignment = a;
    layout_valid = false;
}

void ClipTextObject::set_text(const char* bytes, int length) {
    text = String(bytes, length);
    layout_valid = false;
}

void ClipTextObject::update_layout() {
    if (layout_valid) return;
    if (font && !text.empty()) {
        const WideString wide = WideString::from_utf8(text.c_str(), text.length());
        // A negative alignment is left, 0 center, a positive value right.
        const int mode = alignment < 0 ? ALIGN_LEFT : alignment == 0 ? ALIGN_CENTER : ALIGN_RIGHT;
        layout_text(layout, *font, reinterpret_cast<const uint16_t*>(wide.data()), wide.length(), -1.0f, mode,
                    1.0f);
    } else {
        layout.clear();
    }
    layout_valid = true;
}

Vec2 ClipTextObject::text_size() {
    update_layout();
    // No text or no font gives a size of zero.
    if (layout.quads.empty() && layout.lines.empty()) return Vec2(0.0f, 0.0f);
    return Vec2(layout.box_width, layout.box_height);
}

void ClipTextObject::render_text(QuadBatch& batch, const Affine2d* parent_transform) {
    update_layout();
    // Empty text or a missing font draws nothing.
    if (layout.quads.empty() || !font) return;
    const Affine2d& w = get_world();
    // Centers the text box on the object's origin, floored to whole units: a width of 31 gives an
    // x offset of -15.
    const Vec2 offset(-std::floor(layout.box_width * 0.5f), -std::floor(layout.box_height * 0.5f));
    const Affine2d transform = parent_transform ? Affine2d::multiply(*parent_transform, w) : w;
    emit_text_quads(Vec2(1.0f, 1.0f), offset, batch, layout.quads.data(), layout.quads.count(), font->texture.get(),
                    derived_color.premultiplied(), transform);
}

void ClipTextObject::render(QuadBatch& batch) { render_text(batch, nullptr); }

void ClipTextObject::render_transformed(QuadBatch& batch, const Affine2d& parent_transform) {
    render_text(batch, &parent_transform);
}

}  // namespace me::clip

// Clip objects: small trees of positioned, coloured, z-ordered objects that
// draw a sprite each (or a line of text, ClipTextObject). A Clip is a clip
// object that plays a clip resource and draws its subtree sorted by z order.
#pragma once
#include <cstdint>
#include <new>

#include "core/array.h"
#include "core/math.h"
#include "core/name.h"
#include "core/object.h"
#include "render/font.h"
#include "render/sprite.h"

namespace me {
class QuadBatch;
class View2d;
}  // namespace me

namespace me::clip {

class Clip;

// Drops references without touching their targets. Used while the VM closes:
// it frees every instance in no set order, and an in-place object's memory
// goes with its instance, so a reference may already point at freed memory
// (the VM frees the targets anyway).
template <typename T>
void forget_references(Array<Ref<T>>& refs) {
    for (Ref<T>& r : refs) new (&r) Ref<T>();
    refs.clear();
}

class ClipObject : public GameObject {
    ME_DECLARE_CLASS()
public:
    // The z order that means "inherited from the parent".
    static constexpr int32_t k_inherit_z = INT32_MIN;

    ClipObject();
    ~ClipObject() override;

    // Drawing. `render` draws the object itself (a clip: its subtree too);
    // the transformed variants put `parent` in front of the object's world
    // transform. `gather` appends the object (and, below a plain object, its
    // children) to the root clip's draw list.
    virtual void render(QuadBatch& batch);
    virtual void render_transformed(QuadBatch& batch, const Affine2d& parent);
    virtual void gather(Clip& root, const Color& parent_color, int32_t parent_z);
    // Draws the object as the root of a drawing.
    void draw_root(QuadBatch& batch);
    void draw_root_transformed(QuadBatch& batch, const Affine2d& transform);
    // Binds the window, applies the view and draws the object in one batch pass.
    void render_to_view(View2d& view);

    // The most levels a tree may have (a root alone has one): the tree is
    // walked recursively.
    static constexpr int k_max_tree_depth = 1000;

    // Tree edits. Adding refuses (false) what can_adopt refuses;
    // add_child_at_index also refuses an index outside 0 to the number of
    // children the list has once the child left its old parent. A child
    // leaves its old parent first.
    bool add_child(ClipObject* child);
    bool add_child_at_index(ClipObject* child, int64_t index);
    bool can_adopt(const ClipObject* child) const { return !adopt_refusal(child); }
    // Why `child` can't become a child here (null when it can): it is this
    // object or one of its ancestors, or the tree would grow too deep.
    const char* adopt_refusal(const ClipObject* child) const;
    void remove_from_parent();
    // Pre-order depth-first search from this object; null for an invalid name.
    ClipObject* find_object_by_name(Name wanted);
    int child_count() const { return children.count(); }

    void set_position(const Vec2& p);
    void set_rotation(float turns);
    void set_scale(const Vec2& s);
    // The world transform, rebuilt (parents first) when invalid.
    const Affine2d& get_world();
    // Clears the cached transforms of the object and its descendants.
    void invalidate_world();
    // The z order used when drawing as a root: its own, else the first set
    // one on the way up that stops at a clip; 0 when none.
    int32_t get_real_z_order() const;

    Name name;
    ClipObject* parent = nullptr;
    Array<Ref<ClipObject>> children;
    bool is_clip = false;
    Vec2 position{0.0f, 0.0f};
    float rotation = 0.0f;
    Vec2 scale{1.0f, 1.0f};
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    Color derived_color{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t z_order = k_inherit_z;
    int32_t real_z_order = 0;
    Affine2d world;
    bool world_valid = false;
    Ref<Sprite> sprite;

protected:
    // The plain object's own drawing: its sprite, unless animated.
    void render_sprite(QuadBatch& batch, const Affine2d* parent);

private:
    void detach_child(ClipObject* child);
    void attach(ClipObject* child, int index);
};

class ClipTextObject : public ClipObject {
    ME_DECLARE_CLASS()
public:
    ClipTextObject();
    ~ClipTextObject() override;

    void render(QuadBatch& batch) override;
    void render_transformed(QuadBatch& batch, const Affine2d& parent) override;

    void set_font(Font* f);
    void set_alignment(int32_t a);
    void set_text(const char* bytes, int length);
    // Lays the text out when it changed since the last layout.
    void update_layout();
    // The laid-out size; (0, 0) for an empty layout.
    Vec2 text_size();

    Ref<Font> font;
    TextLayout layout;
    bool layout_valid = true;
    int32_t alignment = 0;
    String text;

private:
    void render_text(QuadBatch& batch, const Affine2d* parent);
};

}  // namespace me::clip

// The widget tree of the user-interface toolkit: rectangles nested in their
// parents' local coordinates, each with a colour, hidden / disabled / void
// flags and four script methods (on_key_down, on_key_up, on_hovered,
// on_update). Plain widgets draw nothing; labels and sprite widgets do.
#pragma once
#include <new>
#include <vector>

#include "core/math.h"
#include "core/object.h"
#include "core/script_object.h"

namespace me {

class QuadBatch;

namespace simpleui {

class SimpleUI;
class SimpleUILayer;

// While the VM tears itself down (g_vm is null) it destroys instances in no
// particular order, so the toolkit's objects may outlive what they point to:
// their destructors then drop their references without touching the targets.
inline bool vm_tearing_down() { return g_vm == nullptr; }
template <typename T>
void forget_reference(Ref<T>& ref) {
    new (&ref) Ref<T>();
}

class SimpleUIWidget : public GameObject {
    ME_DECLARE_CLASS()
public:
    SimpleUIWidget() = default;
    // Detaches the children, last first (each subtree loses its layer).
    ~SimpleUIWidget() override;

    virtual void init() {}
    // The script methods of the same names, when the instance has them.
    virtual void on_key_down(int key);
    virtual void on_key_up(int key);
    virtual void on_hovered(int pointer, bool hovered);
    // Calls the script method, then passes `dt` to every child in order
    // (hidden ones too).
    virtual void on_update(float dt);
    // Draws the widget itself under `transform` (its local space to the
    // canvas) with the accumulated alpha.
    virtual void render(QuadBatch& batch, const Affine2d& transform, float alpha) {}

    // Appends `child` to the children (taking it from its old parent) and
    // gives its subtree this widget's layer. False, changing nothing, when
    // `child` is this widget or one of its ancestors.
    bool add_child_widget(SimpleUIWidget* child);
    void remove_from_parent_widget();

    // The widget hit by `p` (in the parent's local coordinates) in this
    // subtree, or null. Rectangles are half-open: the left and top edges
    // belong to the widget, the right and bottom ones do not.
    SimpleUIWidget* hit_test(const Vec2& p);
    // Draws the subtree; a hidden widget hides its subtree.
    void render_tree(QuadBatch& batch, const Affine2d& parent_transform, float parent_alpha);

    // The flags of the widget or of any ancestor.
    bool is_hidden() const;
    bool is_disabled() const;
    bool is_void() const;

    // The UI of the layer holding the widget, or null.
    SimpleUI* ui() const;
    // The pointer's position in this widget's local coordinates; (0, 0)
    // outside a layer of a UI or without the layer's view.
    Vec2 mouse_to_local(int pointer) const;
    // The transform from local coordinates to the parent's.
    Affine2d local_to_parent() const;

    // Sets `layer` on the subtree, stopping at widgets that already hold it.
    // Widgets that leave their UI by it lose their captures there.
    void set_subtree_layer(SimpleUILayer* new_layer);

    SimpleUILayer* layer = nullptr;  // not owning
    SimpleUIWidget* parent = nullptr;  // not owning
    std::vector<Ref<SimpleUIWidget>> children;  // later children on top
    Vec2 frame_position{0.0f, 0.0f};
    Vec2 frame_size{0.0f, 0.0f};
    Vec2 local_frame_position{0.0f, 0.0f};  // scroll offset of the children
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    bool hidden = false;
    bool disabled = false;  // hit itself; its children never are
    bool void_ = false;     // neither it nor its subtree is hit

private:
    // Erases the widget from its parent's children, leaving `layer` as it
    // is; false when it is in none. The caller holds a reference.
    bool take_from_parent();
};

}  // namespace simpleui
}  // namespace me

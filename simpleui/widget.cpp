/*
 * Keeps a tree of widgets: each parent owns its children through Ref, and each child points back
 * through a raw `parent` pointer. Every widget in a subtree shares one `layer`, which
 * set_subtree_layer propagates whenever a subtree is attached or detached. Input and per-frame
 * events are forwarded to script methods through g_script_host. Hit testing and drawing walk the
 * tree with the same coordinate rule: a child's coordinates equal the parent's, minus its
 * `frame_position`, plus its `local_frame_position`.
 */
#include "simpleui/widget.h"

#include "render/view2d.h"
#include "script/script_host.h"
#include "simpleui/simpleui.h"

namespace me::simpleui {

ME_DEFINE_CLASS(SimpleUIWidget, "SimpleUIWidget", "SimpleUIWidget", &GameObject::class_record);

SimpleUIWidget::~SimpleUIWidget() {
    // During VM teardown, the children may already be destroyed, so their references are dropped
    // without touching them.
    if (vm_tearing_down()) {
        for (Ref<SimpleUIWidget>& child : children) forget_reference(child);
        return;
    }
    while (!children.empty()) {
        // The child is moved into a local first, so it stays alive while its parent and layer are
        // cleared. It is released at the end of each iteration.
        Ref<SimpleUIWidget> child = std::move(children.back());
        children.pop_back();
        child->parent = nullptr;
        child->set_subtree_layer(nullptr);
    }
}

void SimpleUIWidget::on_key_down(int key) {
    // Without a script host, every key, hover and update callback is silently a no-op.
    if (!g_script_host) return;
    const ScriptObject code = make_script_int(key);
    g_script_host->call_script_method(this, nullptr, "on_key_down", &code);
}

void SimpleUIWidget::on_key_up(int key) {
    if (!g_script_host) return;
    const ScriptObject code = make_script_int(key);
    g_script_host->call_script_method(this, nullptr, "on_key_up", &code);
}

void SimpleUIWidget::on_hovered(int pointer, bool hovered) {
    if (!g_script_host) return;
    const ScriptObject index = make_script_int(pointer);
    const ScriptObject flag = make_script_bool(hovered);
    g_script_host->call_script_method(this, nullptr, "on_hovered", &index, &flag);
}

void SimpleUIWidget::on_update(float dt) {
    // The script may detach this widget from its parent, and that could release the last reference
    // to it mid-call.
    Ref<SimpleUIWidget> keep(this);
    if (g_script_host) {
        const ScriptObject step = make_script_float(dt);
        g_script_host->call_script_method(this, nullptr, "on_update", &step);
    }
    // The script may have changed the children: walk a copy, and skip the
    // ones that have left this widget since.
    const std::vector<Ref<SimpleUIWidget>> snapshot = children;
    for (const Ref<SimpleUIWidget>& child : snapshot)
        if (child->parent == this) child->on_update(dt);
}

bool SimpleUIWidget::add_child_widget(SimpleUIWidget* child) {
    // A null child, or one that is already a child here, counts as success and keeps its place
    // among the children.
    if (!child || child->parent == this) return true;
    // Walks from this widget up to the root, so attaching an ancestor would create a cycle and is
    // refused.
    for (const SimpleUIWidget* w = this; w; w = w->parent)
        if (w == child) return false;
    // take_from_parent erases the old parent's reference, which may be the only one left.
    Ref<SimpleUIWidget> keep(child);
    // The subtree goes straight to its new layer: a move inside the same UI
    // keeps what it captured (a dragged widget dropped into another panel).
    child->take_from_parent();
    children.push_back(keep);
    child->parent = this;
    child->set_subtree_layer(layer);
    return true;
}

void SimpleUIWidget::remove_from_parent_widget() {
    // The parent's reference may be the last one.
    Ref<SimpleUIWidget> keep(this);
    // The layer is cleared only if the widget was actually listed by a parent.
    if (take_from_parent()) set_subtree_layer(nullptr);
}

bool SimpleUIWidget::take_from_parent() {
    if (!parent) return false;
    std::vector<Ref<SimpleUIWidget>>& siblings = parent->children;
    // This is a linear search by identity. It returns false when `parent` is set but does not list
    // the widget.
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() != this) continue;
        siblings.erase(it);
        parent = nullptr;
        return true;
    }
    return false;
}

SimpleUIWidget* SimpleUIWidget::hit_test(const Vec2& p) {
    if (hidden || void_) return nullptr;
    // Example: with frame_position (10, 10) and frame_size (20, 20), x = 10 is inside and x = 30
    // is outside.
    if (p.x < frame_position.x || p.y < frame_position.y || p.x >= frame_position.x + frame_size.x ||
        p.y >= frame_position.y + frame_size.y)
        return nullptr;
    // A disabled widget swallows the hit without looking at its children.
    if (disabled) return this;
    const Vec2 local = p - frame_position + local_frame_position;
    // Children are tried last first, because later children are drawn on top.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (SimpleUIWidget* hit = (*it)->hit_test(local)) return hit;
    return this;
}

Affine2d SimpleUIWidget::local_to_parent() const {
    Affine2d t;
    // The transform is a pure translation with no scale or rotation. A child at (5, 0) in a parent
    // scrolled by (0, 40) maps to (5, -40).
    t.translation = frame_position - local_frame_position;
    return t;
}

void SimpleUIWidget::render_tree(QuadBatch& batch, const Affine2d& parent_transform, float parent_alpha) {
    if (hidden) return;
    const Affine2d transform = Affine2d::multiply(parent_transform, local_to_parent());
    // Alpha multiplies down the tree. A widget with a = 0.5 under a parent with accumulated 0.5 is
    // drawn at 0.25.
    const float alpha = color.a * parent_alpha;
    render(batch, transform, alpha);
    for (const Ref<SimpleUIWidget>& child : children) child->render_tree(batch, transform, alpha);
}

bool SimpleUIWidget::is_hidden() const {
    for (const SimpleUIWidget* w = this; w; w = w->parent)
        if (w->hidden) return true;
    return false;
}

bool SimpleUIWidget::is_disabled() const {
    for (const SimpleUIWidget* w = this; w; w = w->parent)
        if (w->disabled) return true;
    return false;
}

bool SimpleUIWidget::is_void() const {
    for (const SimpleUIWidget* w = this; w; w = w->parent)
        if (w->void_) return true;
    return false;
}

SimpleUI* SimpleUIWidget::ui() const { return layer ? layer->ui : nullptr; }

Vec2 SimpleUIWidget::mouse_to_local(int pointer) const {
    if (!ui() || !layer->view) return Vec2(0.0f, 0.0f);
    Vec2 p = layer->view->screen_to_canvas(SimpleUI::pointer_position(pointer));
    // Each ancestor's offset is undone in turn, which inverts the chain of local_to_parent
    // translations up to the canvas.
    for (const SimpleUIWidget* w = this; w; w = w->parent) p += w->local_frame_position - w->frame_position;
    return p;
}

void SimpleUIWidget::set_subtree_layer(SimpleUILayer* new_layer) {
    // The early return also stops the recursion at subtrees that already hold `new_layer`.
    if (layer == new_layer) return;
    // A widget that leaves its UI gives up the pointers it captured there,
    // so they never stay with a widget no press can reach any more.
    SimpleUI* old_ui = ui();
    // Moving between layers of the same UI keeps the captures, and only leaving that UI releases
    // them.
    if (old_ui && old_ui != (new_layer ? new_layer->ui : nullptr)) old_ui->release_all(this);
    layer = new_layer;
    for (const Ref<SimpleUIWidget>& child : children) child->set_subtree_layer(new_layer);
}

}  // namespace me::simpleui

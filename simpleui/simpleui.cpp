/*
 * Implements the layers and the toolkit that route pointer keys, hover, updates and drawing
 * through them. A layer pairs a View2d with a root widget and tells the root's subtree which layer
 * it belongs to. The toolkit keeps its layers bottom first and walks them from the top to hit-test
 * a pointer's screen position in each layer's canvas space. Keys go to a pointer's captured widget
 * before the hit one. Methods that call widget script code hold references on the toolkit and
 * their targets, and update walks a copy of the layer list.
 */
#include "simpleui/simpleui.h"

#include "core/app_state.h"
#include "core/key_codes.h"
#include "core/log.h"
#include "core/string.h"
#include "render/quad_batch.h"
#include "render/renderer.h"
#include "render/view2d.h"
#include "core/binding.h"

namespace me::simpleui {

ME_DEFINE_CLASS(SimpleUI, "SimpleUI", "SimpleUI", &GameObject::class_record);
ME_DEFINE_CLASS(SimpleUILayer, "SimpleUILayer", "SimpleUILayer", &GameObject::class_record);

namespace {

// A new instance of the script class SimpleUIWidget with its widget built in
// place, as its constructor would. The instance is left on the VM stack.
SimpleUIWidget* push_new_widget_instance(HSQUIRRELVM v) {
    const SQInteger top = sq_gettop(v);
    SimpleUIWidget::class_record.script_class.push(v);
    // The class sits at top + 1 and the new instance is pushed above it, so removing index -2
    // leaves only the instance on top.
    if (SQ_FAILED(sq_createinstance(v, top + 1))) fail_vm_call("sq_createinstance( v, top + 1 )");
    sq_remove(v, -2);
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, -1, &p, nullptr)) || !p) fail_vm_call("sq_getinstanceup( v, -1, &p, 0 )");
    // The class is registered with sizeof(SimpleUIWidget), so the instance's user memory holds the
    // widget, built there by placement new. The release hook destroys it in place when the
    // instance is freed.
    SimpleUIWidget* widget = new (p) SimpleUIWidget();
    sq_setreleasehook(v, -1, &destroy_in_place<SimpleUIWidget>);
    HSQOBJECT instance;
    sq_getstackobj(v, -1, &instance);
    widget->set_script_instance(instance);
    return widget;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layers

SimpleUILayer::SimpleUILayer() {
    // A script string can only be made while a VM exists; without one the name stays unset.
    if (g_vm) name = make_script_string("");
}

SimpleUILayer::~SimpleUILayer() {
    if (vm_tearing_down()) forget_reference(root);
    // Going through set_root clears the layer from the old root's subtree before the references
    // are dropped.
    set_root(nullptr);
    view.reset();
    root.reset();
    name.release();
}

void SimpleUILayer::set_root(SimpleUIWidget* widget) {
    // The same widget again changes nothing, and its subtree keeps this layer.
    if (widget == root.get()) return;
    Ref<SimpleUIWidget> old = std::move(root);
    root = widget;
    // The old root may go with its last reference; it still exists here.
    if (old) old->set_subtree_layer(nullptr);
    if (widget) widget->set_subtree_layer(this);
}

void SimpleUILayer::init_screen_canvas() {
    // Without an app, the root frame, viewport and canvas are all 0 by 0.
    const float width = g_app ? static_cast<float>(g_app->screen_width) : 0.0f;
    const float height = g_app ? static_cast<float>(g_app->screen_height) : 0.0f;
    HSQUIRRELVM v = g_vm;
    // top is saved so that settop pops the pushed instance. keep takes a reference first, so the
    // widget's life does not rest on the stack slot.
    const SQInteger top = sq_gettop(v);
    SimpleUIWidget* widget = push_new_widget_instance(v);
    widget->frame_size = Vec2(width, height);
    Ref<SimpleUIWidget> keep(widget);
    sq_settop(v, top);
    set_root(widget);
    Ref<View2d> new_view(new View2d());
    new_view->set_viewport_size(width, height);
    new_view->set_canvas_size(width, height);
    view = new_view;
}

// ---------------------------------------------------------------------------
// The toolkit

SimpleUI::~SimpleUI() {
    // During VM teardown each layer reference goes through forget_reference, and the layers' ui
    // pointers are left untouched.
    if (vm_tearing_down()) {
        for (Ref<SimpleUILayer>& layer : layers) forget_reference(layer);
        return;
    }
    // Otherwise each layer that still points at this UI is unhooked, last first, so a layer that
    // outlives the toolkit keeps no pointer to it.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        if ((*it)->ui == this) (*it)->ui = nullptr;
}

int SimpleUI::pointer_from_key(int key) {
    switch (key) {
        // Pointers 0 and 1 are the mouse buttons and 2 to 5 are the touches. For example, TOUCH_2
        // gives 4, and pointer_position then reads touches[4 - 2].
        case MOUSE_LEFT: return 0;
        case MOUSE_RIGHT: return 1;
        case TOUCH_0: return 2;
        case TOUCH_1: return 3;
        case TOUCH_2: return 4;
        case TOUCH_3: return 5;
        default: return -1;
    }
}

Vec2 SimpleUI::pointer_position(int pointer) {
    if (!g_app || !valid_pointer(pointer)) return Vec2(0.0f, 0.0f);
    // Both mouse pointers report the same cursor position.
    if (pointer < 2) return Vec2(g_app->mouse_x, g_app->mouse_y);
    const Pointer& touch = g_app->touches[pointer - 2];
    return Vec2(touch.x, touch.y);
}

void SimpleUI::add_layer(SimpleUILayer* layer) {
    if (!layer) return;
    // Taken from another UI: its widgets give up what they captured there.
    if (layer->ui && layer->ui != this) {
        for (WeakRef<SimpleUIWidget>& c : layer->ui->captured)
            if (c && c.get()->layer == layer) c.reset();
    }
    // A layer that is already in this list is appended a second time.
    layers.emplace_back(layer);
    layer->ui = this;
}

SimpleUILayer* SimpleUI::find_layer(const ScriptObject& name) const {
    // The names are interned script strings compared with ==. When names repeat, the bottom-most
    // layer wins.
    for (const Ref<SimpleUILayer>& layer : layers)
        if (layer->name == name) return layer.get();
    return nullptr;
}

void SimpleUI::add_widget_to_layer(const ScriptObject& name, SimpleUIWidget* widget) {
    SimpleUILayer* layer = find_layer(name);
    if (!layer) {
        log_error(String("SimpleUI::add_widget_to_layer(): Layer '%1' not found.").arg(name.c_str()));
        return;
    }
    if (!layer->root) {
        log_error(String("SimpleUI::add_widget_to_layer(): Layer '%1' has no root widget.").arg(name.c_str()));
        return;
    }
    layer->root->add_child_widget(widget);
}

SimpleUIWidget* SimpleUI::hit_test(int pointer) {
    const Vec2 screen = pointer_position(pointer);
    // The walk goes from the topmost layer down and skips layers lacking a view or a root. A hit
    // on a root alone falls through to the next layer, so a full-screen root does not block the
    // layers below it.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        SimpleUILayer* layer = it->get();
        if (!layer->view || !layer->root) continue;
        const Vec2 canvas = layer->view->screen_to_canvas(screen);
        SimpleUIWidget* hit = layer->root->hit_test(canvas);
        if (hit && hit != layer->root.get()) return hit;
    }
    return nullptr;
}

bool SimpleUI::dispatch_key(int key, bool down) {
    const int pointer = pointer_from_key(key);
    if (pointer < 0) return false;
    Ref<SimpleUI> keep_ui(this);
    // Capture wins over hit testing, so a captured widget gets the key even when the pointer is
    // off it. keep_ui and target hold references, so the handler may drop the widget or the
    // toolkit.
    Ref<SimpleUIWidget> target(captured[pointer].get());
    if (!target) target = hit_test(pointer);
    if (!target) return false;
    if (down) target->on_key_down(key);
    else target->on_key_up(key);
    return true;
}

bool SimpleUI::handle_key_down(int key) { return dispatch_key(key, true); }
bool SimpleUI::handle_key_up(int key) { return dispatch_key(key, false); }

bool SimpleUI::capture(SimpleUIWidget* widget, int pointer) {
    if (!valid_pointer(pointer)) return false;
    // This replaces any earlier capture of that pointer, and a null widget clears it.
    captured[pointer] = widget;
    return true;
}

bool SimpleUI::release(SimpleUIWidget* widget, int pointer) {
    if (!valid_pointer(pointer)) return false;
    // Only the capturing widget's release clears the slot. A release by any other widget still
    // returns true.
    if (captured[pointer].get() == widget) captured[pointer].reset();
    return true;
}

void SimpleUI::release_all(const SimpleUIWidget* widget) {
    for (WeakRef<SimpleUIWidget>& c : captured)
        if (c.get() == widget) c.reset();
}

bool SimpleUI::is_any_hovering(const SimpleUIWidget* widget) const {
    for (const WeakRef<SimpleUIWidget>& h : hovered)
        if (h.get() == widget) return true;
    return false;
}

void SimpleUI::set_hovered(int pointer, SimpleUIWidget* candidate) {
    // Returning early when nothing changes means the callbacks fire only on a change of hover.
    if (!valid_pointer(pointer) || hovered[pointer].get() == candidate) return;
    Ref<SimpleUI> keep_ui(this);
    WeakRef<SimpleUIWidget> next(candidate);
    // previous is held strongly and the slot is cleared before its callback, so during
    // on_hovered(false) the pointer hovers nothing.
    Ref<SimpleUIWidget> previous(hovered[pointer].get());
    hovered[pointer].reset();
    if (previous) previous->on_hovered(pointer, false);
    // The callback may have destroyed the candidate or hovered another.
    if (next && !hovered[pointer]) {
        Ref<SimpleUIWidget> widget(next.get());
        // The slot is set before on_hovered(true), so the callback already sees itself hovered.
        hovered[pointer] = widget.get();
        widget->on_hovered(pointer, true);
    }
}

void SimpleUI::update_hover() {
    Ref<SimpleUI> keep_ui(this);
    for (int pointer = 0; pointer < k_pointer_count; ++pointer) {
        SimpleUIWidget* candidate = nullptr;
        if (pointer == 0) {
            // The mouse cursor is hit-tested on every update, whether or not a button is down.
            candidate = hit_test(0);
        } else if (pointer == 1) {
            // Both mouse buttons share the cursor.
            candidate = hovered[0].get();
        } else if (g_app && g_app->is_key_down(TOUCH_0 + pointer - 2)) {
            candidate = hit_test(pointer);
        }
        set_hovered(pointer, candidate);
    }
}

void SimpleUI::update(float dt) {
    Ref<SimpleUI> keep_ui(this);
    update_hover();
    // The snapshot holds a reference on each layer, so on_update may add or drop layers without
    // disturbing this loop. root is held for the call as well.
    const std::vector<Ref<SimpleUILayer>> snapshot = layers;
    for (const Ref<SimpleUILayer>& layer : snapshot) {
        if (!layer->view) continue;
        Ref<SimpleUIWidget> root = layer->root;
        if (!root || root->hidden) continue;
        root->on_update(dt);
    }
}

void SimpleUI::render() {
    for (const Ref<SimpleUILayer>& layer : layers) {
        if (!layer->view) continue;
        // Bound (and cleared on the frame's first bind) even when the root
        // draws nothing.
        if (g_renderer) g_renderer->bind_window_frame_buffer();
        SimpleUIWidget* root = layer->root.get();
        if (!root || root->hidden || !g_quad_batch) continue;
        if (g_renderer && g_renderer->initialized())
            g_renderer->set_camera(*layer->view, g_app ? g_app->screen_height : 0);
        // Each layer gets its own begin and end around its tree, so the layers draw bottom to top,
        // each with its own camera.
        g_quad_batch->begin();
        root->render_tree(*g_quad_batch, Affine2d::identity(), 1.0f);
        g_quad_batch->end();
    }
}

}  // namespace me::simpleui

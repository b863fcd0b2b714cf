// The user-interface toolkit: an ordered list of layers, each a View2d onto
// the screen and a root widget, plus six pointers made from the mouse
// buttons and the touches. Scripts feed it keys, frame time and render
// calls; it hit-tests the layers from the top, keeps per pointer a captured
// and a hovered widget, and calls the widgets' script methods.
//
// Script methods may change anything while the toolkit walks its layers and
// trees (destroy or move widgets, add layers, replace a root, drop the last
// reference to a layer or to the toolkit itself): every walk holds
// references on what it is visiting and works on a copy of the list it walks.
#pragma once
#include <vector>

#include "core/math.h"
#include "core/object.h"
#include "core/script_object.h"
#include "simpleui/widget.h"

namespace me {

class View2d;

namespace simpleui {

class SimpleUILayer : public GameObject {
    ME_DECLARE_CLASS()
public:
    SimpleUILayer();
    // Takes the root away first (its subtree loses the layer).
    ~SimpleUILayer() override;

    // A new root widget (a fresh script SimpleUIWidget instance) and a
    // View2d, both sized to the screen. Replaces any earlier ones.
    void init_screen_canvas();
    // The old root's subtree loses this layer, the new one's gains it.
    void set_root(SimpleUIWidget* widget);

    SimpleUI* ui = nullptr;  // not owning; null before add_layer
    ScriptObject name;       // a script string, "" at first
    Ref<SimpleUIWidget> root;
    Ref<View2d> view;
};

class SimpleUI : public GameObject {
    ME_DECLARE_CLASS()
public:
    static constexpr int k_pointer_count = 6;

    SimpleUI() = default;
    // Remaining layers forget this UI, last first.
    ~SimpleUI() override;

    // The pointer fed by a key code (mouse left and right, touches 0 to 3),
    // or -1.
    static int pointer_from_key(int key);
    // The screen position of a pointer; (0, 0) for an index out of range.
    static Vec2 pointer_position(int pointer);
    static bool valid_pointer(int pointer) { return pointer >= 0 && pointer < k_pointer_count; }

    void add_layer(SimpleUILayer* layer);
    // The first layer of that name (an interned script string), or null.
    SimpleUILayer* find_layer(const ScriptObject& name) const;
    // Appends the widget to the named layer's root. Logs and changes nothing
    // when there is no such layer or it has no root yet.
    void add_widget_to_layer(const ScriptObject& name, SimpleUIWidget* widget);

    // Key dispatch: the pointer's captured widget, else the widget hit by
    // the pointer, gets the key. False for keys of no pointer and when no
    // widget took it.
    bool handle_key_down(int key);
    bool handle_key_up(int key);
    // The hover update, then on_update on the visible roots of the layers
    // that have a view.
    void update(float dt);
    // Every layer with a view binds the window frame buffer (clearing it on
    // the frame's first bind); layers with a visible root then draw it.
    void render();

    // The widget hit by the pointer: layers from the top, a hit on a root
    // counting as none.
    SimpleUIWidget* hit_test(int pointer);
    // The hover update of all six pointers.
    void update_hover();
    // Sends "false" to the widget that loses the pointer, then "true" to the
    // candidate if it still exists and the slot is still free.
    void set_hovered(int pointer, SimpleUIWidget* candidate);
    // Capture is set and cleared only here. False for a pointer out of range.
    bool capture(SimpleUIWidget* widget, int pointer);
    bool release(SimpleUIWidget* widget, int pointer);
    // Ends every capture the widget holds (it is leaving this UI).
    void release_all(const SimpleUIWidget* widget);
    // Whether the pointer (or any of the six) hovers the widget.
    bool is_hovering(const SimpleUIWidget* widget, int pointer) const {
        return valid_pointer(pointer) && hovered[pointer].get() == widget;
    }
    bool is_any_hovering(const SimpleUIWidget* widget) const;

    std::vector<Ref<SimpleUILayer>> layers;  // bottom first
    WeakRef<SimpleUIWidget> captured[k_pointer_count];
    WeakRef<SimpleUIWidget> hovered[k_pointer_count];

private:
    bool dispatch_key(int key, bool down);
};

}  // namespace simpleui
}  // namespace me

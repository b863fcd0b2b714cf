// The demo's heads-up display, made of widgets: a panel of buttons in the
// top-right corner of the window that the mouse hovers and clicks, and a
// label that tells what the last click did. H hides and shows it.

// Labels draw with the font named "system".
g_font_defs["system"] <- { file = "fonts/demo.fnt" };

// A button: a tinted background, a label, and an action that runs when a
// press that began on the button is released over it. The button captures
// the mouse while pressed, so it sees the release wherever it happens.
class DemoButton extends SimpleUIWidget {
    background = null;
    label = null;
    action = null;
    pressed = false;

    constructor(text, x, y, w, h, on_click) {
        base.constructor();
        set_frame_position(x, y);
        set_frame_size(w, h);
        background = ::SimpleUISprite();
        background.set_sprite("_white_");
        background.set_frame_size(w, h);
        add_child_widget(background);
        label = ::SimpleUILabel();
        label.set_text(text);
        label.set_frame_size(w, h);
        add_child_widget(label);
        action = on_click;
        paint();
    }

    function paint() {
        local c = [0.15, 0.15, 0.2, 0.8];
        if (pressed) c = [0.9, 0.6, 0.2, 0.9];
        else if (is_any_mouse_hovering()) c = [0.3, 0.5, 0.8, 0.9];
        background.set_color(c);
    }

    function on_hovered(pointer, hovered) { paint(); }

    function on_key_down(key) {
        if (key != MOUSE_LEFT) return;
        pressed = true;
        capture_mouse(0);
        paint();
    }

    function on_key_up(key) {
        if (key != MOUSE_LEFT || !pressed) return;
        pressed = false;
        release_mouse(0);
        local p = mouse_to_local(0);
        if (p[0] >= 0 && p[1] >= 0 && p[0] < get_frame_width() && p[1] < get_frame_height()) action();
        paint();
    }
}

class DemoHud {
    ui = null;
    layer = null;
    status = null;
    app = null;
    clicks = 0;

    constructor(app_object) {
        app = app_object;
        ui = ::SimpleUI();
        layer = ::SimpleUILayer();
        layer.set_name("hud");
        ui.add_layer(layer);
        build();
    }

    // The layer's canvas is the window in pixels: built again when the
    // window changes size.
    function build() {
        local hidden = layer.get_root_widget() != null && layer.get_root_widget().is_hidden();
        layer.init_screen_canvas();
        layer.get_root_widget().set_hidden(hidden);
        local width = ::System.get_screen_size()[0];
        local panel = ::SimpleUIWidget();
        panel.set_frame_position(width - 230, 10);
        panel.set_frame_size(220, 150);
        panel.set_color(1, 1, 1, 0.9);
        ui.add_widget_to_layer("hud", panel);
        local shade = ::SimpleUISprite();
        shade.set_sprite("_white_");
        shade.set_frame_size(220, 150);
        shade.set_color(0, 0, 0, 0.5);
        panel.add_child_widget(shade);
        local buttons = [
            ["Random colour", function() { app.pick_random_colour(); report("random colour"); }],
            ["Brighter", function() { app.change_brightness(0.1); report("brighter"); }],
            ["Darker", function() { app.change_brightness(-0.1); report("darker"); }],
        ];
        foreach (i, b in buttons)
            panel.add_child_widget(DemoButton(b[0], 10, 10 + i * 34, 200, 28, b[1].bindenv(this)));
        status = ::SimpleUILabel();
        status.set_frame_position(10, 114);
        status.set_frame_size(200, 26);
        status.set_alignment(-1, 0);
        status.set_color(1, 0.85, 0.3, 1);
        panel.add_child_widget(status);
        report(clicks == 0 ? "click a button, H hides" : "rebuilt");
    }

    function report(what) {
        if (what != "rebuilt" && what != "click a button, H hides") clicks += 1;
        status.set_text(clicks + ": " + what);
        print("hud: " + clicks + ": " + what);
    }

    function toggle() {
        local root = layer.get_root_widget();
        root.set_hidden(!root.is_hidden());
    }

    // True when a widget took the key (mouse buttons over the panel).
    function key_down(code) { return ui.handle_key_down(code); }
    function key_up(code) { return ui.handle_key_up(code); }
    function update(step) { ui.update(step); }
    function render() { ui.render(); }
}

// The button bar, made of widgets: three buttons in the bottom-right corner
// of the window, on the ground where nothing of the game goes. The mouse
// hovers and clicks them; H hides and shows the bar.

// A button: a face cut in nine (it keeps its rounded corners at any size), a
// label, and an action that runs when a press that began on the button is
// released over it. The button captures the mouse while pressed, so it sees
// the release wherever it happens.
class DemoButton extends SimpleUIWidget {
    face = null;
    label = null;
    action = null;
    pressed = false;

    constructor(text, x, y, w, h, on_click) {
        base.constructor();
        set_frame_position(x, y);
        set_frame_size(w, h);
        face = ::SimpleUISprite();
        face.set_sprite("button");
        face.set_frame_size(w, h);
        add_child_widget(face);
        label = ::SimpleUILabel();
        label.set_frame_size(w, h);
        label.set_offset(0, -1);
        add_child_widget(label);
        set_text(text);
        action = on_click;
        paint();
    }

    function set_text(text) { label.set_text(text); }

    function paint() {
        local c = [0.32, 0.36, 0.74, 1.0];
        if (pressed) c = [1.0, 0.74, 0.3, 1.0];
        else if (is_any_mouse_hovering()) c = [0.45, 0.53, 1.0, 1.0];
        face.set_color(c);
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
    game = null;
    pause_button = null;
    music_button = null;

    constructor(game_object) {
        game = game_object;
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
        local size = ::System.get_screen_size();
        local bar = ::SimpleUIWidget();
        local w = 96, h = 34, gap = 8;
        bar.set_frame_size(3 * w + 2 * gap, h);
        bar.set_frame_position(size[0] - (3 * w + 2 * gap) - 14, size[1] - h - 14);
        ui.add_widget_to_layer("hud", bar);
        // The actions run with this bar as their environment.
        pause_button = DemoButton("", 0, 0, w, h, function() { game.click_sound(); game.toggle_pause(); }.bindenv(this));
        music_button = DemoButton("", w + gap, 0, w, h,
                                  function() { game.click_sound(); game.toggle_music(); }.bindenv(this));
        local restart = DemoButton("Restart", 2 * (w + gap), 0, w, h,
                                   function() { game.click_sound(); game.restart(); }.bindenv(this));
        foreach (b in [pause_button, music_button, restart]) bar.add_child_widget(b);
        refresh();
    }

    // Button texts that follow the game's state.
    function refresh() {
        pause_button.set_text(game.paused ? "Resume" : "Pause");
        music_button.set_text(game.music_on ? "Music: on" : "Music: off");
    }

    function toggle() {
        local root = layer.get_root_widget();
        root.set_hidden(!root.is_hidden());
    }

    // True when a widget took the key (mouse buttons over the bar).
    function key_down(code) { return ui.handle_key_down(code); }
    function key_up(code) { return ui.handle_key_up(code); }
    function update(step) { ui.update(step); }
    function render() { ui.render(); }
}

// The scene objects of the game. Each is a script class derived from
// SceneObject: the scene calls its event methods (on_collision,
// on_move_end, on_fade_alpha_end, on_out_of_area) after each update.
//
// Objects live while something holds them: the game keeps its stars and
// meteors in arrays and drops them to remove them; particle bursts belong to
// the scene until their last particle is gone.

function random_between(a, b) { return a + ::System.get_random_float() * (b - a); }
function clamp(x, lo, hi) { return x < lo ? lo : (x > hi ? hi : x); }

// A burst of particles at a point. The object is owned by the scene and
// destroys itself once the emitter is done and its last particle has died.
function burst(scene, emitter, x, y, layer) {
    local o = ::SceneObject();
    o.set_emitter(emitter);
    o.set_position(x, y);
    o.set_layer(layer);
    o.set_auto_destroy(true);
    o.set_scene(scene);
    o.set_owner(scene);
}

// Text on a scene in one of the bitmap fonts. A width makes centred and
// right-aligned text line up inside [x, x + width]; without one a single
// line has nothing to be aligned in.
function make_text(scene, font, x, y, width, align, layer) {
    local t = ::SceneObject();
    t.set_font(font);
    t.set_position(x, y);
    if (width > 0) t.set_text_width(width);
    t.set_text_align(align);
    t.set_layer(layer);
    t.set_scene(scene);
    return t;
}

// The player: a mint sprout with a face, a soft light around it and a trail
// of sparks behind. It keeps to the play area: leaving it puts it back on
// the edge.
class Player extends SceneObject {
    halo = null;
    trail = null;
    moving = false;
    hurt_time = 0.0;

    constructor(scene) {
        base.constructor();
        set_sprite("player");
        play_random();
        set_layer(4);
        add_collision_circle([0, 4], 20);
        set_collision_bits(CATCHES | HURTS, 0);
        set_area([PLAY_LEFT, PLAY_TOP], [PLAY_RIGHT, PLAY_BOTTOM]);
        set_scene(scene);
        // The light is drawn added to what is behind it (no occlusion), so it
        // brightens the sky instead of covering it.
        halo = ::SceneObject();
        halo.set_sprite("glow");
        halo.set_parent(this);
        halo.set_position(0, 4);
        halo.set_scale(2.4, 2.4);
        halo.set_color(0.35, 1.0, 0.8, 0.45);
        halo.set_occlusion(0);
        halo.set_layer(3);
        halo.set_scene(scene);
        trail = ::SceneObject();
        trail.set_emitter("trail");
        trail.set_parent(this);
        trail.set_position(0, 10);
        trail.set_layer(3);
        trail.set_scene(scene);
    }

    // Moves by (dx, dy) units; the animation follows whether it moves.
    function step_by(dx, dy) {
        local now_moving = dx != 0 || dy != 0;
        if (now_moving) {
            local p = get_position();
            set_position(p[0] + dx, p[1] + dy);
        }
        if (now_moving != moving && hurt_time <= 0) {
            moving = now_moving;
            set_sprite(moving ? "player_moving" : "player");
            play_random();
        }
    }

    function on_out_of_area() {
        local p = get_position();
        stop_move();
        set_position(clamp(p[0], PLAY_LEFT, PLAY_RIGHT), clamp(p[1], PLAY_TOP, PLAY_BOTTOM));
    }

    // A meteor hit: a moment of blinking during which nothing hurts.
    function hit() {
        hurt_time = 1.6;
        set_collision_bits(CATCHES, 0);
        set_sprite("player_hurt");
        fade_alpha_to(0.25, 0.1);
    }

    function on_fade_alpha_end() {
        if (hurt_time > 0) fade_alpha_to(get_color()[3] < 0.5 ? 1.0 : 0.25, 0.1);
    }

    function update_player(step) {
        if (hurt_time <= 0) return;
        hurt_time -= step;
        if (hurt_time > 0) return;
        stop_fade_alpha();
        set_color(1, 1, 1, 1);
        set_collision_bits(CATCHES | HURTS, 0);
        moving = false;
        set_sprite("player");
        play_random();
    }
}

// A star falls from the top of the sky to the ground, turning slowly; one
// in ten is an ice star worth three. Reaching the ground it fades away.
class Star extends SceneObject {
    game = null;
    value = 1;
    done = false;

    constructor(game_object, bonus) {
        base.constructor();
        game = game_object;
        value = bonus ? 3 : 1;
        set_sprite(bonus ? "bonus" : "star");
        play_random();
        local x = random_between(40, CANVAS_W - 40);
        set_position(x, PLAY_TOP - 14);
        set_layer(bonus ? 2 : 1);
        set_color(1, 1, 1, 0);
        fade_alpha_to(1, 0.4);
        rotate(random_between(-50, 50));
        add_collision_circle([0, 0], bonus ? 22 : 19);
        set_collision_bits(0, CATCHES);
        move_to([clamp(x + random_between(-140, 140), 30, CANVAS_W - 30), GROUND_Y - 12],
                bonus ? random_between(130, 180) : random_between(60, 115) * game.pace);
        set_scene(game.world);
    }

    function on_collision(other) {
        if (done) return;
        done = true;
        game.star_caught(this);
    }

    // Missed: it lies on the grass a moment and fades.
    function on_move_end() {
        if (done) return;
        done = true;
        set_collision_bits(0, 0);
        stop_rotate();
        fade_alpha_to(0, 0.8);
    }

    function on_fade_alpha_end() {
        if (done) game.remove_actor(this);
    }
}

// A meteor crosses the sky from one side to the other, spinning; touching
// it costs a heart.
class Meteor extends SceneObject {
    game = null;
    done = false;

    constructor(game_object, speed) {
        base.constructor();
        game = game_object;
        local from_left = ::System.get_random_float() < 0.5;
        local y = random_between(PLAY_TOP + 30, PLAY_BOTTOM - 30);
        set_sprite("meteor");
        play_random();
        set_layer(2);
        set_position(from_left ? -40 : CANVAS_W + 40, y);
        rotate(from_left ? 220 : -220);
        add_collision_circle([0, 0], 19);
        set_collision_bits(0, HURTS);
        move_to([from_left ? CANVAS_W + 40 : -40, clamp(y + random_between(-180, 180), PLAY_TOP + 20,
                                                         PLAY_BOTTOM - 20)], speed);
        set_scene(game.world);
    }

    function on_collision(other) {
        if (done) return;
        done = true;
        game.player_hit(this);
    }

    function on_move_end() {
        done = true;
        game.remove_actor(this);
    }
}

// "+1" where a star was caught: it rises and fades.
class Gain extends SceneObject {
    game = null;
    constructor(game_object, x, y, value) {
        base.constructor();
        game = game_object;
        set_font("hud");
        set_text("+" + value);
        set_text_width(80);
        set_text_align("c");
        set_color(value > 1 ? 0.55 : 1.0, value > 1 ? 0.95 : 0.85, value > 1 ? 1.0 : 0.4, 1);
        set_position((x - 40).tointeger(), (y - 34).tointeger());
        set_layer(5);
        move_to([(x - 40).tointeger(), (y - 74).tointeger()], 60);
        fade_alpha_to(0, 0.7);
        set_scene(game.world);
    }
    function on_fade_alpha_end() { game.remove_actor(this); }
}

// A hedgehog walks back and forth on the hill by move tweens, turning
// round at each end (a negative x scale mirrors it).
class Walker extends SceneObject {
    left = 0;
    right = 0;
    speed = 0;
    heading_right = true;

    constructor(scene, x, y, from, to, pace) {
        base.constructor();
        left = from;
        right = to;
        speed = pace;
        heading_right = ::System.get_random_float() < 0.5;
        set_sprite("walker");
        play_random();
        set_position(x, y);
        set_layer(-4);
        set_scene(scene);
        walk();
    }

    function walk() {
        set_scale(heading_right ? 3 : -3, 3);
        move_to([heading_right ? right : left, get_position()[1]], speed);
    }

    function on_move_end() {
        heading_right = !heading_right;
        walk();
    }
}

// A faint star of the far sky that fades in and out.
class Twinkle extends SceneObject {
    constructor(scene) {
        base.constructor();
        set_sprite("twinkle");
        set_layer(-12);
        set_color(0.8, 0.85, 1.0, 0);
        set_scale(0.5, 0.5);
        set_scene(scene);
        move_somewhere();
    }
    function move_somewhere() {
        set_position(random_between(20, CANVAS_W - 20), random_between(HUD_H + 30, 380));
        rotate(random_between(-30, 30));
        fade_alpha_to(random_between(0.5, 1.0), random_between(0.6, 1.6));
    }
    function on_fade_alpha_end() {
        if (get_color()[3] > 0) fade_alpha_to(0, random_between(0.6, 1.6));
        else move_somewhere();
    }
}

// Text that blinks by fading out and in again.
class BlinkingText extends SceneObject {
    constructor(scene, font, x, y, width) {
        base.constructor();
        set_font(font);
        set_position(x, y);
        set_text_width(width);
        set_text_align("c");
        set_layer(14);
        set_scene(scene);
        fade_alpha_to(0.2, 0.7);
    }
    function on_fade_alpha_end() { fade_alpha_to(get_color()[3] < 0.5 ? 1.0 : 0.2, 0.7); }
}

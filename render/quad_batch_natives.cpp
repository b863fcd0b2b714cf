// Script table "QuadBatch": 2D passes through a View2d, and sprites and text
// drawn by resource name. Scripts draw with it from their render callback
// until scenes, clips and widgets draw for them.
#include "render/font.h"
#include "render/natives.h"
#include "render/quad_batch.h"
#include "render/sprite.h"
#include "render/view2d.h"
#include "core/binding.h"

namespace me {

namespace {

const char k_not_in_pass[] = "QuadBatch.begin must come first.";

// begin(view)
SQInteger quad_batch_begin(HSQUIRRELVM v) {
    View2d* view = get_instance<View2d>(v, 2);
    if (!view) return script_error(v, "Expecting View2d");
    if (!g_quad_batch) return 0;
    if (g_quad_batch->in_pass()) g_quad_batch->end();
    g_quad_batch->begin_view_pass(*view);
    return 0;
}

// end()
SQInteger quad_batch_end(HSQUIRRELVM v) {
    if (g_quad_batch && g_quad_batch->in_pass()) g_quad_batch->end();
    return 0;
}

// Reads number arguments from `first` on; missing trailing ones keep their defaults.
bool read_floats(HSQUIRRELVM v, SQInteger first, float* out, int count) {
    const SQInteger top = sq_gettop(v);
    for (int i = 0; i < count && first + i <= top; ++i)
        if (!read_float(v, first + i, &out[i])) return false;
    return true;
}

// draw_sprite(name, x, y [, rotation in turns, scale, time])
SQInteger quad_batch_draw_sprite(HSQUIRRELVM v) {
    const ScriptObject name = read_string_object(v, 2);
    if (name.is_null()) return script_error(v, k_expecting_string);
    float values[5] = {0, 0, 0, 1, 0};
    if (!read_floats(v, 3, values, 5)) return script_error(v, k_expecting_float);
    if (!g_quad_batch || !g_quad_batch->in_pass()) return script_error(v, k_not_in_pass);
    Ref<Sprite> sprite = get_sprite_by_script_name(name);
    if (!sprite) return 0;
    Affine2d at = Affine2d::rotation(values[2]);
    at = Affine2d::multiply(at, Affine2d::scale(values[3], values[3]));
    at.translation = Vec2(values[0], values[1]);
    const Sprite* shown = sprite->frame_at(values[4]);
    shown->emit_quad(*g_quad_batch, at, shown->packed_color);
    return 0;
}

// draw_text(font, text, x, y [, max width, alignment, scale])
SQInteger quad_batch_draw_text(HSQUIRRELVM v) {
    const ScriptObject name = read_string_object(v, 2);
    const char* text = nullptr;
    SQInteger length = 0;
    if (name.is_null() || !read_string(v, 3, &text, &length)) return script_error(v, k_expecting_string);
    float values[5] = {0, 0, -1, 0, 1};
    if (!read_floats(v, 4, values, 5)) return script_error(v, k_expecting_float);
    if (!g_quad_batch || !g_quad_batch->in_pass()) return script_error(v, k_not_in_pass);
    Ref<Font> font = get_font_by_script_name(name);
    if (!font) return 0;
    draw_text(*g_quad_batch, *font, text, static_cast<int>(length), Vec2(values[0], values[1]), values[2],
              static_cast<int>(values[3]), values[4], Color());
    return 0;
}

const NativeDef k_quad_batch_rows[] = {
    {"begin", quad_batch_begin, 2, nullptr},
    {"end", quad_batch_end, 1, nullptr},
    {"draw_sprite", quad_batch_draw_sprite, -4, nullptr},
    {"draw_text", quad_batch_draw_text, -5, nullptr},
};

void register_quad_batch_rows(const ScriptObject& table) { register_natives(table, k_quad_batch_rows); }

}  // namespace

void register_quad_batch_table() { register_composed_table("QuadBatch", {register_quad_batch_rows}); }

}  // namespace me

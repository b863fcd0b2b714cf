// The "System" row of the text colours.
#include "core/binding.h"
#include "render/font.h"
#include "render/natives.h"

namespace me {

namespace {

// Takes the colour index (0..9) from argument 2 and four colour components in 0..255 units from
// argument 3 on, scaled to 0..1: 255 gives 1.0 and 51 gives 0.2. When g_text_colors is null, the
// arguments are still checked but nothing is stored.
SQInteger system_set_text_color(HSQUIRRELVM v) {
    int32_t index = 0;
    if (!read_number_as_int(v, 2, &index)) return script_error(v, k_expecting_integer);
    if (index < 0 || index >= TextColors::k_count) {
        String text("Invalid text color index %1.");
        text.arg_int(index);
        return script_error(v, text);
    }
    float color[4];
    SQInteger position = 3;
    if (read_vec4_argument(v, color, &position) < 0) return SQ_ERROR;
    if (g_text_colors)
        g_text_colors->colors[index] = Color(color[0] * (1.0f / 255.0f), color[1] * (1.0f / 255.0f),
                                             color[2] * (1.0f / 255.0f), color[3] * (1.0f / 255.0f));
    return 0;
}

const NativeDef k_font_system_rows[] = {
    {"set_text_color", system_set_text_color, 0, nullptr},
};

}  // namespace

void register_font_system_rows(const ScriptObject& system) { register_natives(system, k_font_system_rows); }

}  // namespace me

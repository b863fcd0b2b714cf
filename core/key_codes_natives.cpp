// The KEY_*, MOUSE_*, JOY_* and TOUCH_* constants of the key-code numbering.
#include "core/natives.h"
#include "script/binding.h"

namespace me {

namespace {

const KeyConstant k_key_constants[] = {
    {"KEY_NONE", 0},
    {"KEY_BACKSPACE", 8}, {"KEY_TAB", 9}, {"KEY_ENTER", 13}, {"KEY_ESC", 27}, {"KEY_SPACE", 32},
    {"KEY_QUOTE", 39}, {"KEY_COMMA", 44}, {"KEY_MINUS", 45}, {"KEY_PERIOD", 46}, {"KEY_SLASH", 47},
    {"KEY_0", 48}, {"KEY_1", 49}, {"KEY_2", 50}, {"KEY_3", 51}, {"KEY_4", 52},
    {"KEY_5", 53}, {"KEY_6", 54}, {"KEY_7", 55}, {"KEY_8", 56}, {"KEY_9", 57},
    {"KEY_SEMICOLON", 59}, {"KEY_EQUALS", 61},
    {"KEY_LEFT_BRACKET", 91}, {"KEY_BACKSLASH", 92}, {"KEY_RIGHT_BRACKET", 93}, {"KEY_BACKQUOTE", 96},
    {"KEY_A", 97}, {"KEY_B", 98}, {"KEY_C", 99}, {"KEY_D", 100}, {"KEY_E", 101}, {"KEY_F", 102},
    {"KEY_G", 103}, {"KEY_H", 104}, {"KEY_I", 105}, {"KEY_J", 106}, {"KEY_K", 107}, {"KEY_L", 108},
    {"KEY_M", 109}, {"KEY_N", 110}, {"KEY_O", 111}, {"KEY_P", 112}, {"KEY_Q", 113}, {"KEY_R", 114},
    {"KEY_S", 115}, {"KEY_T", 116}, {"KEY_U", 117}, {"KEY_V", 118}, {"KEY_W", 119}, {"KEY_X", 120},
    {"KEY_Y", 121}, {"KEY_Z", 122},
    {"KEY_NUMPAD_0", 128}, {"KEY_NUMPAD_1", 129}, {"KEY_NUMPAD_2", 130}, {"KEY_NUMPAD_3", 131},
    {"KEY_NUMPAD_4", 132}, {"KEY_NUMPAD_5", 133}, {"KEY_NUMPAD_6", 134}, {"KEY_NUMPAD_7", 135},
    {"KEY_NUMPAD_8", 136}, {"KEY_NUMPAD_9", 137},
    {"KEY_NUMPAD_PERIOD", 138}, {"KEY_NUMPAD_DIVIDE", 139}, {"KEY_NUMPAD_MULTIPLY", 140},
    {"KEY_NUMPAD_MINUS", 141}, {"KEY_NUMPAD_PLUS", 142}, {"KEY_NUMPAD_ENTER", 143},
    {"KEY_UP", 144}, {"KEY_DOWN", 145}, {"KEY_LEFT", 146}, {"KEY_RIGHT", 147},
    {"KEY_INSERT", 148}, {"KEY_DELETE", 149}, {"KEY_HOME", 150}, {"KEY_END", 151},
    {"KEY_PAGE_UP", 152}, {"KEY_PAGE_DOWN", 153}, {"KEY_PRINT_SCREEN", 154},
    {"KEY_F1", 155}, {"KEY_F2", 156}, {"KEY_F3", 157}, {"KEY_F4", 158}, {"KEY_F5", 159},
    {"KEY_F6", 160}, {"KEY_F7", 161}, {"KEY_F8", 162}, {"KEY_F9", 163}, {"KEY_F10", 164},
    {"KEY_F11", 165}, {"KEY_F12", 166}, {"KEY_F13", 167}, {"KEY_F14", 168}, {"KEY_F15", 169},
    {"KEY_RIGHT_SHIFT", 170}, {"KEY_LEFT_SHIFT", 171}, {"KEY_RIGHT_CTRL", 172},
    {"KEY_LEFT_CTRL", 173}, {"KEY_RIGHT_ALT", 174}, {"KEY_LEFT_ALT", 175},
    {"KEY_LEFT_CMD", 176}, {"KEY_RIGHT_CMD", 177},
    {"MOUSE_LEFT", 178}, {"MOUSE_RIGHT", 179}, {"MOUSE_MIDDLE", 180}, {"MOUSE_BUTTON_4", 181},
    {"MOUSE_BUTTON_5", 182},
    {"MOUSE_WHEEL_UP", 183}, {"MOUSE_WHEEL_DOWN", 184},
    {"JOY_0", 185}, {"JOY_1", 186}, {"JOY_2", 187}, {"JOY_3", 188}, {"JOY_4", 189},
    {"JOY_5", 190}, {"JOY_6", 191}, {"JOY_7", 192}, {"JOY_8", 193}, {"JOY_9", 194},
    {"JOY_10", 195}, {"JOY_11", 196}, {"JOY_12", 197}, {"JOY_13", 198}, {"JOY_14", 199},
    {"JOY_15", 200}, {"JOY_16", 201}, {"JOY_17", 202}, {"JOY_18", 203}, {"JOY_19", 204},
    {"JOY_PAD_UP", 205}, {"JOY_PAD_DOWN", 206}, {"JOY_PAD_LEFT", 207}, {"JOY_PAD_RIGHT", 208},
    {"TOUCH_0", 209}, {"TOUCH_1", 210}, {"TOUCH_2", 211}, {"TOUCH_3", 212},
    {"KEY_LAST", 212},
    {"KEY_COUNT", 213},
};

}  // namespace

const KeyConstant* key_constants(int* count) {
    *count = static_cast<int>(sizeof k_key_constants / sizeof k_key_constants[0]);
    return k_key_constants;
}

void register_key_constants() {
    for (const KeyConstant& k : k_key_constants) set_constant(k.name, k.value);
}

}  // namespace me

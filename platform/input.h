// Keyboard and mouse input: SDL scancodes and mouse buttons become engine key
// codes, key states are kept in the application state and every press and
// release goes to the script's key_down / key_up.
//
// Keys are read by physical position: a scancode names the key where it sits
// on a US keyboard, so the same key gives the same code whatever layout the
// user has active.
#pragma once
#include <SDL_scancode.h>

#include <cstdint>

#include "core/key_codes.h"

namespace me {


// The engine key code of a scancode; 0 for keys without one.
int32_t key_code_for_scancode(SDL_Scancode scancode);
// The engine key code of an SDL mouse button; 0 for other buttons.
int32_t key_code_for_mouse_button(uint8_t button);

// A press: the state gets the held and pressed bits, then key_down(code).
void press_key(int32_t code);
// A release: the held bit goes, the released bit is set, then key_up(code).
void release_key(int32_t code);

// One wheel notch is 120 units, as the wheel handler expects.
constexpr int32_t k_wheel_notch = 120;

}  // namespace me

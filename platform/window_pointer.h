// Where the pointer is over a window right now, asked of the window system
// itself: SDL knows the pointer only from its events, which a window that
// moves or changes size under a resting pointer does not send.
#pragma once
#include <cstdint>

struct SDL_Window;

namespace me {

// The pointer's place in `window`'s client area (it may lie outside it);
// false when it can't be had (no such window, another window system, the
// pointer on another screen).
bool pointer_in_window(SDL_Window* window, int32_t* x, int32_t* y);

}  // namespace me

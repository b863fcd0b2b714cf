/*
 * Asks X11 directly for the pointer's position in an SDL window and gives up on any other window
 * system. SDL's window-manager info supplies the display and window that XQueryPointer needs.
 */
#include "platform/window_pointer.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace me {

bool pointer_in_window(SDL_Window* window, int32_t* x, int32_t* y) {
    if (!window) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    ::Window root = 0, child = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &root_x, &root_y, &win_x, &win_y,
                       &buttons))
        return false;
    *x = win_x;
    *y = win_y;
    return true;
}

}  // namespace me

/*
 * Runs a private Xvfb server and reads back window pixels. start forks Xvfb, which reports its
 * display number through a pipe, and the destructor terminates and reaps it. capture_window opens
 * a display, searches depth-first for a viewable window with the given title, grabs its image, and
 * turns each pixel into 8-bit RGB using the image's channel masks. box_of then finds the bounding
 * box of pixels close to a colour.
 */
#include "support/x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace me::test {

PrivateXServer::~PrivateXServer() {
    // pid_ is positive only after start has forked.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// The shell's `command -v` exits 0 when Xvfb is on PATH.
bool PrivateXServer::installed() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

std::string PrivateXServer::start() {
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_ = fork();
    if (pid_ == 0) {
        // The child keeps only the write end, and passes its descriptor number to -displayfd.
        close(fds[0]);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        const std::string fd = std::to_string(fds[1]);
        // Screen 0 is 1024x768 at 24 bits, with no TCP listening.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        // If exec fails the child exits, and the parent reads EOF with no digits.
        _exit(127);
    }
    // The parent closes its write end so the read sees EOF once the child side closes.
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    // Each byte waits up to 15 s. Reading stops at a newline, EOF, an error or a timeout; "99\n"
    // gives ":99".
    while (poll(&p, 1, 15000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    // Nothing read means the server gave no display, and "" is returned.
    return number.empty() ? "" : ":" + number;
}

namespace {

struct DisplayCloser {
    // Closes the display on every return from capture_window.
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// The first mapped window named `title` in the tree under `window`.
Window find_window(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool match = title == name;
        XFree(name);
        XWindowAttributes attributes;
        // A matching name on a window that is not viewable does not count, and the search
        // continues into its children.
        if (match && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
            return window;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    // Depth-first, stopping at the first child subtree that finds a match; 0 means no window
    // matched.
    for (unsigned int i = 0; i < count && !found; ++i) found = find_window(display, children[i], title);
    if (children) XFree(children);
    return found;
}

// The bit position and width of a channel mask such as 0xff0000.
void mask_shift(unsigned long mask, int* shift, int* bits) {
    *shift = 0;
    *bits = 0;
    // For example, 0xff0000 gives shift 16 and bits 8, and 0xf800 gives shift 11 and bits 5. A
    // zero mask gives 0 and 0.
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

uint8_t channel(unsigned long pixel, int shift, int bits) {
    if (bits == 0) return 0;
    const unsigned long value = (pixel >> shift) & ((1ul << bits) - 1);
    // Scales the channel to 0 to 255. For a 5-bit value, 31 gives 255 and 16 gives 4080/31, which
    // truncates to 131.
    return static_cast<uint8_t>(value * 255 / ((1ul << bits) - 1));
}

}  // namespace

WindowPixels capture_window(const std::string& display_name, const std::string& title) {
    WindowPixels out;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(display_name.c_str()));
    if (!display) return out;
    const Window window = find_window(display.get(), DefaultRootWindow(display.get()), title);
    if (!window) return out;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display.get(), window, &attributes)) return out;
    // Captures the whole window at its own size as packed pixels.
    XImage* image = XGetImage(display.get(), window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return out;
    int rs, rb, gs, gb, bs, bb;
    mask_shift(image->red_mask, &rs, &rb);
    mask_shift(image->green_mask, &gs, &gb);
    mask_shift(image->blue_mask, &bs, &bb);
    out.width = image->width;
    out.height = image->height;
    // Three bytes per pixel, row by row: pixel (x, y) starts at (y * width + x) * 3.
    out.rgb.resize(size_t(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            uint8_t* o = &out.rgb[(size_t(y) * out.width + x) * 3];
            o[0] = channel(p, rs, rb);
            o[1] = channel(p, gs, gb);
            o[2] = channel(p, bs, bb);
        }
    }
    // The image is freed once every pixel has been converted.
    XDestroyImage(image);
    return out;
}

std::ostream& operator<<(std::ostream& out, const Box& b) {
    if (b.empty()) return out << "(none)";
    return out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

Box box_of(const WindowPixels& w, Rgb c) {
    Box box;
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) {
            const uint8_t* p = w.at(x, y);
            // Each channel may differ by up to 12, so a target of 200 accepts 188 through 212. The
            // uint8_t values are promoted to int before subtracting.
            if (std::abs(p[0] - c.r) > 12 || std::abs(p[1] - c.g) > 12 || std::abs(p[2] - c.b) > 12) continue;
            // While the box is empty, a match sets all four edges to this pixel.
            if (box.empty()) box.left = box.right = x, box.top = box.bottom = y;
            box.left = std::min(box.left, x), box.right = std::max(box.right, x);
            box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            // count is the number of matching pixels, not the area of the box.
            ++box.count;
        }
    return box;
}

}  // namespace me::test

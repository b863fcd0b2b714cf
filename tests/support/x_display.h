// An X server of a test's own, and the pixels of a window on it, for tests
// that run the engine in a subprocess and look at what it shows. On a server
// of its own a window is never covered by the windows of tests running
// beside it, nor do they take its focus or its clicks.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace me::test {

// A private Xvfb on a free display number, stopped at destruction.
class PrivateXServer {
public:
    // Whether Xvfb is installed: a test that needs a server of its own skips
    // without it.
    static bool installed();
    PrivateXServer() = default;
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    // The display name (":N"), or "" when no server could be started.
    std::string start();

private:
    pid_t pid_ = -1;
};

// The pixels of a window, row by row from the top, three bytes each (RGB).
struct WindowPixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    bool empty() const { return rgb.empty(); }
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// What the top-level window titled `title` on `display` shows now; empty when
// there is no such window (or no such display).
WindowPixels capture_window(const std::string& display, const std::string& title);

struct Rgb {
    int r, g, b;
};

// The box around the pixels of one colour (within a rounding step).
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
    int count = 0;
    bool empty() const { return count == 0; }
    bool operator==(const Box& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

std::ostream& operator<<(std::ostream& out, const Box& b);

// The box around the pixels of `w` whose colour is `c`, give or take 12 in
// each channel.
Box box_of(const WindowPixels& w, Rgb c);

}  // namespace me::test

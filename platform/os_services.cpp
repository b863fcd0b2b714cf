#include "platform/os_services.h"

#include <SDL.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/wide_string.h"

namespace me {

// ---------------------------------------------------------------------------
// URL, clipboard

static UrlOpener& url_opener() {
    static UrlOpener opener;
    return opener;
}

void set_url_opener(UrlOpener opener) { url_opener() = std::move(opener); }

bool shell_open_url(const char* url) {
    if (!url) url = "";
    bool ok;
    if (url_opener()) ok = url_opener()(url);
    else ok = *url && SDL_OpenURL(url) == 0;
    if (!ok) log_error(String("Failed to open url %1.").arg(url));
    return ok;
}

String read_clipboard_text() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return String();
    char* text = SDL_GetClipboardText();
    if (!text) return String();
    // Through UTF-16 and back, so that what scripts get is valid UTF-8.
    String out = WideString::from_utf8(text).to_utf8();
    SDL_free(text);
    return out;
}

// ---------------------------------------------------------------------------
// Console

void wait_for_key_on_exit(int input_fd, FILE* out) {
    struct termios saved;
    if (!isatty(input_fd) || tcgetattr(input_fd, &saved) != 0) return;
    struct termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(input_fd, TCSANOW, &raw) != 0) return;
    // Keys typed before the prompt don't count; one typed once it shows
    // does, so the pending input goes before the prompt is out.
    tcflush(input_fd, TCIFLUSH);
    std::fputs("Press any key...", out);
    std::fflush(out);
    char c;
    ssize_t r;
    do {
        r = ::read(input_fd, &c, 1);
    } while (r < 0 && errno == EINTR);
    tcsetattr(input_fd, TCSANOW, &saved);
    std::fputs("\n", out);
    std::fflush(out);
}

void wait_for_key_on_exit() { wait_for_key_on_exit(STDIN_FILENO, stdout); }

}  // namespace me

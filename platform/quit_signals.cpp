#include "platform/quit_signals.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace me {

namespace {

// Both are touched from the handler: lock-free atomics only.
std::atomic<bool> g_pending{false};
std::atomic<int64_t> g_first_ms{-1};

int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);  // async-signal-safe
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void on_quit_signal(int sig) {
    const int64_t now = monotonic_ms();
    int64_t first = -1;
    if (!g_first_ms.compare_exchange_strong(first, now) && now - first >= k_quit_signal_grace_ms) {
        // The first request went unanswered: end now, as the signal would
        // have without a handler. It is blocked while this handler runs and
        // is delivered as soon as the handler returns.
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
        raise(sig);
        return;
    }
    g_pending.store(true);
}

}  // namespace

void install_quit_signal_handlers() {
    static_assert(std::atomic<int64_t>::is_always_lock_free, "the handler needs a lock-free time stamp");
    struct sigaction sa = {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool take_quit_signal() { return g_pending.exchange(false); }

void restore_default_quit_signals() {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGINT, &dfl, nullptr);
    sigaction(SIGTERM, &dfl, nullptr);
}

}  // namespace me

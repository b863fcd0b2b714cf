// SIGINT and SIGTERM: the first asks the engine to quit, as closing the
// window does (the scripts get application_will_terminate and the settings
// are saved). A script stuck in an endless loop never returns to the frame
// loop that reads that request, so a later signal, arriving once the first
// has gone unanswered for k_quit_signal_grace_ms, ends the process at once
// (by the signal's own default action). A repeat within that time counts as
// the same request.
#pragma once

namespace me {

constexpr int k_quit_signal_grace_ms = 2000;

// Installs the handlers (in place of SDL's, which the platform turns off).
void install_quit_signal_handlers();
// True once for each quit request that arrived since the last call.
bool take_quit_signal();
// Gives SIGINT and SIGTERM their default action back. Async-signal-safe: for
// a child process that must not inherit the engine's handlers.
void restore_default_quit_signals();

}  // namespace me

#pragma once

#include <functional>

// Handing work to the UI thread (the thread that runs GTK's main loop).
namespace shell {

// Runs `task` on the UI thread: at once when called there, otherwise soon. Any thread.
void post_to_ui(std::function<void()> task);

// Runs `task` on the UI thread once the current event has been handled, never before this
// returns, even when called there. Any thread.
void post_later(std::function<void()> task);

bool on_ui_thread();

}  // namespace shell

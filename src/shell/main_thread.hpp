#pragma once
// Work handed to the GTK main thread from any thread.

#include <functional>

namespace korvanta::shell {

// Runs `work` on the main thread: at once when called there, otherwise from the main loop. The
// function object, and whatever it owns, is destroyed on the main thread too.
void on_main_thread(std::move_only_function<void()> work);

}  // namespace korvanta::shell

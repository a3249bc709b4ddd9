/*
 * Boxes the function on the heap and gives it to GLib's default main context, which calls it once
 * and then frees it through the destroy notify.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

namespace korvanta::shell {

void on_main_thread(std::move_only_function<void()> work) {
  using Work = std::move_only_function<void()>;
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

}  // namespace korvanta::shell

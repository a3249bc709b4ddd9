#pragma once
// One top-level window showing one web view: its geometry and icon, the window operations the
// page may ask for (moving the window by a drag included), and its size changes and closing.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/context.hpp"
#include "shell/web_view.hpp"

namespace korvanta::shell {

// What a window reports to the application that opened it.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void invoke(const std::string& name, Payload payload, const Responder& respond) = 0;
  virtual void window_resized(int width, int height) = 0;
  virtual void window_closed() = 0;
  // The page has begun to listen to `event`: a page that loads afresh does so once for each.
  virtual void page_listens(std::string_view event) = 0;
};

class Window final : public BridgeTarget {
 public:
  Window(WindowHost& host, const WindowConfig& config, const std::optional<RgbaImage>& icon,
         WebKitWebContext* context, bool driven_by_automation);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Loads the window's page, from the page's files, and shows the window.
  void show(std::span<const EmbeddedAsset> assets);

  bool is_open() const { return gtk_ != nullptr; }
  GtkWindow* gtk() const { return gtk_.get(); }
  // Null once the window has closed.
  WebView* view() { return view_ ? &*view_ : nullptr; }

  void invoke(const std::string& name, Payload payload, const Responder& respond) override;
  CommandResult operate(const ShellOperation& operation) override;
  void page_keeps_dying() override;

 private:
  struct ButtonPress {
    guint button;
    int x_root, y_root;
    guint32 time;
  };

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
  static void on_close_requested(WebKitWebView*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static void on_reload_clicked(GtkButton*, gpointer data);
  static void on_close_clicked(GtkButton*, gpointer data);

  // What the window shows in place of its page once the page keeps dying.
  GtkWidget* build_page_lost();

  WindowHost& host_;
  WindowConfig config_;
  GObjectPtr<GtkWindow> gtk_;
  std::optional<WebView> view_;
  GtkStack* pages_ = nullptr;  // the view, or the message that the page keeps dying; owned by gtk_
  GtkWidget* page_lost_ = nullptr;
  std::optional<ButtonPress> last_press_;  // the held button a drag of the window starts from
  int width_ = 0, height_ = 0;
};

}  // namespace korvanta::shell

/*
 * Builds one GTK top-level window around a WebView and acts as that view's BridgeTarget. Launcher
 * commands go straight to the WindowHost. Shell operations are checked against the permission list
 * and then run on the GtkWindow here. The window holds a GtkStack with two pages: the view, and a
 * panel shown once the web process keeps dying, whose Reload button switches back and reloads.
 * Primary-button presses on the view are kept so that a later window:start_dragging can start a
 * move drag from them. Size, state and destroy signals are reported to the host, and show must
 * follow construction for the page to load.
 */
#include "shell/window.hpp"

#include "shell/assets.hpp"
#include "shell/permissions.hpp"
#include "shell/scheme.hpp"

namespace korvanta::shell {

namespace {

void set_icon(GtkWindow* window, const RgbaImage& icon) {
  // The pixels are read as tightly packed 8-bit RGBA with alpha, so the row stride is width * 4.
  // For example, a 32×32 icon needs a 128-byte stride and 4096 bytes in all.
  const BytesPtr pixels(g_bytes_new(icon.pixels.data(), icon.pixels.size()));
  const auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, true, 8, icon.width,
                                                      icon.height, icon.width * 4));
  gtk_window_set_icon(window, pixbuf.get());
}

void add_style(GtkWidget* widget, const std::string& rule) {
  const auto css = adopt(gtk_css_provider_new());
  // A rule that fails to parse is dropped without a word, and the widget keeps its theme's look.
  if (!gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr)) return;
  // Application priority puts the rule above the theme's own background.
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Until the page's first frame, the window shows this rather than the theme's background.
void set_background(GtkWidget* window, const std::string& colour) {
  // The colour text goes in as given. For example, "#1a1b1e" yields "window { background-color:
  // #1a1b1e; }".
  add_style(window, "window { background-color: " + colour + "; }");
}

GtkWidget* button_labelled(const char* text, GCallback on_clicked, gpointer data) {
  GtkWidget* button = gtk_button_new_with_label(text);
  g_signal_connect(button, "clicked", on_clicked, data);
  return button;
}

}  // namespace

Window::Window(WindowHost& host, const WindowConfig& config, const std::optional<RgbaImage>& icon,
               WebKitWebContext* context, bool driven_by_automation)
    : host_(host), config_(config) {
  // GTK keeps a top-level window alive until it is destroyed; our reference keeps the object valid
  // until we let go of it.
  gtk_.reset(GTK_WINDOW(g_object_ref(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
  gtk_window_set_title(gtk_.get(), config.title.c_str());
  gtk_window_set_default_size(gtk_.get(), config.width, config.height);
  // Only the minimum size is read, because GDK_HINT_MIN_SIZE is the only flag passed. The zeroed
  // fields are ignored.
  GdkGeometry minimum{};
  minimum.min_width = config.min_width;
  minimum.min_height = config.min_height;
  gtk_window_set_geometry_hints(gtk_.get(), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(gtk_.get(), GTK_WIN_POS_CENTER);
  // Without decorations there is no title bar, which is why the page-lost panel carries its own
  // Close button.
  gtk_window_set_decorated(gtk_.get(), config.decorations);
  if (icon) set_icon(gtk_.get(), *icon);
  set_background(GTK_WIDGET(gtk_.get()), config.background);

  // The view gets this window as its BridgeTarget, so every message from the page comes back
  // through invoke or operate.
  view_.emplace(context, config.label, *this, driven_by_automation);
  // If the colour does not parse, the view keeps its own default background, while the window's
  // CSS still receives the text.
  if (GdkRGBA colour; gdk_rgba_parse(&colour, config.background.c_str())) view_->set_background(colour);
  // Both button handlers return false, so the page still receives every click.
  g_signal_connect(view_->widget(), "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_->widget(), "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view_->get(), "close", G_CALLBACK(on_close_requested), this);
  g_signal_connect(gtk_.get(), "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(gtk_.get(), "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(gtk_.get(), "destroy", G_CALLBACK(on_destroy), this);
  pages_ = GTK_STACK(gtk_stack_new());
  // The view goes in first, the page-lost panel second.
  gtk_container_add(GTK_CONTAINER(pages_), view_->widget());
  page_lost_ = build_page_lost();
  gtk_container_add(GTK_CONTAINER(pages_), page_lost_);
  // The stack belongs to the window's container, so pages_ and page_lost_ are plain pointers that
  // are never released here.
  gtk_container_add(GTK_CONTAINER(gtk_.get()), GTK_WIDGET(pages_));
}

// A plain message with the two things left to do: the window has no title bar of its own.
GtkWidget* Window::build_page_lost() {
  GtkWidget* message = gtk_label_new("The launcher's page stopped working several times in a row.");
  add_style(message, "label { color: #e8e8ea; }");
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(buttons), button_labelled("Reload", G_CALLBACK(on_reload_clicked), this));
  gtk_container_add(GTK_CONTAINER(buttons), button_labelled("Close", G_CALLBACK(on_close_clicked), this));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(box), message);
  gtk_container_add(GTK_CONTAINER(box), buttons);
  return box;
}

void Window::page_keeps_dying() {
  // The view stays in the stack but is not loaded again until Reload is pressed.
  gtk_stack_set_visible_child(pages_, page_lost_);
  // Reload, the first button, takes the keys: Enter loads the page again.
  gtk_widget_child_focus(page_lost_, GTK_DIR_TAB_FORWARD);
}

void Window::on_reload_clicked(GtkButton*, gpointer data) {
  auto& self = *static_cast<Window*>(data);
  // The view is shown again before the reload, so its first frame is not hidden behind the panel.
  gtk_stack_set_visible_child(self.pages_, self.view_->widget());
  self.view_->reload();
}

void Window::on_close_clicked(GtkButton*, gpointer data) {
  auto& self = *static_cast<Window*>(data);
  // This closes the window as the user's own close would, which leads on to destroy and
  // on_destroy.
  gtk_window_close(self.gtk_.get());
}

void Window::show(std::span<const EmbeddedAsset> assets) {
  const EmbeddedAsset* page = find_asset(assets, config_.page);
  // When config_.page is not among the assets, the document is nullopt, and the view then fetches
  // the page by its app URI instead.
  view_->load(app_uri(config_.page), page ? decompress(*page) : std::nullopt);
  gtk_widget_show_all(GTK_WIDGET(gtk_.get()));
}

void Window::invoke(const std::string& name, Payload payload, const Responder& respond) {
  host_.invoke(name, std::move(payload), respond);
}

// A shell operation the page asks for, checked against the permission list first.
CommandResult Window::operate(const ShellOperation& asked) {
  const std::string& operation = asked.name;
  // The permission check comes before any name is matched, so an operation this window may not use
  // gets the refusal text even if it is known.
  if (!is_permitted(config_.label, operation)) return std::unexpected(refusal_text(config_.label, operation));
  // Listeners live in the page; the host broadcasts every event.
  if (operation == "event:listen") {
    // Unlistening needs nothing from the shell, so only listening is passed on to the host.
    host_.page_listens(asked.event);
    return Json(nullptr);
  }
  if (operation == "event:unlisten") return Json(nullptr);
  GtkWindow* window = gtk_.get();
  // The gboolean is cast so that the JSON holds a boolean rather than a number.
  if (operation == "window:is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(window)));
  if (operation == "window:minimize") {
    gtk_window_iconify(window);
    return Json(nullptr);
  }
  // Both names do the same thing: they flip the window between maximized and not.
  if (operation == "window:toggle_maximize" || operation == "window:internal_toggle_maximize") {
    if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
    else gtk_window_maximize(window);
    return Json(nullptr);
  }
  if (operation == "window:close") {
    gtk_window_close(window);
    return Json(nullptr);
  }
  if (operation == "window:start_dragging") {
    // The page asks once the pointer has moved with the button held; a request that arrives after
    // the release would leave the window following a pointer whose button is up.
    if (!last_press_) return std::unexpected(std::string("No mouse press to drag the window from."));
    // The drag starts from the held press's root coordinates and timestamp, not from where the
    // pointer is now.
    gtk_window_begin_move_drag(window, static_cast<int>(last_press_->button), last_press_->x_root,
                               last_press_->y_root, last_press_->time);
    return Json(nullptr);
  }
  // For example, "window:fullscreen" answers "The shell does not provide window:fullscreen."
  return std::unexpected("The shell does not provide " + operation + ".");
}

gboolean Window::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& self = *static_cast<Window*>(data);
  // Only single primary presses are stored. The double- and triple-click events that GTK also
  // sends do not overwrite them.
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
    self.last_press_ = ButtonPress{event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                   event->time};
  return false;
}

gboolean Window::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& self = *static_cast<Window*>(data);
  // Any primary release clears the press, whatever its type, so a late start_dragging is refused.
  if (event->button == GDK_BUTTON_PRIMARY) self.last_press_.reset();
  return false;
}

gboolean Window::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto& self = *static_cast<Window*>(data);
  // Configure events also come when the window only moves. For example, dragging an 800×600 window
  // sends nothing to the host.
  if (event->width != self.width_ || event->height != self.height_) {
    self.width_ = event->width;
    self.height_ = event->height;
    self.host_.window_resized(self.width_, self.height_);
  }
  return false;
}

gboolean Window::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& self = *static_cast<Window*>(data);
  // This reports the last size that configure stored, which may come before the configure event
  // for the new state arrives.
  if (event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
    self.host_.window_resized(self.width_, self.height_);
  return false;
}

// The view asks to be closed when a WebDriver session closes its browsing context.
void Window::on_close_requested(WebKitWebView*, gpointer data) {
  auto& self = *static_cast<Window*>(data);
  // After destroy, gtk_ has been reset, so a late close request from the view does nothing.
  if (self.gtk_) gtk_window_close(self.gtk_.get());
}

void Window::on_destroy(GtkWidget*, gpointer data) {
  auto& self = *static_cast<Window*>(data);
  // The view is dropped first, and its destructor disconnects its handlers. Dropping gtk_ next
  // makes is_open false before the host hears of the close.
  self.view_.reset();
  self.gtk_.reset();
  self.host_.window_closed();
}

}  // namespace korvanta::shell

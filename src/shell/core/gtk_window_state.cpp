// The window's state, size and place as GTK and the window manager keep them.
#include <algorithm>
#include <cmath>

#include "gtk_app.hpp"

#include <gdk/gdkx.h>  // after our headers: X11's macros (Status, None, ...) would clash with their names

namespace shell::core {

// Null without a widget, and also until GTK has realized it, so every caller has to handle a
// window that exists but has no GdkWindow yet.
GdkWindow* WindowImpl::gdk_window() const { return window_ ? gtk_widget_get_window(window_) : nullptr; }

// Reads the state GDK last recorded for the window. Without a GdkWindow the answer is false,
// whatever was requested before.
bool WindowImpl::has_state(GdkWindowState state) const {
    GdkWindow* g = gdk_window();
    return g && (gdk_window_get_state(g) & state);
}

bool WindowImpl::is_maximized() const { return window_ && gtk_window_is_maximized(GTK_WINDOW(window_)); }
bool WindowImpl::is_minimized() const { return has_state(GDK_WINDOW_STATE_ICONIFIED); }
bool WindowImpl::is_fullscreen() const { return has_state(GDK_WINDOW_STATE_FULLSCREEN); }
bool WindowImpl::is_always_on_top() const { return has_state(GDK_WINDOW_STATE_ABOVE); }
bool WindowImpl::is_focused() const { return window_ && gtk_window_is_active(GTK_WINDOW(window_)); }
// This is GTK's show/hide flag, so a minimized window still counts as visible.
bool WindowImpl::is_visible() const { return window_ && gtk_widget_get_visible(window_); }
bool WindowImpl::is_decorated() const { return window_ && gtk_window_get_decorated(GTK_WINDOW(window_)); }
bool WindowImpl::is_resizable() const { return window_ && gtk_window_get_resizable(GTK_WINDOW(window_)); }
bool WindowImpl::is_enabled() const { return window_ && gtk_widget_get_sensitive(window_); }

void WindowImpl::minimize() {
    if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}

void WindowImpl::maximize() {
    if (!window_) return;
    // Maximizing alone need not bring an iconified window back, so it is restored first.
    if (is_minimized()) gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_window_maximize(GTK_WINDOW(window_));
}

void WindowImpl::unmaximize() {
    if (window_) gtk_window_unmaximize(GTK_WINDOW(window_));
}

// Only a request to the window manager; is_fullscreen() changes once the new state has been
// reported back.
void WindowImpl::set_fullscreen(bool fullscreen) {
    if (!window_) return;
    if (fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
    else gtk_window_unfullscreen(GTK_WINDOW(window_));
}

void WindowImpl::show() {
    if (window_) gtk_widget_show(window_);
}

void WindowImpl::hide() {
    if (window_) gtk_widget_hide(window_);
}

// True means a request to come forward was sent, not that focus has arrived. Hidden, unrealized,
// minimized and already active windows are left as they are and give false.
bool WindowImpl::focus() {
    if (destroyed_ || !window_) return false;
    GtkWindow* w = GTK_WINDOW(window_);
    GdkWindow* gdk = gdk_window();
    if (!gtk_widget_get_visible(window_) || !gdk) return false;
    if (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) return false;
    if (gtk_window_is_active(w)) return false;
    // The window manager's idea of the foreground window (_NET_ACTIVE_WINDOW).
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkWindow* active = gdk_screen_get_active_window(gtk_widget_get_screen(window_));
    G_GNUC_END_IGNORE_DEPRECATIONS
    bool in_front = active == gdk;
    // gdk_screen_get_active_window returns a reference owned by the caller. Only the pointer
    // comparison above needed it.
    if (active) g_object_unref(active);
    if (in_front) return false;
    // Window managers may ignore an activation whose timestamp is missing or old, so on X11 a
    // current one is fetched from the server, at the cost of a round trip.
    guint32 time = GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(w, time);
    return true;
}

void WindowImpl::destroy() {
    if (destroyed_ || !window_) return;
    // Later, from the loop: the caller may be running inside this window's own web view.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* win = static_cast<GtkWidget*>(data);
            // Destruction may already have begun by another path when the idle callback runs.
            if (!gtk_widget_in_destruction(win)) gtk_widget_destroy(win);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(window_), g_object_unref);
}

std::string WindowImpl::title() const {
    // GTK returns null for a title that was never set, and a std::string must not be built from
    // null.
    const char* t = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
    return t ? t : "";
}

void WindowImpl::set_title(const std::string& title) {
    if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

// At least 1, because set_size() and set_position() divide by it.
int WindowImpl::scale_factor() const { return window_ ? std::max(1, gtk_widget_get_scale_factor(window_)) : 1; }

// GTK counts in logical pixels, callers in physical ones: 800x600 at scale 2 is returned as
// 1600x1200.
Size WindowImpl::inner_size() const {
    int w = 0, h = 0, s = scale_factor();
    if (window_) gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return {w * s, h * s};
}

Size WindowImpl::outer_size() const {
    GdkRectangle r{0, 0, 0, 0};
    int s = scale_factor();
    // The frame extents include the window manager's decorations. Before there is a GdkWindow, the
    // plain window size stands in, without a frame.
    if (GdkWindow* g = gdk_window()) gdk_window_get_frame_extents(g, &r);
    else if (window_) gtk_window_get_size(GTK_WINDOW(window_), &r.width, &r.height);
    return {r.width * s, r.height * s};
}

Position WindowImpl::inner_position() const {
    int x = 0, y = 0, s = scale_factor();
    // The origin of the window's own area on the screen, whereas outer_position() gives the corner
    // of the frame. Both give 0,0 without a GdkWindow.
    if (GdkWindow* g = gdk_window()) gdk_window_get_origin(g, &x, &y);
    return {x * s, y * s};
}

Position WindowImpl::outer_position() const {
    GdkRectangle r{0, 0, 0, 0};
    int s = scale_factor();
    if (GdkWindow* g = gdk_window()) gdk_window_get_frame_extents(g, &r);
    return {r.x * s, r.y * s};
}

void WindowImpl::set_size(double width, double height) {
    if (!window_) return;
    int s = scale_factor();
    // Physical to logical, rounded, so odd sizes shift at scale 2: 801 becomes 401 and reads back
    // as 802. GTK requires a size above zero, hence the lower bound of 1.
    gtk_window_resize(GTK_WINDOW(window_), std::max(1, static_cast<int>(std::lround(width / s))),
                      std::max(1, static_cast<int>(std::lround(height / s))));
}

void WindowImpl::set_position(double x, double y) {
    if (!window_) return;
    int s = scale_factor();
    // No lower bound here, since a window may lie left of or above the origin: -101 at scale 2
    // becomes -51.
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(x / s)), static_cast<int>(std::lround(y / s)));
}

std::optional<Monitor> WindowImpl::current_monitor() const {
    GdkWindow* g = gdk_window();
    return g ? monitor_info(gdk_display_get_monitor_at_window(gdk_window_get_display(g), g)) : std::nullopt;
}

}  // namespace shell::core

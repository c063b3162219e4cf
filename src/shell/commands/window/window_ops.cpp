/*
 * Ties GTK windows to the event bus and to the window commands. attach_window hangs a Track on
 * each GtkWindow and connects the signal handlers, which turn GTK signals into notifications sent
 * through notify_window and deliver to the page callbacks. Closing takes two routes, on_delete for
 * the window manager and request_close for code, and both leave the window open when a preventable
 * listener exists. Undecorated windows get their resize edges from the pointer handlers on the web
 * view. Per-label flags live in the shared WindowsState and are touched only under its mutex,
 * while the bus has its own lock.
 */
#include "window_ops.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

namespace shell::windows {

namespace {

constexpr int kEdge = 5;  // width of the resize edges of undecorated windows, in CSS pixels

// What one window's signal handlers need; owned by the GtkWindow.
struct Track {
    // Not owned: the App must outlive the window, since the handlers dereference this pointer.
    App* app = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    GtkWidget* view = nullptr;
    // Impossible starting values that mark "nothing seen yet": the first size always differs and
    // is reported, while the first position is stored without a notification.
    int last_w = -1, last_h = -1, last_x = G_MININT, last_y = G_MININT;
    guint press_button = 0;
    double press_x = 0, press_y = 0;
    // Time of the last press on the view, used by begin_move; 0 means none so far.
    guint32 press_time = 0;
    // True while the view shows our resize cursor, so that on_motion resets it once on leaving the
    // edge and not on every move.
    bool edge_cursor = false;
};

// Null for a window that attach_window has not handled.
Track* track_of(GtkWindow* w) { return static_cast<Track*>(g_object_get_data(G_OBJECT(w), "tabulexa-track")); }

// Runs `fn` at once when this thread owns the main context, otherwise queues it. Callers must
// therefore expect page callbacks to start before the call returns, and should not hold a lock
// that those could need.
void run_on_main(App& app, std::function<void()> fn) {
    if (g_main_context_is_owner(g_main_context_default()))
        fn();
    else
        app.run_on_main(std::move(fn));
}

// Factor from GTK's logical pixels to device pixels.
int scale_of(GtkWindow* w) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w))); }

// Finds the resize edge under a point given in view coordinates. When `hit` is false the returned
// edge is only a filler and must not be used.
GdkWindowEdge edge_at(Track* t, double x, double y, bool* hit) {
    *hit = false;
    GtkWindow* w = t->window;
    if (gtk_window_get_decorated(w) || !gtk_window_get_resizable(w) || gtk_window_is_maximized(w)) return GDK_WINDOW_EDGE_EAST;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // The window manager controls the size of fullscreen and tiled windows, so they get no edges.
    if (gdk && (gdk_window_get_state(gdk) & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))) return GDK_WINDOW_EDGE_EAST;
    int width = gtk_widget_get_allocated_width(t->view), height = gtk_widget_get_allocated_height(t->view);
    // In a view of 800 by 600, the point (796, 3) is right (796 >= 795) and top (3 < 5), which
    // makes it the north-east corner.
    bool left = x < kEdge, right = x >= width - kEdge, top = y < kEdge, bottom = y >= height - kEdge;
    if (!(left || right || top || bottom)) return GDK_WINDOW_EDGE_EAST;
    *hit = true;
    // Corners come before the sides, since a corner point also satisfies both single-side tests.
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    return GDK_WINDOW_EDGE_EAST;
}

const char* cursor_name(GdkWindowEdge e) {
    switch (e) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        // Covers the east edge, the one value without a case of its own.
        default: return "e-resize";
    }
}

gboolean on_press(GtkWidget*, GdkEventButton* ev, gpointer data) {
    auto* t = static_cast<Track*>(data);
    // GTK also sends separate double and triple click events; they are left to the page and do not
    // change the stored press.
    if (ev->type != GDK_BUTTON_PRESS) return FALSE;
    t->press_button = ev->button;
    t->press_x = ev->x_root;
    t->press_y = ev->y_root;
    // Stored before the edge test, so that a press which goes on to the page is known when the
    // page asks for a drag through begin_move.
    t->press_time = ev->time;
    if (ev->button != GDK_BUTTON_PRIMARY) return FALSE;
    bool hit = false;
    GdkWindowEdge edge = edge_at(t, ev->x, ev->y, &hit);
    if (!hit) return FALSE;
    // The edge was found in view coordinates, but the window manager needs the root coordinates
    // and time of the press.
    gtk_window_begin_resize_drag(t->window, edge, static_cast<gint>(ev->button), static_cast<gint>(ev->x_root),
                                 static_cast<gint>(ev->y_root), ev->time);
    // TRUE ends the handling here, so the page does not see a press that starts a resize.
    return TRUE;
}

gboolean on_motion(GtkWidget* view, GdkEventMotion* ev, gpointer data) {
    auto* t = static_cast<Track*>(data);
    bool hit = false;
    GdkWindowEdge edge = edge_at(t, ev->x, ev->y, &hit);
    GdkWindow* gdk = gtk_widget_get_window(view);
    if (hit && gdk) {
        GdkCursor* c = gdk_cursor_new_from_name(gdk_window_get_display(gdk), cursor_name(edge));
        gdk_window_set_cursor(gdk, c);
        // The GdkWindow holds its own reference to the cursor, so ours is released; an unknown
        // cursor name gives null.
        if (c) g_object_unref(c);
        t->edge_cursor = true;
        return TRUE;  // the page does not see the pointer on the edge, so it keeps our cursor
    }
    if (t->edge_cursor && gdk) {
        // A null cursor makes the window use its parent's again.
        gdk_window_set_cursor(gdk, nullptr);
        t->edge_cursor = false;
    }
    return FALSE;
}

void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
    auto* t = static_cast<Track*>(data);
    int w = 0, h = 0;
    gtk_window_get_size(t->window, &w, &h);
    // GTK also allocates when the layout changes but the window size does not; those calls end
    // here.
    if (w == t->last_w && h == t->last_h) return;
    t->last_w = w;
    t->last_h = h;
    int s = scale_of(t->window);
    // Pages get device pixels: 800 by 600 at scale 2 is sent as 1600 by 1200.
    notify_window(*t->app, t->label, kResized, {{"width", w * s}, {"height", h * s}});
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer data) {
    auto* t = static_cast<Track*>(data);
    // Configure events also arrive for pure resizes, so only a changed position counts as a move.
    if (ev->x != t->last_x || ev->y != t->last_y) {
        bool first = t->last_x == G_MININT;
        t->last_x = ev->x;
        t->last_y = ev->y;
        int s = scale_of(t->window);
        if (!first) notify_window(*t->app, t->label, kMoved, {{"x", ev->x * s}, {"y", ev->y * s}});
    }
    // FALSE lets GTK's own handler run, which it needs to keep track of the window's geometry.
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* t = static_cast<Track*>(data);
    notify_window(*t->app, t->label, kFocus, nullptr);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* t = static_cast<Track*>(data);
    notify_window(*t->app, t->label, kBlur, nullptr);
    return FALSE;
}

// For this signal TRUE keeps the window and FALSE lets GTK destroy it. A window that is not
// closable stays open and its page is not told.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* t = static_cast<Track*>(data);
    App& app = *t->app;
    auto& st = windows_state(app);
    {
        // Held only for the lookup: the notification below may run page callbacks at once on this
        // thread.
        std::lock_guard lock(st.mutex);
        auto it = st.flags.find(t->label);
        if (it != st.flags.end() && !it->second.closable) return TRUE;
    }
    notify_window(app, t->label, kCloseRequested, nullptr);
    // With a preventable listener the window stays, and the page must call destroy itself, as
    // onCloseRequested in the page script does.
    return st.bus.has_preventable(kCloseRequested, t->label) ? TRUE : FALSE;
}

// A new document in the window: the listeners of the previous one are gone with it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* t = static_cast<Track*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) windows_state(*t->app).bus.drop_owner(t->label);
}

gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // TRUE tells WebKit that the menu has been dealt with, so none is shown.
    return TRUE;
}

void apply_functions(GtkWindow* w, const WindowFlags& f) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // There is no GdkWindow before realize, and with all three allowed there is nothing to take
    // away. With only maximizable false, the mask becomes ALL | MAXIMIZE: everything except
    // maximize.
    if (!gdk || (f.maximizable && f.minimizable && f.closable)) return;
    int fn = GDK_FUNC_ALL;
    // GDK_FUNC_ALL inverts the meaning of the other bits: they name what is taken away.
    if (!f.maximizable) fn |= GDK_FUNC_MAXIMIZE;
    if (!f.minimizable) fn |= GDK_FUNC_MINIMIZE;
    if (!f.closable) fn |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(fn));
}

// Realizing creates a new GdkWindow, so the functions have to be set each time. The flags are
// copied under the lock and applied after it; a label without an entry uses the WindowFlags
// defaults.
void on_realize(GtkWidget* widget, gpointer data) {
    auto* t = static_cast<Track*>(data);
    auto& st = windows_state(*t->app);
    WindowFlags f;
    {
        std::lock_guard lock(st.mutex);
        if (auto it = st.flags.find(t->label); it != st.flags.end()) f = it->second;
    }
    apply_functions(GTK_WINDOW(widget), f);
}

}  // namespace

WindowsState& windows_state(App& app) {
    // Called before every get, so no caller has to set up the state first; the dereference below
    // relies on it.
    app.state().manage<WindowsState>();
    return *app.state().get<WindowsState>();
}

// Returns true only when it asked for the window to be raised. Hidden, minimized, unrealized or
// already active windows are left as they are and give false.
bool focus_window(Window& window) {
    if (window.destroyed()) return false;
    auto* w = static_cast<GtkWindow*>(window.native_window());
    if (!w) return false;
    GtkWidget* widget = GTK_WIDGET(w);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gtk_widget_get_visible(widget) || !gdk) return false;
    if (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) return false;
    if (gtk_window_is_active(w)) return false;
    // The window manager's idea of the foreground window (_NET_ACTIVE_WINDOW).
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkWindow* active = gdk_screen_get_active_window(gtk_widget_get_screen(widget));
    G_GNUC_END_IGNORE_DEPRECATIONS
    bool in_front = active == gdk;
    // The call returns a reference that we own, so it is released, but only after the comparison.
    if (active) g_object_unref(active);
    if (in_front) return false;
    // Window managers may ignore a focus request with an old or missing time, so on X11 the server
    // is asked for the current one.
    guint32 time = GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(w, time);
    return true;
}

void deliver(App& app, const std::vector<Delivery>& to, const std::string& event, const nlohmann::json& payload,
             const std::optional<std::string>& source) {
    if (to.empty()) return;
    // Captures copies, because the lambda may run after the caller has returned; only the App is
    // held by reference.
    run_on_main(app, [&app, to, event, payload, source] {
        for (const auto& d : to) {
            // Windows are looked up at delivery, since one may have closed between the query and
            // this point; its entry is then skipped.
            auto w = app.window(d.owner);
            if (!w || w->destroyed()) continue;
            // Each listener gets its own message, carrying its own id.
            w->call_page_callback(d.handler, event_message(event, d.event_id, payload, source));
        }
    });
}

void notify_window(App& app, const std::string& label, const std::string& event, const nlohmann::json& payload) {
    // No source is given, so pages see null there for notifications from the shell.
    deliver(app, windows_state(app).bus.to_window(event, label), event, payload, std::nullopt);
}

void destroy_window(Window& window) {
    if (window.destroyed()) return;
    auto* w = static_cast<GtkWindow*>(window.native_window());
    if (!w) return;
    // Later, from the loop: the caller may be running inside this window's own web view.
    g_object_ref(w);
    // The reference taken above keeps the object valid until the idle source is removed, when
    // g_object_unref gives it back.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* win = static_cast<GtkWidget*>(data);
            // Another route may have started to destroy the window before the idle call runs.
            if (!gtk_widget_in_destruction(win)) gtk_widget_destroy(win);
            return G_SOURCE_REMOVE;
        },
        w, g_object_unref);
}

// Makes the same choice as on_delete, but does not look at the closable flag. Without a
// preventable listener the window is destroyed from the loop, after the notification has been
// handed to deliver.
void request_close(App& app, const std::shared_ptr<Window>& window) {
    notify_window(app, window->label(), kCloseRequested, nullptr);
    if (!windows_state(app).bus.has_preventable(kCloseRequested, window->label())) destroy_window(*window);
}

void attach_window(App& app, const std::shared_ptr<Window>& window) {
    auto* w = static_cast<GtkWindow*>(window->native_window());
    if (!w) return;
    auto& st = windows_state(app);
    {
        std::lock_guard lock(st.mutex);
        // Flags already stored for this label are kept; otherwise they come from the configured
        // window with that label, or from the defaults if there is none.
        if (!st.flags.count(window->label())) {
            WindowFlags f;
            for (const auto& c : app.context().windows)
                if (c.label == window->label()) f = {c.maximizable, c.minimizable, c.closable};
            st.flags[window->label()] = f;
        }
    }
    auto* t = new Track;
    t->app = &app;
    t->label = window->label();
    t->window = w;
    t->view = static_cast<GtkWidget*>(window->native_web_view());
    // The window owns the Track from here on and deletes it together with its data, so the
    // handlers must not free it.
    g_object_set_data_full(G_OBJECT(w), "tabulexa-track", t, [](gpointer p) { delete static_cast<Track*>(p); });

    // Connected after GTK's own handler, so that gtk_window_get_size reads the window once the
    // allocation has been applied.
    g_signal_connect_after(w, "size-allocate", G_CALLBACK(on_size_allocate), t);
    g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), t);
    g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), t);
    g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), t);
    g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), t);
    g_signal_connect(w, "realize", G_CALLBACK(on_realize), t);
    // An already realized window will not send the signal again now, so the handler is called by
    // hand.
    if (gtk_widget_get_realized(GTK_WIDGET(w))) on_realize(GTK_WIDGET(w), t);
    if (t->view) {
        // Asks GDK for the event types that on_press and on_motion depend on.
        gtk_widget_add_events(t->view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
        g_signal_connect(t->view, "button-press-event", G_CALLBACK(on_press), t);
        g_signal_connect(t->view, "motion-notify-event", G_CALLBACK(on_motion), t);
        g_signal_connect(t->view, "context-menu", G_CALLBACK(no_context_menu), nullptr);
        g_signal_connect(t->view, "load-changed", G_CALLBACK(on_load_changed), t);
    }
}

void window_gone(App& app, const std::string& label) {
    auto& st = windows_state(app);
    // Dropped first, so the notification goes only to listeners in other windows that target this
    // label, not to the page that is gone.
    st.bus.drop_owner(label);
    notify_window(app, label, kDestroyed, nullptr);
    {
        std::lock_guard lock(st.mutex);
        // Lets a later window with the same label start from fresh flags.
        st.flags.erase(label);
    }
}

// Used by start_dragging: the press that the page reacts to is the last one on the web view.
bool begin_move(Window& window) {
    auto* w = static_cast<GtkWindow*>(window.native_window());
    if (!w || window.destroyed()) return false;
    Track* t = track_of(w);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    if (!gdk) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkModifierType mods{};
    if (pointer) {
        gdouble x = 0, y = 0;
        // Reads the position against the root window, because the move request needs root
        // coordinates, and fetches the current button state in the same call.
        gdk_window_get_device_position_double(gdk_screen_get_root_window(gdk_window_get_screen(gdk)), pointer, &x, &y,
                                              &mods);
        if (!(mods & GDK_BUTTON1_MASK)) return false;  // the button is up again: nothing to drag
        // Prefers the time of the press, since this usually runs from a page command, when GTK may
        // have no current event to take a time from.
        guint32 time = t && t->press_time ? t->press_time : gtk_get_current_event_time();
        gtk_window_begin_move_drag(w, GDK_BUTTON_PRIMARY, static_cast<gint>(x), static_cast<gint>(y), time);
        return true;
    }
    return false;
}

}  // namespace shell::windows

// The signals of a window and its web view: what they report becomes the window's events, and an
// undecorated window gets resize edges on the web view; the web view shows no context menu.
#include <algorithm>

#include "gtk_app.hpp"

namespace shell::core {

namespace {
// connect_signals hooks the handlers below to the window and its web view, with the WindowImpl as
// their data. Size, move, focus and close signals become calls of the WindowEvents callbacks that
// are set, sizes and positions multiplied by the scale factor. Motion and press on the web view
// both ask edge_at, so the cursor shown and the resize started agree. Input carries state between
// signals: the last size and position filter out repeats, and the last press time serves
// start_dragging later.
constexpr int kEdge = 5;  // width of the resize edges of undecorated windows, in CSS pixels
}  // namespace

// Static functions, because GTK calls them as plain C callbacks; WindowImpl names this struct a
// friend so that they can reach its private state.
struct WindowSignals {
    static int scale_of(const WindowImpl* w) { return w->scale_factor(); }

    // The resize edge under (x, y) of the web view; none where the window cannot be resized there.
    static std::optional<GdkWindowEdge> edge_at(const WindowImpl* t, double x, double y) {
        GtkWindow* w = t->gtk_window();
        if (!w || !t->view_) return std::nullopt;
        if (gtk_window_get_decorated(w) || !gtk_window_get_resizable(w) || gtk_window_is_maximized(w)) return std::nullopt;
        if (t->has_state(GdkWindowState(GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))) return std::nullopt;
        GtkWidget* view = GTK_WIDGET(t->view_);
        int width = gtk_widget_get_allocated_width(view), height = gtk_widget_get_allocated_height(view);
        // In a view 800 wide, x below 5 is left and x from 795 on is right. Event coordinates and
        // the allocation are both unscaled, so no scale factor enters here.
        bool left = x < kEdge, right = x >= width - kEdge, top = y < kEdge, bottom = y >= height - kEdge;
        // Corners go before sides, since a corner point lies on two of them: (2, 3) is both top
        // and left, and testing top first would allow resizing in height only.
        if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
        if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
        if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
        if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
        if (top) return GDK_WINDOW_EDGE_NORTH;
        if (bottom) return GDK_WINDOW_EDGE_SOUTH;
        if (left) return GDK_WINDOW_EDGE_WEST;
        if (right) return GDK_WINDOW_EDGE_EAST;
        return std::nullopt;
    }

    static const char* cursor_name(GdkWindowEdge e) {
        switch (e) {
            case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
            case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
            case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
            case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
            case GDK_WINDOW_EDGE_NORTH: return "n-resize";
            case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
            case GDK_WINDOW_EDGE_WEST: return "w-resize";
            // East is the one edge left over, and the default also gives every path a return
            // value.
            default: return "e-resize";
        }
    }

    static gboolean on_press(GtkWidget*, GdkEventButton* ev, gpointer data) {
        auto* t = static_cast<WindowImpl*>(data);
        // GDK sends extra double and triple click events besides the plain presses; those pass
        // through untouched.
        if (ev->type != GDK_BUTTON_PRESS) return FALSE;
        // Kept before the button and edge checks, so a press of whichever button, on an edge or
        // not, updates the time start_dragging uses.
        t->input_.press_time = ev->time;
        if (ev->button != GDK_BUTTON_PRIMARY) return FALSE;
        auto edge = edge_at(t, ev->x, ev->y);
        if (!edge) return FALSE;
        // The drag takes root coordinates, not those of the view. Returning TRUE afterwards keeps
        // the press from the page, which would otherwise react to a click on the edge.
        gtk_window_begin_resize_drag(t->gtk_window(), *edge, static_cast<gint>(ev->button), static_cast<gint>(ev->x_root),
                                     static_cast<gint>(ev->y_root), ev->time);
        return TRUE;
    }

    static gboolean on_motion(GtkWidget* view, GdkEventMotion* ev, gpointer data) {
        auto* t = static_cast<WindowImpl*>(data);
        auto edge = edge_at(t, ev->x, ev->y);
        GdkWindow* gdk = gtk_widget_get_window(view);
        if (edge && gdk) {
            // The cursor is null when the theme lacks that name; the window then falls back to its
            // inherited cursor. GDK keeps its own reference, so ours is dropped at once.
            GdkCursor* c = gdk_cursor_new_from_name(gdk_window_get_display(gdk), cursor_name(*edge));
            gdk_window_set_cursor(gdk, c);
            if (c) g_object_unref(c);
            t->input_.edge_cursor = true;
            return TRUE;  // the page does not see the pointer on the edge, so it keeps our cursor
        }
        // Resets once, on the first motion off the edge. Doing it on each motion would keep wiping
        // out the cursor the page sets.
        if (t->input_.edge_cursor && gdk) {
            gdk_window_set_cursor(gdk, nullptr);
            t->input_.edge_cursor = false;
        }
        return FALSE;
    }

    static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
        auto* t = static_cast<WindowImpl*>(data);
        GtkWindow* window = t->gtk_window();
        if (!window) return;
        int w = 0, h = 0;
        gtk_window_get_size(window, &w, &h);
        // Allocation also runs when the size has not changed, so repeats end here. The stored size
        // starts at -1, which lets the first real size through as an event.
        if (w == t->input_.last_width && h == t->input_.last_height) return;
        t->input_.last_width = w;
        t->input_.last_height = h;
        int s = scale_of(t);
        // A window of 800x600 at scale 2 is reported as 1600x1200.
        if (t->events_.resized) t->events_.resized({w * s, h * s});
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer data) {
        auto* t = static_cast<WindowImpl*>(data);
        if (ev->x != t->input_.last_x || ev->y != t->input_.last_y) {
            // G_MININT marks that no position has been seen yet: the first one is only recorded,
            // since it is where the window appeared and not a move.
            bool first = t->input_.last_x == G_MININT;
            t->input_.last_x = ev->x;
            t->input_.last_y = ev->y;
            int s = scale_of(t);
            if (!first && t->events_.moved) t->events_.moved({ev->x * s, ev->y * s});
        }
        // FALSE lets GTK's own configure handling run, which the window needs to follow its new
        // size.
        return FALSE;
    }

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
        auto* t = static_cast<WindowImpl*>(data);
        if (t->events_.focus_changed) t->events_.focus_changed(true);
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
        auto* t = static_cast<WindowImpl*>(data);
        if (t->events_.focus_changed) t->events_.focus_changed(false);
        return FALSE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* t = static_cast<WindowImpl*>(data);
        // TRUE stops GTK from destroying the window. A window that may not be closed refuses here
        // without asking close_requested.
        if (!t->closable_) return TRUE;
        // A true answer from close_requested keeps the window open. With a false answer, or no
        // callback, GTK goes on to destroy it, which leads to on_destroy.
        return t->events_.close_requested && t->events_.close_requested() ? TRUE : FALSE;
    }

    static gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
        return TRUE;
    }

    // The window manager's buttons and menu offer only what the window allows.
    static void on_realize(GtkWidget* widget, gpointer data) {
        auto* t = static_cast<WindowImpl*>(data);
        GdkWindow* gdk = gtk_widget_get_window(widget);
        // The functions are set on the GdkWindow, which exists only once the widget is realized.
        // When everything is allowed, the defaults are left alone.
        if (!gdk || (t->maximizable_ && t->minimizable_ && t->closable_)) return;
        int fn = GDK_FUNC_ALL;
        // GDK_FUNC_ALL inverts the meaning of the other bits: they name what is taken away.
        if (!t->maximizable_) fn |= GDK_FUNC_MAXIMIZE;
        if (!t->minimizable_) fn |= GDK_FUNC_MINIMIZE;
        if (!t->closable_) fn |= GDK_FUNC_CLOSE;
        // With only maximizable_ false, the value is GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE: everything
        // except maximizing.
        gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(fn));
    }
};

// Needs window_ and view_ to exist already.
void WindowImpl::connect_signals() {
    using S = WindowSignals;
    // Connected after GTK's own handler, so the new allocation is in place when the size is read.
    g_signal_connect_after(window_, "size-allocate", G_CALLBACK(S::on_size_allocate), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(S::on_configure), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(S::on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(S::on_focus_out), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(S::on_delete), this);
    g_signal_connect(window_, "realize", G_CALLBACK(S::on_realize), this);
    // A window realized earlier will not emit the signal again for this connection, so its handler
    // is run by hand.
    if (gtk_widget_get_realized(window_)) S::on_realize(window_, this);
    GtkWidget* view = GTK_WIDGET(view_);
    // GDK delivers only the events a widget has asked for; the edges depend on motion and presses.
    gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(S::on_press), this);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(S::on_motion), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(S::no_context_menu), nullptr);
}

// The press that the page reacts to is the last one on the web view.
bool WindowImpl::start_dragging() {
    GtkWindow* w = gtk_window();
    GdkWindow* gdk = gdk_window();
    if (destroyed_ || !w || !gdk) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    GdkModifierType mods{};
    gdouble x = 0, y = 0;
    // Read relative to the root window, because the move drag expects root coordinates; the same
    // call gives the buttons held down right now.
    gdk_window_get_device_position_double(gdk_screen_get_root_window(gdk_window_get_screen(gdk)), pointer, &x, &y, &mods);
    if (!(mods & GDK_BUTTON1_MASK)) return false;  // the button is up again: nothing to drag
    // Zero means no press was recorded; the time of the event being handled stands in, itself
    // GDK_CURRENT_TIME when there is none.
    guint32 time = input_.press_time ? input_.press_time : gtk_get_current_event_time();
    gtk_window_begin_move_drag(w, GDK_BUTTON_PRIMARY, static_cast<gint>(x), static_cast<gint>(y), time);
    return true;
}

}  // namespace shell::core

// The web view of a window: shown or hidden, its size and its place on the screen.
#include <algorithm>

#include "gtk_app.hpp"

namespace shell::core {

GtkWidget* GtkWebView::widget() const {
    if (auto* view = window_.webkit_view()) return GTK_WIDGET(view);
    return window_.gtk_window() ? GTK_WIDGET(window_.gtk_window()) : nullptr;
}

void GtkWebView::set_visible(bool visible) {
    GtkWidget* v = widget();
    if (!v) return;
    if (visible) gtk_widget_show(v);
    else gtk_widget_hide(v);
}

Size GtkWebView::size() const {
    GtkWidget* v = widget();
    if (!v) return {};
    int s = std::max(1, gtk_widget_get_scale_factor(v));
    return {gtk_widget_get_allocated_width(v) * s, gtk_widget_get_allocated_height(v) * s};
}

Position GtkWebView::position() const {
    GtkWidget* v = widget();
    if (!v) return {};
    int s = std::max(1, gtk_widget_get_scale_factor(v)), x = 0, y = 0;
    if (GdkWindow* g = gtk_widget_get_window(v)) gdk_window_get_origin(g, &x, &y);
    return {x * s, y * s};
}

}  // namespace shell::core

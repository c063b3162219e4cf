// Monitors, the pointer and the desktop theme as GDK and GTK's settings know them.
#include <algorithm>

#include "gtk_app.hpp"

namespace shell::core {

// Asks GDK and GTK's settings anew on each call, so nothing here is cached or needs refreshing.
// The monitor lookups all end in monitor_info, which turns a null monitor into none and multiplies
// GDK's geometry by the monitor's scale factor. Without a default display the list is empty, the
// single lookups give none and the cursor is at (0, 0).
std::optional<Monitor> monitor_info(GdkMonitor* m) {
    if (!m) return std::nullopt;
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    int s = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    Monitor out;
    if (model) out.name = model;
    // At scale 2, a monitor GDK places at (1920, 0) with 1280x720 comes out at (3840, 0) with
    // 2560x1440.
    out.position = {r.x * s, r.y * s};
    out.size = {r.width * s, r.height * s};
    out.scale_factor = s;
    return out;
}

std::vector<Monitor> AppImpl::monitors() const {
    std::vector<Monitor> out;
    if (GdkDisplay* d = gdk_display_get_default())
        for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
            if (auto m = monitor_info(gdk_display_get_monitor(d, i))) out.push_back(*m);
    return out;
}

std::optional<Monitor> AppImpl::primary_monitor() const {
    GdkDisplay* d = gdk_display_get_default();
    return d ? monitor_info(gdk_display_get_primary_monitor(d)) : std::nullopt;
}

std::optional<Monitor> AppImpl::monitor_at(Position point) const {
    GdkDisplay* d = gdk_display_get_default();
    return d ? monitor_info(gdk_display_get_monitor_at_point(d, point.x, point.y)) : std::nullopt;
}

Position AppImpl::cursor_position() const {
    GdkDisplay* d = gdk_display_get_default();
    GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
    GdkDevice* p = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (p) gdk_device_get_position(p, nullptr, &x, &y);
    return {x, y};
}

bool AppImpl::dark_theme() const {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    // The search is case-sensitive, hence two spellings: "Adwaita-dark" matches, "DARK" does not.
    // The name is our own copy, freed below, and may be null.
    bool dark = prefer_dark || (name && g_strrstr(name, "dark")) || (name && g_strrstr(name, "Dark"));
    g_free(name);
    return dark;
}

void AppImpl::set_dark_theme(bool dark) {
    // Sets only the preference; a theme with "dark" in its name still makes dark_theme() true.
    if (GtkSettings* s = gtk_settings_get_default())
        g_object_set(s, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

}  // namespace shell::core

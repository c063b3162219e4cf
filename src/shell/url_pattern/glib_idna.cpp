/*
 * Checks that the bytes are UTF-8, converts them through GLib and copies the result before freeing
 * GLib's buffer; either failure gives nullopt.
 */
#include <glib.h>

#include "idna.hpp"

namespace shell::urlenc {

std::optional<std::string> domain_to_ascii(const std::string& domain) {
    if (!g_utf8_validate(domain.data(), static_cast<gssize>(domain.size()), nullptr)) return std::nullopt;
    gchar* converted = g_hostname_to_ascii(domain.c_str());
    if (!converted) return std::nullopt;
    std::string out = converted;
    g_free(converted);
    return out;
}

}  // namespace shell::urlenc

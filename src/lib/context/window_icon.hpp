// The program icon's 32 x 32 image as RGBA bytes (straight alpha), generated from its drawing
// at build time (library tabulexa_assets).
#pragma once

#include <cstdint>

extern const std::uint8_t tabulexa_window_icon_rgba[4096];

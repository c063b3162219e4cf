// The part of shell::App that a test without a screen does not use: no monitors, the pointer at
// the origin, a light theme.
#pragma once

#include "shell/app.hpp"

namespace testing_support {

class ScreenlessApp : public shell::App {
public:
    std::vector<shell::Monitor> monitors() const override { return {}; }
    std::optional<shell::Monitor> primary_monitor() const override { return std::nullopt; }
    std::optional<shell::Monitor> monitor_at(shell::Position) const override { return std::nullopt; }
    shell::Position cursor_position() const override { return {}; }
    bool dark_theme() const override { return false; }
    void set_dark_theme(bool) override {}
};

}  // namespace testing_support

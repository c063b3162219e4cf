// Watches the X screen for the moment a started program's page is drawn: every change the X
// server reports (Damage) is grabbed, and a frame counts as the drawn page once the screen stays
// close to it (a blinking caret or a small animation aside) for a settling time.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

class ScreenWatch {
public:
    ScreenWatch();  // throws std::runtime_error with the reason when the screen cannot be watched
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // The connection's descriptor, for poll().
    int fd() const;
    // Starts a new observation: the current screen is the first frame.
    void reset();
    // Handles what the server sent; grabs the screen when it changed.
    void pump();
    // When the current frame first appeared, and whether it shows a page (more than a few colours).
    Clock::time_point frame_since() const { return since_; }
    bool frame_is_page() const { return colours_ > 24; }
    // The current frame at half size, as a PNG picture.
    void save(const std::string& path) const;

private:
    void grab(Clock::time_point at);

    Display* display_ = nullptr;
    Window root_ = 0;
    int width_ = 0, height_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    Damage damage_ = 0;
    int damage_event_ = 0;
    std::vector<std::uint32_t> frame_;  // every second pixel of every second row
    Clock::time_point since_{};
    int colours_ = 0;
};

}  // namespace bench

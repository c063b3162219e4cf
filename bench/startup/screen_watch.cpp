/*
 * Keeps a half-size copy of the X screen and the time it last changed noticeably. Damage events
 * tell pump() that something was drawn; grab() then copies the screen through shared memory and
 * compares it with the stored frame. A grab that differs enough replaces the frame, its time and
 * its colour count together, while a smaller change leaves all three alone. reset() empties the
 * frame, so the next grab is accepted whatever it shows.
 */
#include "screen_watch.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <stdexcept>
#include <unordered_set>

namespace bench {

namespace {

// A frame further than this share of its pixels from the current one is a new frame (the sign-in
// page's animation changes about 1 %, a page replacing the empty window 60 % or more).
constexpr double kNewFrameShare = 0.05;

}  // namespace

ScreenWatch::ScreenWatch() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw std::runtime_error("cannot open the X display");
    int error_base = 0;
    if (!XDamageQueryExtension(display_, &damage_event_, &error_base))
        throw std::runtime_error("the X server has no Damage extension");
    if (!XShmQueryExtension(display_)) throw std::runtime_error("the X server has no MIT-SHM extension");
    const int screen = DefaultScreen(display_);
    root_ = RootWindow(display_, screen);
    width_ = DisplayWidth(display_, screen);
    height_ = DisplayHeight(display_, screen);
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), static_cast<unsigned>(DefaultDepth(display_, screen)),
                             ZPixmap, nullptr, &shm_, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    // grab() reads each pixel as one 32-bit word, so another pixel size cannot be used.
    if (!image_ || image_->bits_per_pixel != 32) throw std::runtime_error("the screen is not 32 bits per pixel");
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height_),
                        IPC_CREAT | 0600);
    if (shm_.shmid < 0) throw std::runtime_error("shmget failed");
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    const bool attached = XShmAttach(display_, &shm_);
    // Waits until the server has handled the attach; removing the segment's id before that could
    // make the attach fail.
    XSync(display_, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
    if (!attached) throw std::runtime_error("XShmAttach failed");
    // This level reports once when the damage region turns from empty to non-empty, then stays
    // silent until XDamageSubtract empties the region.
    damage_ = XDamageCreate(display_, root_, XDamageReportNonEmpty);
    XFlush(display_);
}

ScreenWatch::~ScreenWatch() {
    if (damage_) XDamageDestroy(display_, damage_);
    if (shm_.shmaddr) {
        XShmDetach(display_, &shm_);
        XSync(display_, False);
        shmdt(shm_.shmaddr);
    }
    if (image_) {
        // The pixels lie in the segment detached above, so the image must not free them.
        image_->data = nullptr;
        XDestroyImage(image_);
    }
    if (display_) XCloseDisplay(display_);
}

int ScreenWatch::fd() const { return ConnectionNumber(display_); }

void ScreenWatch::reset() {
    frame_.clear();
    XDamageSubtract(display_, damage_, None, None);
    grab(Clock::now());
}

void ScreenWatch::pump() {
    bool changed = false;
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == damage_event_ + XDamageNotify) changed = true;
    }
    if (!changed) return;
    // Taken before the grab, so that since_ does not include the time spent copying the screen.
    const auto at = Clock::now();
    XDamageSubtract(display_, damage_, None, None);  // later drawing reports again
    grab(at);
}

void ScreenWatch::grab(Clock::time_point at) {
    XShmGetImage(display_, root_, image_, 0, 0, AllPlanes);
    std::vector<std::uint32_t> sample;
    sample.reserve(static_cast<std::size_t>(width_ / 2) * static_cast<std::size_t>(height_ / 2));
    for (int y = 0; y < height_; y += 2) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image_->data + static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line);
        for (int x = 0; x < width_; x += 2) sample.push_back(row[x] & 0xFFFFFFu);
    }
    std::size_t differing = 0;
    if (frame_.size() == sample.size())
        for (std::size_t i = 0; i < sample.size(); ++i) differing += sample[i] != frame_[i];
    const double share = frame_.empty() ? 1.0 : static_cast<double>(differing) / static_cast<double>(sample.size());
    // The comparison is with the last accepted frame, not the last grab, so slow changes add up
    // until they pass the limit. On a 1920x1080 screen there are 960 x 540 = 518400 samples, and
    // more than 25920 of them must differ.
    if (share <= kNewFrameShare) return;
    frame_ = std::move(sample);
    since_ = at;
    std::unordered_set<std::uint32_t> seen;
    // Every seventh sample is enough for a rough count, which stops at 101 colours;
    // frame_is_page() needs just 25.
    for (std::size_t i = 0; i < frame_.size() && seen.size() <= 100; i += 7) seen.insert(frame_[i]);
    colours_ = static_cast<int>(seen.size());
}

void ScreenWatch::save(const std::string& path) const {
    std::vector<guchar> rgb;
    rgb.reserve(frame_.size() * 3);
    for (std::uint32_t pixel : frame_)
        for (int shift : {16, 8, 0}) rgb.push_back(static_cast<guchar>(pixel >> shift));
    // Rounded up to match the loops in grab(): a width of 5 samples columns 0, 2 and 4, which
    // makes 3.
    const int width = (width_ + 1) / 2, height = (height_ + 1) / 2;
    GdkPixbuf* picture = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height, width * 3,
                                                  nullptr, nullptr);
    gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
}

}  // namespace bench

/*
 * Lists a process's top-level windows through x_top_level_windows, then either sends each willing
 * one a close request or copies the largest one's pixels into an RGB buffer. The two functions
 * that talk to the server open a display connection of their own for one call and hold an
 * XErrorsIgnored until they return. They sync before closing, so late errors still meet the
 * ignoring handler. Counting the pixels off a background works on the copied buffer alone and
 * needs no display.
 */
#include "x11_close.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <vector>

#include "support/x_windows.h"

namespace Mirn::TestUtil {
namespace {

bool lists_delete_protocol(Display* display, Window window, Atom deleteAtom) {
    Atom* protocols = nullptr;
    int count = 0;
    // This fails when the window has no WM_PROTOCOLS property or is already gone; either way it
    // counts as not listing the protocol, and there is no list to free.
    if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
    bool found = false;
    for (int i = 0; i < count; ++i) found = found || protocols[i] == deleteAtom;
    XFree(protocols);
    return found;
}

// The position of the lowest set bit of a colour mask (the channel's shift).
int mask_shift(unsigned long mask) {
    // For a mask of 0xFF00 the loop shifts eight times and returns 8. The test for zero keeps an
    // empty mask from looping forever; it gives 0.
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// A window that went away between the listing and the read (another test's station on the same
// display ended) raises an X error; the default handler would end the test process. Held while
// a function reads the windows; its display is synced before the handler goes back.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }
// Xlib keeps one error handler for the whole process, not one per display, so while this object
// lives errors on other connections are ignored too. Copying is deleted because a second
// destructor would set the handler again.
class XErrorsIgnored {
public:
    XErrorsIgnored() : previous_(XSetErrorHandler(ignore_x_error)) {}
    ~XErrorsIgnored() { XSetErrorHandler(previous_); }
    XErrorsIgnored(const XErrorsIgnored&) = delete;
    XErrorsIgnored& operator=(const XErrorsIgnored&) = delete;

private:
    XErrorHandler previous_;
};

}  // namespace

int request_close_of_process_windows(pid_t pid) {
    const std::vector<XTopLevelWindow> windows = x_top_level_windows();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    const XErrorsIgnored ignored;
    const Atom protocolsAtom = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    int sent = 0;
    for (const XTopLevelWindow& window : windows) {
        const Window w = window.id;
        if (window.pid != pid || !lists_delete_protocol(display, w, deleteAtom)) continue;
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = protocolsAtom;
        // Format 32 makes Xlib take the data as longs, which is why data.l is filled below.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteAtom);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window, so that process gets it without having selected anything.
        XSendEvent(display, w, False, NoEventMask, &event);
        ++sent;
    }
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

bool grab_process_window(pid_t pid, WindowPixels& out, const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr) return false;
    const XErrorsIgnored ignored;
    Window best = 0;
    int64_t bestArea = 0;
    for (const XTopLevelWindow& window : x_top_level_windows(displayName)) {
        // Widened before multiplying, so the product is taken in 64 bits. The strict comparison
        // below keeps the first of equally large windows and never picks one of area 0.
        const int64_t area = int64_t{window.width} * window.height;
        if (window.pid == pid && window.viewable && area > bestArea) {
            bestArea = area;
            best = window.id;
        }
    }
    bool read = false;
    XWindowAttributes attributes;
    // The size is asked again because the window may have been resized since the listing, and
    // XGetImage fails for a rectangle that reaches outside the window.
    if (best != 0 && XGetWindowAttributes(display, best, &attributes)) {
        XImage* image = XGetImage(display, best, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image != nullptr) {
            // `out` is written only from here on, so a failed read leaves the caller's old pixels
            // in place.
            out.width = attributes.width;
            out.height = attributes.height;
            out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
            const int rs = mask_shift(image->red_mask), gs = mask_shift(image->green_mask),
                      bs = mask_shift(image->blue_mask);
            for (int y = 0; y < out.height; ++y) {
                for (int x = 0; x < out.width; ++x) {
                    const unsigned long p = XGetPixel(image, x, y);
                    uint8_t* o = &out.rgb[(static_cast<size_t>(y) * out.width + x) * 3];
                    // Mask first, then shift down: with masks 0xFF0000, 0xFF00 and 0xFF, the pixel
                    // 0xFF8040 becomes 255, 128, 64.
                    o[0] = static_cast<uint8_t>((p & image->red_mask) >> rs);
                    o[1] = static_cast<uint8_t>((p & image->green_mask) >> gs);
                    o[2] = static_cast<uint8_t>((p & image->blue_mask) >> bs);
                }
            }
            XDestroyImage(image);
            read = true;
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return read;
}

int32_t pixels_off_background(const WindowPixels& image, float background) {
    // Rounded to the nearest level: 0.5 gives 128, so channels from 116 to 140 still count as
    // background.
    const int bg = static_cast<int>(background * 255.0f + 0.5f);
    int32_t count = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.at(x, y);
            if (std::abs(p[0] - bg) > 12 || std::abs(p[1] - bg) > 12 || std::abs(p[2] - bg) > 12) ++count;
        }
    }
    return count;
}

}  // namespace Mirn::TestUtil

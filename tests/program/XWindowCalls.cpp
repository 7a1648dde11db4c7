// What the tests ask of the X server directly, with Xlib: the window
// manager's close request, whether a window is on the screen, and the icon a
// window announces. Kept in a file of its own: the X headers define macros
// (Complex, Status, ...) that clash with the system's names.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <stdexcept>
#include <vector>

// Declared for the tests in DesktopUser.h, which is not included here.

namespace test {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr OpenDisplay()
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        throw std::runtime_error("no X display");
    }
    return display;
}

// A window that no longer exists is no error here: it is simply not shown.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

void RequestClose(unsigned long window)
{
    const DisplayPtr display = OpenDisplay();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    XFlush(display.get());
}

bool WindowViewable(unsigned long window)
{
    const DisplayPtr display = OpenDisplay();
    const auto previous = XSetErrorHandler(&IgnoreErrors);
    XWindowAttributes attributes{};
    const bool viewable =
        XGetWindowAttributes(display.get(), window, &attributes) != 0 && attributes.map_state == IsViewable;
    XSetErrorHandler(previous);
    return viewable;
}

std::vector<unsigned long> WindowIcon(unsigned long window)
{
    const DisplayPtr display = OpenDisplay();
    const auto previous = XSetErrorHandler(&IgnoreErrors);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display.get(), window, XInternAtom(display.get(), "_NET_WM_ICON", False), 0,
                                          1L << 20, False, XA_CARDINAL, &type, &format, &count, &remaining, &data);
    XSetErrorHandler(previous);
    std::vector<unsigned long> values;
    if (status == Success && data != nullptr && type == XA_CARDINAL && format == 32) {
        // Xlib hands 32-bit items over as longs, sign-extended.
        const auto* items = reinterpret_cast<const long*>(data);
        for (unsigned long k = 0; k < count; ++k) {
            values.push_back(static_cast<unsigned long>(items[k]) & 0xFFFFFFFFul);
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return values;
}

} // namespace test

/*
 * Drives an X display and watches it for the measurements: it sends key presses through XTest,
 * times when a process's window is mapped, finds windows by title and reads their pixels. open()
 * has to succeed first, since the other operations use its connection. watchNewWindows() must run
 * before the process is launched, or waitForMappedWindow() can miss the window's creation. Times
 * are monotonic nanoseconds. Failures come back as false, none or 0, in several cases with a
 * reason in error_.
 */
#include "bench/suite/X11Session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <ctime>
#include <map>
#include <poll.h>

namespace tavvik {
namespace {

// A window may be gone by the time we ask about it; that is no failure here.
int ignoreErrors(Display*, XErrorEvent*)
{
    // Returning is what matters: Xlib's default handler would end the program, while this way the
    // failed request just reports failure to its caller.
    return 0;
}

// Reads the process id that a client sets on its own window. A window without the property gives
// none, which equals no pid.
std::optional<int> windowPid(Display* display, ::Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<int> pid;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1) {
        // Xlib hands over 32-bit properties as an array of long, which is 8 bytes on 64-bit Linux,
        // hence the cast to unsigned long.
        pid = static_cast<int>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) {
        XFree(data);
    }
    return pid;
}

// A window that is gone or has no name gives an empty title, which matches only an empty prefix.
std::string windowTitle(Display* display, ::Window window)
{
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

} // namespace

X11Session::~X11Session()
{
    if (display_) {
        XCloseDisplay(display_);
    }
}

std::uint64_t X11Session::monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(now.tv_nsec);
}

bool X11Session::open()
{
    // The handler applies to the whole process and not to one connection.
    XSetErrorHandler(&ignoreErrors);
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        error_ = "cannot open the display";
        return false;
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // On this failure the connection stays open until the destructor closes it.
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        error_ = "the display has no XTest";
        return false;
    }
    return true;
}

std::optional<X11Session::Press> X11Session::pressKey(const std::string& keysym)
{
    const KeySym symbol = XStringToKeysym(keysym.c_str());
    // A known key name can still have no key on the current layout; that gives 0 as well, which is
    // not a valid key code.
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display_, symbol);
    if (code == 0) {
        error_ = "no key for " + keysym;
        return std::nullopt;
    }
    Press press;
    press.sentNanoseconds = monotonicNow();
    // CurrentTime is 0 and stands in the place of the delay, so the press is sent without waiting.
    // The server handles it somewhere between the two stamps.
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    // The round trip returns once the server has processed the press.
    XSync(display_, False);
    press.handledNanoseconds = monotonicNow();
    // Without the release the key would stay down and could start to repeat.
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
    return press;
}

void X11Session::watchNewWindows()
{
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    // Waits until the server has taken the mask, so a window created after this returns is
    // reported.
    XSync(display_, False);
}

std::optional<std::uint64_t> X11Session::waitForMappedWindow(int pid, const std::string& titlePrefix,
                                                             std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Windows seen mapped, and when; a title may come after the map.
    std::map<::Window, std::uint64_t> mapped;
    const auto matches = [&](::Window window) {
        // Both must fit, so another window of the same process or a like-named one of another
        // process is passed over.
        return windowPid(display_, window) == pid && windowTitle(display_, window).rfind(titlePrefix, 0) == 0;
    };
    while (std::chrono::steady_clock::now() < deadline) {
        // The socket is polled only when Xlib's queue is empty: events already read into the queue
        // would not wake poll().
        if (XPending(display_) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            // At least 1 ms, because a rest below that rounds to 0 and the loop would spin until
            // the deadline.
            poll(&connection, 1, static_cast<int>(std::max<long>(1, left.count())));
            continue;
        }
        XEvent event;
        XNextEvent(display_, &event);
        const auto now = monotonicNow();
        if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(display_)) {
            const ::Window window = event.xcreatewindow.window;
            // Our own mask on the window: after the window manager takes it
            // in, its map is reported to its new parent, not to the root.
            XSelectInput(display_, window, StructureNotifyMask | PropertyChangeMask);
            // The window may have been mapped before our mask reached the server, so its present
            // state is asked for as well.
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state != IsUnmapped) {
                mapped[window] = monotonicNow();
                if (matches(window)) {
                    return mapped[window];
                }
            }
        } else if (event.type == MapNotify) {
            const ::Window window = event.xmap.window;
            // One map can be reported twice, through the root's mask and the window's own.
            // try_emplace keeps the first time.
            mapped.try_emplace(window, now);
            if (matches(window)) {
                return mapped[window];
            }
        } else if (event.type == PropertyNotify) {
            // A late title or process id completes the match, but the time returned is that of the
            // map: mapped at 100 ms and titled at 130 ms gives 100 ms.
            const auto seen = mapped.find(event.xproperty.window);
            if (seen != mapped.end() && matches(seen->first)) {
                return seen->second;
            }
        }
    }
    error_ =
        "no window of process " + std::to_string(pid) + " titled '" + titlePrefix + "…' was mapped in time";
    return std::nullopt;
}

// Looks at the root's children and one level below, because a window manager may have put the
// window inside a frame. A frame with a matching title is returned before its content. 0 means
// none was found.
unsigned long X11Session::findWindow(const std::string& titlePrefix)
{
    const auto viewableMatch = [&](::Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable &&
               windowTitle(display_, window).rfind(titlePrefix, 0) == 0;
    };
    const auto children = [&](::Window window) {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* list = nullptr;
        unsigned int count = 0;
        std::vector<::Window> result;
        if (XQueryTree(display_, window, &root, &parent, &list, &count) && list) {
            result.assign(list, list + count);
            XFree(list);
        }
        return result;
    };
    for (const ::Window top : children(DefaultRootWindow(display_))) {
        if (viewableMatch(top)) {
            return top;
        }
        for (const ::Window inner : children(top)) {
            if (viewableMatch(inner)) {
                return inner;
            }
        }
    }
    error_ = "no viewable window titled '" + titlePrefix + "…'";
    return 0;
}

std::optional<std::pair<int, int>> X11Session::windowSize(unsigned long window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) {
        return std::nullopt;
    }
    return std::pair{attributes.width, attributes.height};
}

// The pixels come row by row, so the one at (column, row) is at row * width + column. A rectangle
// that reaches outside the window makes the request fail and gives none.
std::optional<std::vector<std::uint32_t>> X11Session::grab(unsigned long window, int x, int y, int width,
                                                           int height)
{
    XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Keeps the low 24 bits, so that whatever the server puts in the top byte does not
            // affect comparisons.
            pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xFFFFFF));
        }
    }
    XDestroyImage(image);
    return pixels;
}

} // namespace tavvik

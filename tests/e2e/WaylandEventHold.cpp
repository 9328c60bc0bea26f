// Preloaded into the program by the display-loss tests: every call into
// libwayland's reading and dispatching from a thread other than the main one
// (Qt's Wayland event threads) waits for good, so that the main thread is
// the first to meet a broken connection, as it may be on a busy machine.
// The main thread's calls go through to libwayland unchanged.

#include <dlfcn.h>
#include <unistd.h>

struct wl_display;
struct wl_event_queue;

namespace {

void holdOffMainThread()
{
    if (::gettid() == ::getpid()) {
        return;
    }
    for (;;) {
        ::pause();
    }
}

// libwayland is the plugin's, loaded without its symbols in the global
// scope, so RTLD_NEXT does not find them.
template <typename Function>
Function* real(const char* name)
{
    static void* library = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    return library ? reinterpret_cast<Function*>(::dlsym(library, name)) : nullptr;
}

} // namespace

extern "C" {

int wl_display_prepare_read(wl_display* display)
{
    holdOffMainThread();
    static auto* call = real<int(wl_display*)>("wl_display_prepare_read");
    return call(display);
}

int wl_display_prepare_read_queue(wl_display* display, wl_event_queue* queue)
{
    holdOffMainThread();
    static auto* call = real<int(wl_display*, wl_event_queue*)>("wl_display_prepare_read_queue");
    return call(display, queue);
}

int wl_display_read_events(wl_display* display)
{
    holdOffMainThread();
    static auto* call = real<int(wl_display*)>("wl_display_read_events");
    return call(display);
}

int wl_display_dispatch_pending(wl_display* display)
{
    holdOffMainThread();
    static auto* call = real<int(wl_display*)>("wl_display_dispatch_pending");
    return call(display);
}

int wl_display_dispatch_queue_pending(wl_display* display, wl_event_queue* queue)
{
    holdOffMainThread();
    static auto* call = real<int(wl_display*, wl_event_queue*)>("wl_display_dispatch_queue_pending");
    return call(display, queue);
}

} // extern "C"

#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tavvik {

// The way out when the process must end now, whatever its other threads are
// doing: at most one line on standard error, written with write(2), then
// _exit, so that no destructor runs that would wait for a display or a sound
// server that has stopped answering. Whoever comes first ends the process;
// a later caller, on any thread, waits for that end and never returns. A
// watchdog thread of its own does the same at a deadline, for a main thread
// that is stuck inside a library. install() on the main thread before any
// other thread exists; everything else from any thread.
class ProcessEnd {
public:
    using Line = std::function<std::string()>;
    using Deadline = int;

    ProcessEnd() = delete;

    // Keeps a handle on standard error as it is now, so that the line reaches
    // it even while something else holds the descriptor, and starts the
    // watchdog. Only the first call does anything.
    static void install();

    // Writes `line` (nothing if empty) and ends the process with `status`.
    [[noreturn]] static void now(int status, const std::string& line);

    // Ends the process as now() does once `limit` has passed, unless
    // cancelled before; the line is made then, on the watchdog's thread.
    // Without install() this does nothing and returns -1.
    static Deadline after(std::chrono::milliseconds limit, int status, Line line = {});
    // Takes back a deadline that after() set; an unknown one is ignored.
    static void cancel(Deadline deadline);

    // From now on an exit() with a status other than 0, from any thread (Qt's
    // platform plugins call it when the display goes away), ends as now()
    // does with that status and `line`, made then: no destructor runs. An
    // exit with status 0 goes on as usual. A later call replaces the line.
    static void catchFailedExits(Line line);
};

} // namespace tavvik

#pragma once

#include <QString>

namespace tavvik {

// Sends the process's standard error into memory for a while, so that what a
// library prints there (libX11's refusal of a display) can be read back as
// the reason for a failure, and then puts it back. Not thread-safe: its owner
// serialises every call.
class StandardErrorCapture {
public:
    StandardErrorCapture() = default;
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    ~StandardErrorCapture() { restore(); }

    // From now on standard error goes into memory; false, and nothing
    // changed, when that cannot be set up. Does nothing while capturing.
    bool begin();
    // What was written there so far (the first 4 KiB).
    QString output() const;
    // Standard error as it was before begin(); does nothing when not capturing.
    void restore();

private:
    int saved_ = -1;
    int caught_ = -1;
};

} // namespace tavvik

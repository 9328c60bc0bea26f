#pragma once

#include <thread>

namespace tavvik {

// Loads fontconfig's configuration and font list on a thread of its own
// while Qt connects to the display, instead of on the main thread when the
// first text is measured: the first frame no longer waits for the dozens of
// configuration files and caches it reads. Main thread only; made before the
// QApplication, which does not need it.
class FontPreload final {
public:
    // Returns once the thread runs with a descriptor table of its own (see
    // the source), before the platform start catches standard error.
    FontPreload();
    // Waits for the thread.
    ~FontPreload();
    FontPreload(const FontPreload&) = delete;
    FontPreload& operator=(const FontPreload&) = delete;

    // Waits until the configuration is loaded; before the first text.
    void wait();

private:
    std::thread thread_;
};

} // namespace tavvik

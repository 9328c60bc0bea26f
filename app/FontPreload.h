#pragma once

#include <thread>

namespace tavvik {

// Loads fontconfig's configuration and font list on a thread of its own
// while Qt connects to the display, and Qt's font database on another once
// the platform is up, while the single-instance claim runs: the first text
// measured on the main thread (the read-out's) no longer waits for the
// dozens of configuration files and caches, nor for the list of every
// installed font. Main thread only; made before the QApplication.
class FontPreload final {
public:
    // Returns once the thread runs with a descriptor table of its own (see
    // the source), before the platform start catches standard error.
    FontPreload();
    // Waits for both threads.
    ~FontPreload();
    FontPreload(const FontPreload&) = delete;
    FontPreload& operator=(const FontPreload&) = delete;

    // The QGuiApplication exists: Qt's font database can be filled. Qt
    // guards it with a lock of its own, so the main thread may ask for
    // fonts meanwhile. Once only.
    void platformStarted();
    // Waits until both are loaded; before the first text.
    void wait();

private:
    std::thread configuration_;
    std::thread database_;
};

} // namespace tavvik

#pragma once

namespace tavvik {

// The program's entry: answers the command line, then builds the
// application and runs its main loop. Main thread only.
class MetronomeMain {
public:
    MetronomeMain() = delete;

    // The process's exit status: 0 after the window closed, Quit was
    // chosen or SIGTERM, SIGINT or SIGHUP came, and after --help or
    // --version; 1 when no window can be opened or the display is lost;
    // 2 for a command line it refuses.
    static int main(int argc, char** argv);
};

} // namespace tavvik

#pragma once

namespace tavvik {

// The program's entry: answers the command line, then builds the
// application and runs its main loop. Main thread only.
class MetronomeMain {
public:
    MetronomeMain() = delete;

    // The process's exit status: 0 after the window closed or Quit was
    // chosen, and after --help or --version; non-zero for a command line
    // it refuses.
    static int main(int argc, char** argv);
};

} // namespace tavvik

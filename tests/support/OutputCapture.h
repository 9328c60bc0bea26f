#pragma once

#include <string>

namespace tavvik {

// Catches everything written to the process's standard output and error, by
// any code (libraries included), from construction until finish(). A test
// must not report through stdout while it captures. For one thread at a time.
class OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Puts the real outputs back and returns what was written meanwhile.
    std::string finish();

private:
    int file_ = -1;
    int savedStdout_ = -1;
    int savedStderr_ = -1;
};

} // namespace tavvik

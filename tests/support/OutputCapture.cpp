/*
 * Points the process's output descriptors at a temporary file, which catches C++ streams, C stdio
 * and raw writes alike. The constructor keeps duplicates of the real outputs; finish() puts them
 * back and then reads the file. A member of -1 means that descriptor is not held, so finish() can
 * follow a partial setup or an earlier finish().
 */
#include "tests/support/OutputCapture.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace tavvik {
namespace {

// Buffered text goes wherever the descriptor points when it is flushed, so this runs before each
// switch; otherwise earlier output would land in the capture, or captured output on the real one.
void flushAll()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

} // namespace

OutputCapture::OutputCapture()
{
    std::FILE* file = std::tmpfile();
    if (!file) {
        throw std::runtime_error("cannot make a file to capture output in");
    }
    // The temporary file vanishes once its last descriptor closes; this duplicate keeps it alive
    // past fclose().
    file_ = ::dup(::fileno(file));
    std::fclose(file);
    flushAll();
    savedStdout_ = ::dup(STDOUT_FILENO);
    savedStderr_ = ::dup(STDERR_FILENO);
    if (file_ < 0 || savedStdout_ < 0 || savedStderr_ < 0 || ::dup2(file_, STDOUT_FILENO) < 0 ||
        ::dup2(file_, STDERR_FILENO) < 0) {
        // No destructor runs when a constructor throws, so the outputs are restored here.
        finish();
        throw std::runtime_error("cannot redirect standard output");
    }
}

OutputCapture::~OutputCapture()
{
    finish();
}

std::string OutputCapture::finish()
{
    flushAll();
    if (savedStdout_ >= 0) {
        ::dup2(savedStdout_, STDOUT_FILENO);
        ::close(savedStdout_);
        savedStdout_ = -1;
    }
    if (savedStderr_ >= 0) {
        ::dup2(savedStderr_, STDERR_FILENO);
        ::close(savedStderr_);
        savedStderr_ = -1;
    }
    std::string captured;
    // The duplicated descriptors share one offset, which the writes left at the end, hence the
    // rewind before reading. A second call finds -1 and returns an empty string.
    if (file_ >= 0) {
        char chunk[4096];
        ssize_t got = 0;
        ::lseek(file_, 0, SEEK_SET);
        while ((got = ::read(file_, chunk, sizeof chunk)) > 0) {
            captured.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(file_);
        file_ = -1;
    }
    return captured;
}

} // namespace tavvik

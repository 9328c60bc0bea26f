// Preloaded into the program by the shell tests: a change to the process's
// environment made while more than one thread runs is told on standard
// error, then made as asked. glibc's setenv may move the environment's
// array and free the old one while another thread's getenv walks it.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The process's thread count, from /proc/self/stat (field 20); 0 if unread.
long threadCount()
{
    char text[1024];
    const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) {
        return 0;
    }
    text[n] = '\0';
    // The command name, in parentheses, may hold spaces: count after it.
    const char* field = std::strrchr(text, ')');
    if (!field) {
        return 0;
    }
    // After ")" come field 3 (state) onwards; the thread count is field 20.
    for (int number = 2; number < 20 && field; ++number) {
        field = std::strchr(field + 1, ' ');
    }
    return field ? std::strtol(field + 1, nullptr, 10) : 0;
}

void tell(const char* call, const char* name)
{
    const long threads = threadCount();
    if (threads <= 1) {
        return;
    }
    char line[256];
    const int length = std::snprintf(line, sizeof line, "environment changed with %ld threads: %s %s\n",
                                     threads, call, name ? name : "");
    if (length > 0) {
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, line, std::min(std::size_t(length), sizeof line - 1));
    }
}

template <typename Function>
Function* real(const char* name)
{
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int setenv(const char* name, const char* value, int overwrite)
{
    tell("setenv", name);
    static auto* next = real<int(const char*, const char*, int)>("setenv");
    return next(name, value, overwrite);
}

int unsetenv(const char* name)
{
    tell("unsetenv", name);
    static auto* next = real<int(const char*)>("unsetenv");
    return next(name);
}

int putenv(char* assignment)
{
    tell("putenv", assignment);
    static auto* next = real<int(char*)>("putenv");
    return next(assignment);
}

int clearenv()
{
    tell("clearenv", nullptr);
    static auto* next = real<int()>("clearenv");
    return next();
}
}

/*
 * Swaps descriptor 2 itself for an in-memory file, so text that libraries write directly is caught
 * too; output() has to come before restore(), which closes that file.
 */
#include "app/StandardErrorCapture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tavvik {

bool StandardErrorCapture::begin()
{
    if (saved_ >= 0) {
        return true;
    }
    const int caught = ::memfd_create("tavvik-platform-start", MFD_CLOEXEC);
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    // dup2 runs last, so a failure at any step leaves standard error untouched.
    if (caught < 0 || saved < 0 || ::dup2(caught, STDERR_FILENO) < 0) {
        if (caught >= 0) {
            ::close(caught);
        }
        if (saved >= 0) {
            ::close(saved);
        }
        return false;
    }
    caught_ = caught;
    saved_ = saved;
    return true;
}

QString StandardErrorCapture::output() const
{
    if (caught_ < 0) {
        return {};
    }
    char buffer[4096];
    ssize_t size = 0;
    // Descriptor 2 shares this file's offset, which writes leave at the end; without the rewind
    // the read would find nothing.
    if (::lseek(caught_, 0, SEEK_SET) == 0) {
        size = ::read(caught_, buffer, sizeof buffer);
    }
    return size > 0 ? QString::fromLocal8Bit(buffer, qsizetype(size)) : QString();
}

void StandardErrorCapture::restore()
{
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    if (caught_ >= 0) {
        ::close(caught_);
        caught_ = -1;
    }
}

} // namespace tavvik

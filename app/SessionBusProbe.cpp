#include "app/SessionBusProbe.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace tavvik {

SessionBusProbe::SessionBusProbe(std::function<void(bool)> answered, QObject* parent)
    : QObject(parent), answered_(std::move(answered))
{}

SessionBusProbe::~SessionBusProbe()
{
    cancel();
}

bool SessionBusProbe::start(const QString& path)
{
    cancel();
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    // A client's first bytes: a nul, then AUTH EXTERNAL with the uid's
    // decimal digits in hexadecimal.
    const QByteArray hello =
        QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
    // A Unix socket connects at once or not at all; a full backlog
    // (EAGAIN) is a daemon that does not answer now either.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::send(fd_, hello.constData(), static_cast<std::size_t>(hello.size()), MSG_NOSIGNAL) !=
            hello.size()) {
        cancel();
        return false;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readable(); });
    return true;
}

void SessionBusProbe::cancel()
{
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void SessionBusProbe::readable()
{
    char reply[64];
    ssize_t got = 0;
    do {
        got = ::recv(fd_, reply, sizeof(reply), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
    }
    // Any reply, even a refusal of this way of authenticating, says the
    // daemon's loop runs; the end of the stream, that it went.
    cancel();
    answered_(got > 0);
}

bool SessionBusProbe::sessionBusNamed()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

} // namespace tavvik

#include "app/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace tavvik {

namespace {
constexpr const char* tokenVariable = "XDG_ACTIVATION_TOKEN";
const QString tokenKey = QStringLiteral("activation-token");
// Long enough for a busy first process to reach its loop; a wedged one
// does not hold this launch for long.
constexpr int answerLimitMs = 5000;
// Far more than a compositor's token needs.
constexpr qsizetype maximumTokenLength = 1024;

// A connection of our own rather than Qt's shared session bus, which stays
// closed for good once the bus has gone: ours is dropped and opened again.
const QString connectionName = QStringLiteral("tavvik-single-instance");
// Where libdbus tells of a connection that the bus has closed.
const QString localPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString localInterface = QStringLiteral("org.freedesktop.DBus.Local");

// A socket that is there but refuses may be a new daemon's between binding
// and listening: a few quick tries cover that. A dead daemon's file stays
// until the next one replaces it, which its folder tells.
constexpr int firstRetryMs = 100;
constexpr int lastWatchedRetryMs = 1600;
// An address with no file to watch (an abstract socket, TCP): tries back
// off to this.
constexpr int longestRetryMs = 30000;

// The socket files where the session bus would be: each unix:path= of its
// address, or the runtime folder's bus.
QStringList busSockets()
{
    QStringList sockets;
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty()) {
            sockets << runtime + QStringLiteral("/bus");
        }
        return sockets;
    }
    for (const QByteArray& entry : address.split(';')) {
        if (!entry.startsWith("unix:")) {
            continue;
        }
        for (const QByteArray& pair : entry.mid(5).split(',')) {
            if (pair.startsWith("path=")) {
                sockets << QFile::decodeName(QByteArray::fromPercentEncoding(pair.mid(5)));
            }
        }
    }
    return sockets;
}

// A token is the compositor's opaque text; anything else is not one.
bool isToken(const QString& token)
{
    if (token.isEmpty() || token.size() > maximumTokenLength) {
        return false;
    }
    for (const QChar c : token) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) {
            return false;
        }
    }
    return true;
}
} // namespace

SingleInstance::SingleInstance(std::function<void()> onActivate, QObject* parent)
    : QObject(parent), onActivate_(std::move(onActivate)), probe_([this](bool answered) { probed(answered); })
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &SingleInstance::reconnect);
}

SingleInstance::Claim SingleInstance::claim()
{
    if (!SessionBusProbe::sessionBusNamed()) {
        return Claim::alone;
    }
    if (!connectToBus()) {
        // A bus named but not up (yet): the name is ours once it is.
        awaitBus();
        return Claim::alone;
    }
    if (takeName(false)) {
        return Claim::first;
    }
    if (callFirst()) {
        return Claim::handedOver;
    }
    // The holder may just have ended; otherwise it is stuck, and a
    // metronome that runs beats one that never comes.
    return takeName(false) ? Claim::first : Claim::alone;
}

bool SingleInstance::connectToBus()
{
    // Qt keeps a closed connection under its name until it is dropped.
    QDBusConnection::disconnectFromBus(connectionName);
    if (!SessionBusProbe::sessionBusNamed()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName);
        return false;
    }
    bus.connect(QString(), localPath, localInterface, QStringLiteral("Disconnected"), this, SLOT(busLost()));
    return true;
}

bool SingleInstance::takeName(bool queue)
{
    QDBusConnection bus(connectionName);
    // The object is there before the name, so a launch that sees the name
    // can always reach Activate.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    const QDBusConnectionInterface::RegisterServiceReply reply = bus.interface()->registerService(
        serviceName,
        queue ? QDBusConnectionInterface::QueueService : QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply == QDBusConnectionInterface::ServiceRegistered) {
        return true;
    }
    // Queued, the bus hands the name over when its holder ends.
    if (!queue || reply != QDBusConnectionInterface::ServiceQueued) {
        bus.unregisterObject(objectPath);
    }
    return false;
}

bool SingleInstance::callFirst()
{
    QVariantMap platformData;
    if (const QString token = qEnvironmentVariable(tokenVariable); isToken(token)) {
        platformData.insert(tokenKey, token);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName, objectPath, QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    call << platformData;
    const QDBusMessage reply = QDBusConnection(connectionName).call(call, QDBus::Block, answerLimitMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::busLost()
{
    QDBusConnection::disconnectFromBus(connectionName);
    awaitBus();
}

void SingleInstance::awaitBus()
{
    if (!busFolders_) {
        QStringList folders;
        for (const QString& socket : busSockets()) {
            folders << QFileInfo(socket).absolutePath();
        }
        folders.removeDuplicates();
        if (!folders.isEmpty()) {
            busFolders_ = new QFileSystemWatcher(this);
            busFolders_->addPaths(folders);
            connect(busFolders_, &QFileSystemWatcher::directoryChanged, this, [this] {
                retryMs_ = firstRetryMs;
                reconnect();
            });
        }
    }
    retryMs_ = firstRetryMs;
    reconnect();
}

void SingleInstance::reconnect()
{
    retry_.stop();
    probe_.cancel();
    const QStringList sockets = busSockets();
    if (sockets.isEmpty()) {
        // No file to ask first (an abstract socket, TCP): connect outright.
        if (!takeNameAgain()) {
            retryLater(false);
        }
        return;
    }
    for (const QString& socket : sockets) {
        if (QFileInfo::exists(socket)) {
            if (!probe_.start(socket)) {
                retryLater(true);
            }
            return;
        }
    }
    retryLater(false);
}

void SingleInstance::probed(bool answered)
{
    if (!answered || !takeNameAgain()) {
        retryLater(true);
    }
}

bool SingleInstance::takeNameAgain()
{
    if (!connectToBus()) {
        return false;
    }
    // Ours again, or queued behind a launch that ran alone meanwhile.
    takeName(true);
    if (busFolders_) {
        busFolders_->deleteLater();
        busFolders_ = nullptr;
    }
    return true;
}

void SingleInstance::retryLater(bool socketThere)
{
    if (busFolders_ && !busFolders_->directories().isEmpty() &&
        (!socketThere || retryMs_ > lastWatchedRetryMs)) {
        // The folder's next change wakes us.
        return;
    }
    retry_.start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, longestRetryMs);
}

void SingleInstance::Activate(const QVariantMap& platformData)
{
    // Qt's Wayland plugin takes the launcher's token from the environment
    // when the window asks to be activated, and clears it once used.
    const QString token = platformData.value(tokenKey).toString();
    if (isToken(token) && QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
        qputenv(tokenVariable, token.toUtf8());
    }
    onActivate_();
}

} // namespace tavvik

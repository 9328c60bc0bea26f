#include "app/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QGuiApplication>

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

// Where D-Bus would find a session bus: the address it is given, or the
// user's bus in the runtime folder. Without either it would try to start
// one for the display (autolaunch), which a launch without a bus must not.
bool sessionBusNamed()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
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
    : QObject(parent), onActivate_(std::move(onActivate))
{}

SingleInstance::Claim SingleInstance::claim()
{
    if (!sessionBusNamed() || !QDBusConnection::sessionBus().isConnected()) {
        return Claim::alone;
    }
    if (takeName()) {
        return Claim::first;
    }
    if (callFirst()) {
        return Claim::handedOver;
    }
    // The holder may just have ended; otherwise it is stuck, and a
    // metronome that runs beats one that never comes.
    return takeName() ? Claim::first : Claim::alone;
}

bool SingleInstance::takeName()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is there before the name, so a launch that sees the name
    // can always reach Activate.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    if (bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement) ==
        QDBusConnectionInterface::ServiceRegistered) {
        return true;
    }
    bus.unregisterObject(objectPath);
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
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, answerLimitMs);
    return reply.type() == QDBusMessage::ReplyMessage;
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

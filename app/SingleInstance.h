#pragma once

#include "app/SessionBusProbe.h"
#include "platform/runtime/ApplicationId.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

class QFileSystemWatcher;

namespace tavvik {

// One metronome per session: the first launch takes the desktop entry's id
// as its name on the session bus and answers org.freedesktop.Application's
// Activate there; a later launch on the same bus asks it to come forward
// instead of opening a second window. Without a session bus every launch
// runs alone. A bus that goes and comes back (restarted at its address) gets
// the name again. Main thread only, once the QCoreApplication exists.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    enum class Claim {
        // This process holds the name and answers later launches.
        first,
        // Another metronome holds it and has been asked to come forward:
        // this process ends.
        handedOver,
        // No session bus, or it gave us no answer: this process runs alone.
        alone,
    };

    static inline const QString serviceName = QString::fromLatin1(ApplicationId::name);
    static inline const QString objectPath =
        QLatin1Char('/') +
        QString::fromLatin1(ApplicationId::name).replace(QLatin1Char('.'), QLatin1Char('/'));

    // `onActivate` runs on the main loop for every later launch, after the
    // launcher's activation token (if any) is where the platform looks.
    explicit SingleInstance(std::function<void()> onActivate, QObject* parent = nullptr);

    // Takes the name, or hands this launch over to the process that has it.
    // Blocks for at most a few seconds when that process does not answer.
    Claim claim();

public Q_SLOTS:
    // org.freedesktop.Application: `platformData` may carry the launcher's
    // "activation-token" (Wayland's xdg-activation); other keys are ignored.
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);

private Q_SLOTS:
    // The bus closed our connection: it ended or restarted.
    void busLost();

private:
    bool connectToBus();
    bool takeName(bool queue);
    bool callFirst();
    // Until the bus is back: woken by its socket's folder where the address
    // names one, else by a timer that backs off. A daemon there is asked
    // first whether it answers, so that a stalled one never holds the
    // window.
    void awaitBus();
    void reconnect();
    void probed(bool answered);
    bool takeNameAgain();
    void retryLater(bool socketThere);

    std::function<void()> onActivate_;
    QFileSystemWatcher* busFolders_ = nullptr;
    SessionBusProbe probe_;
    QTimer retry_;
    int retryMs_ = 0;
};

} // namespace tavvik

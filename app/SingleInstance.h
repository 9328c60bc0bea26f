#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace tavvik {

// One metronome per session: the first launch takes the desktop entry's id
// as its name on the session bus and answers org.freedesktop.Application's
// Activate there; a later launch on the same bus asks it to come forward
// instead of opening a second window. Without a session bus every launch
// runs alone. Main thread only, once the QCoreApplication exists, except
// claim(), which may run on a thread of its own while the main thread goes
// on (the object stays the main thread's: Activate arrives there).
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

    static inline const QString serviceName = QStringLiteral("io.github.tavvik.Tavvik");
    static inline const QString objectPath = QStringLiteral("/io/github/tavvik/Tavvik");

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

private:
    bool takeName();
    bool callFirst();

    std::function<void()> onActivate_;
};

} // namespace tavvik

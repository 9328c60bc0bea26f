#include "app/KeyCaptureAccessible.h"

#include "app/KeyCaptureView.h"
#include "app/KeyboardEventView.h"
#include "core/MetronomeModel.h"

#include <QAccessibleWidget>

#include <algorithm>
#include <cmath>

namespace tavvik {

namespace {

class KeyCaptureInterface final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit KeyCaptureInterface(KeyCaptureView* view) : QAccessibleWidget(view, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value) {
            return QString::number(view().tempo());
        }
        return QAccessibleWidget::text(type);
    }

    // Over the read-out, where a reader's review looks for it.
    QRect rect() const override { return view().accessibleRect(); }

    QVariant currentValue() const override { return QVariant::fromValue(qint64(view().tempo())); }
    // The tempo itself, clamped to its bounds and rounded to a whole BPM, as
    // a slider takes a value. (Qt's bridge asks for the current value ± one
    // step for Increase and Decrease, which this serves too.)
    void setCurrentValue(const QVariant& value) override
    {
        bool isNumber = false;
        const double wanted = value.toDouble(&isNumber);
        if (!isNumber || std::isnan(wanted)) {
            return;
        }
        const double clamped =
            std::clamp(wanted, double(MetronomeModel::minimumBpm), double(MetronomeModel::maximumBpm));
        view().requestTempo(std::llround(clamped));
    }
    QVariant maximumValue() const override { return QVariant::fromValue(qint64(MetronomeModel::maximumBpm)); }
    QVariant minimumValue() const override { return QVariant::fromValue(qint64(MetronomeModel::minimumBpm)); }
    QVariant minimumStepSize() const override { return QVariant::fromValue(qint64(1)); }

private:
    KeyCaptureView& view() const { return *static_cast<KeyCaptureView*>(object()); }
};

// The filler that holds the slider. Qt counts a widget as focused while its
// focus proxy (the slider) is; a reader is told of one focused object only.
class KeyboardEventInterface final : public QAccessibleWidget {
public:
    explicit KeyboardEventInterface(KeyboardEventView* view) : QAccessibleWidget(view, QAccessible::Client) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = false;
        return state;
    }
};

QAccessibleInterface* keyCaptureInterface(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<KeyCaptureView*>(object)) {
        return new KeyCaptureInterface(view);
    }
    if (auto* view = qobject_cast<KeyboardEventView*>(object)) {
        return new KeyboardEventInterface(view);
    }
    return nullptr;
}

} // namespace

namespace KeyCaptureAccessible {

void install()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(keyCaptureInterface);
    }
}

} // namespace KeyCaptureAccessible

} // namespace tavvik

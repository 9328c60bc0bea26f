#include "app/KeyCaptureAccessible.h"

#include "app/KeyCaptureView.h"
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

QAccessibleInterface* keyCaptureInterface(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<KeyCaptureView*>(object)) {
        return new KeyCaptureInterface(view);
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

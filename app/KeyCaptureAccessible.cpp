#include "app/KeyCaptureAccessible.h"

#include "app/KeyCaptureView.h"
#include "core/MetronomeModel.h"

#include <QAccessibleWidget>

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
    // One step towards the value, as one key press: what a screen reader's
    // Increase and Decrease ask for. The tempo's bounds hold as for the keys.
    void setCurrentValue(const QVariant& value) override
    {
        const qint64 wanted = value.toLongLong();
        if (wanted > view().tempo()) {
            view().stepUp();
        } else if (wanted < view().tempo()) {
            view().stepDown();
        }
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

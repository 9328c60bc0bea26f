#include "panel/PanelAccessibility.h"

#include "panel/AccessibleRoles.h"
#include "panel/ContentView.h"
#include "panel/LCDDisplay.h"
#include "panel/NudgeButton.h"
#include "panel/PlateButton.h"
#include "panel/QuickTempoButton.h"
#include "panel/StartStopButton.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeySequence>
#include <QPointer>

#include <algorithm>

namespace tavvik {

namespace {

// Every plate button (the nudges, the presets, Start/Stop): a push button
// whose Press triggers the button as a completed click does. A preset is a
// toggle button, checked while its tempo is the current one: readers say
// "pressed" or "not pressed" for it, on focus and as it changes, where for a
// checked push button they say nothing.
class PanelButtonAccessible final : public QAccessibleWidget {
public:
    explicit PanelButtonAccessible(PlateButton* button)
        : QAccessibleWidget(button, qobject_cast<QuickTempoButton*>(button) ? AccessibleRoles::toggleButton()
                                                                            : QAccessible::Button)
    {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (const auto* preset = qobject_cast<const QuickTempoButton*>(object())) {
            state.checkable = true;
            state.checked = preset->isActive();
        } else {
            state.pressed = button().isPressed();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        // A button that cannot be seen or used cannot be clicked either.
        if (!widget()->isVisible() || !widget()->isEnabled()) {
            return;
        }
        button().trigger();
    }

    // The window's keys that do the same, so a screen reader can tell them.
    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        const auto* panel = qobject_cast<const ContentView*>(widget()->parentWidget());
        if (actionName != pressAction() || panel == nullptr) {
            return {};
        }
        int key = 0;
        if (object() == &panel->startStopButton()) {
            key = Qt::Key_Space;
        } else if (object() == &panel->increaseButton()) {
            key = Qt::Key_Up;
        } else if (object() == &panel->decreaseButton()) {
            key = Qt::Key_Down;
        }
        if (key == 0) {
            return {};
        }
        return {QKeySequence(key).toString(QKeySequence::NativeText)};
    }

private:
    PlateButton& button() const { return *static_cast<PlateButton*>(object()); }
};

// The read-out: a label named "Tempo" whose text ("120 BPM") follows what it
// shows. It takes no input, so it has no value interface (Qt's bridge would
// offer Increase and Decrease actions for one) and its text no caret or
// selection. The beat dot inside it is drawing only, so it has no children.
class ReadOutAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReadOutAccessible(LCDDisplay* display) : QAccessibleWidget(display, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value) {
            return shown();
        }
        return QAccessibleWidget::text(type);
    }

    // Text: read-only, no selection, the caret at the start.
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = shown();
        const int start = std::clamp(startOffset, 0, int(all.size()));
        const int end = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, start, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(shown().size()); }
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // The digits are drawn, not laid out as text: every character answers
    // with the digits' box.
    QRect characterRect(int) const override
    {
        const QRect box = display().digitsRect().toAlignedRect();
        return QRect(display().mapToGlobal(box.topLeft()), box.size());
    }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    const LCDDisplay& display() const { return *static_cast<const LCDDisplay*>(object()); }
    QString shown() const { return PanelAccessibility::readOutText(display().value()); }
};

const QString noticeName = QStringLiteral("PanelNotice");

QAccessibleInterface* panelInterface(const QString&, QObject* object)
{
    if (object->objectName() == noticeName && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    }
    if (auto* button = qobject_cast<PlateButton*>(object)) {
        return new PanelButtonAccessible(button);
    }
    if (auto* display = qobject_cast<LCDDisplay*>(object)) {
        return new ReadOutAccessible(display);
    }
    if (auto* panel = qobject_cast<ContentView*>(object)) {
        return new QAccessibleWidget(panel, QAccessible::Pane);
    }
    return nullptr;
}

} // namespace

namespace PanelAccessibility {

void install()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(panelInterface);
    }
}

void notifyCheckedChanged(QWidget* preset)
{
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(preset, changed);
    QAccessible::updateAccessibility(&event);
}

void notifyReadOutChanged(QWidget* readOut, qint64 value, const QString& oldText)
{
    // Nothing listens unless an assistive technology is on.
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessibleTextUpdateEvent textEvent(readOut, 0, oldText, readOutText(value));
    QAccessible::updateAccessibility(&textEvent);
}

void notifyFocusReturned(QWidget* widget)
{
    if (!QAccessible::isActive()) {
        return;
    }
    // Once the menu is done: a menu closed by Escape has the bar tell of its
    // title after the focus came back, and the last focus told is the one a
    // screen reader follows. Told once for the causes that come together
    // (the menu gone and the window active again).
    static QPointer<QWidget> pending;
    if (pending == widget) {
        return;
    }
    pending = widget;
    QMetaObject::invokeMethod(
        widget,
        [widget] {
            pending = nullptr;
            if (widget->hasFocus() && QApplication::activePopupWidget() == nullptr) {
                QAccessibleEvent event(widget, QAccessible::Focus);
                QAccessible::updateAccessibility(&event);
            }
        },
        Qt::QueuedConnection);
}

QWidget* makeNotice(QWidget* panel)
{
    auto* notice = new QWidget(panel);
    // Named before anything asks for its interface.
    notice->setObjectName(noticeName);
    notice->setFocusPolicy(Qt::NoFocus);
    notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    notice->setVisible(false);
    return notice;
}

void notify(QWidget* notice, const QString& text)
{
    notice->setAccessibleName(text);
    // A notification that appears is spoken, with its name.
    QAccessibleEvent event(notice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
}

QString runNoticeText(bool running)
{
    return running ? QCoreApplication::translate("tavvik::ContentView", "Started")
                   : QCoreApplication::translate("tavvik::ContentView", "Stopped");
}

QString accentNoticeText(bool accent)
{
    return accent ? QCoreApplication::translate("tavvik::ContentView", "Accent First Beat on")
                  : QCoreApplication::translate("tavvik::ContentView", "Accent First Beat off");
}

QString readOutText(qint64 value)
{
    return QCoreApplication::translate("tavvik::LCDDisplay", "%1 BPM").arg(value);
}

} // namespace PanelAccessibility

} // namespace tavvik

#pragma once

#include <QString>

class QWidget;

namespace tavvik {

// What assistive technologies (screen readers, through Qt's AT-SPI bridge)
// see of the panel: its controls as buttons with a Press action that does
// what a click does (the presets toggle buttons, the active one checked),
// and the read-out as a label whose text follows the tempo. Main thread only.
namespace PanelAccessibility {

// Installs the interfaces for the panel's classes. The panel calls it before
// it makes its first control; later calls do nothing.
void install();

// Tells assistive technologies that a preset's checked state changed.
void notifyCheckedChanged(QWidget* preset);
// Tells assistive technologies that the read-out now shows `value`, and
// what its text was before.
void notifyReadOutChanged(QWidget* readOut, qint64 value, const QString& oldText);

// Tells assistive technologies, once the current event is done, that the
// focus is on `widget` again, if it still is. Qt says nothing when the focus
// comes back from a menu that closed, or with its window (activated again,
// or shown again after it was minimised), and a screen reader would stay on
// the menu's item or the window.
void notifyFocusReturned(QWidget* widget);

// The panel's notice: an object that assistive technologies see as a
// notification, which a screen reader speaks whatever has the focus, for what
// it would not hear otherwise (a start or a stop, the accent switched from the
// menu, a new tempo while the focus is on a button). Nothing of it is drawn. (Qt's bridge sends a name change
// without the new name, so a renamed Start/Stop button is not spoken.)
QWidget* makeNotice(QWidget* panel);
// Shows the notice with `text`.
void notify(QWidget* notice, const QString& text);
// "Started" or "Stopped".
QString runNoticeText(bool running);
// "Accent First Beat on" or "… off".
QString accentNoticeText(bool accent);

// The read-out's text for a tempo: "120 BPM".
QString readOutText(qint64 value);

} // namespace PanelAccessibility

} // namespace tavvik

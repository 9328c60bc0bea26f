#pragma once

#include <QString>

class QWidget;

namespace tavvik {

// What assistive technologies (screen readers, through Qt's AT-SPI bridge)
// see of the panel: its controls as push buttons with a Press action that
// does what a click does, the active preset checked, and the read-out as a
// label whose text follows the tempo. Main thread only.
namespace PanelAccessibility {

// Installs the interfaces for the panel's classes; later calls do nothing.
void install();

// Tells assistive technologies that a preset's checked state changed.
void notifyCheckedChanged(QWidget* preset);
// Tells assistive technologies that the read-out now shows `value`, and
// what its text was before.
void notifyReadOutChanged(QWidget* readOut, qint64 value, const QString& oldText);

// The read-out's text for a tempo: "120 BPM".
QString readOutText(qint64 value);

} // namespace PanelAccessibility

} // namespace tavvik

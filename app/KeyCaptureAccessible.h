#pragma once

namespace tavvik {

// What assistive technologies see of the key capture view, where the
// window's keyboard focus rests: a slider named "Tempo" whose value is the
// tempo, which the up and down arrows step. A screen reader speaks the value
// of the focused object when it changes, so every nudge is heard; Qt's
// bridge offers Increase and Decrease actions for it, which step the tempo as
// the keys do. Main thread only.
namespace KeyCaptureAccessible {

// Installs the interface for KeyCaptureView; later calls do nothing.
void install();

} // namespace KeyCaptureAccessible

} // namespace tavvik

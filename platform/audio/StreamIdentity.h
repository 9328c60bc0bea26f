#pragma once

#include "platform/runtime/ApplicationId.h"

namespace tavvik {

// Who our playback stream says it is, the same through every sound server
// protocol, so the desktop's mixer lists one program and keys its saved
// volume and mute to it alone. No media role: a session manager restores a
// volume under the stream's role first, and a role such as "Music" would
// share one saved volume with every music player. Without one it keys on
// the application id, the desktop entry's id, which is ours only. We never
// set the volume either: the user's mixer owns it. Any thread.
struct StreamIdentity {
    static constexpr const char* applicationName = "Tavvik";
    // The desktop entry's id; the package installs the icon under it too.
    static constexpr const char* applicationId = ApplicationId::name;
    static constexpr const char* iconName = ApplicationId::name;
    static constexpr const char* mediaName = "Metronome";
};

} // namespace tavvik

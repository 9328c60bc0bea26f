// A sound backend module of another build: its entry point refuses the
// program's build, as a stale module left from an older install would.
#include "platform/audio/AudioBackendModule.h"

extern "C" tavvik::AudioDevice* tavvik_audio_module_create_device(const char*)
{
    return nullptr;
}

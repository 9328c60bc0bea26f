/*
 * Creates a PipeWire output device for a caller whose build string equals this module's.
 */
#include "platform/audio/AudioBackendModule.h"
#include "platform/audio/PipeWireDevice.h"

#include <cstring>

extern "C" tavvik::AudioDevice* tavvik_audio_module_create_device(const char* build)
{
    // The null test comes first because strcmp needs a valid string.
    if (build == nullptr || std::strcmp(build, TAVVIK_AUDIO_MODULE_BUILD) != 0) {
        return nullptr;
    }
    return new tavvik::PipeWireDevice();
}

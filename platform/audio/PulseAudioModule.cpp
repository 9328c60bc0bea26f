/*
 * Exports the PulseAudio device's factory under an unmangled C symbol name.
 */
#include "platform/audio/AudioBackendModule.h"
#include "platform/audio/PulseAudioDevice.h"

extern "C" tavvik::AudioDevice* tavvik_audio_module_create_device(const char* build)
{
    return tavvik::makeModuleDevice<tavvik::PulseAudioDevice>(build);
}

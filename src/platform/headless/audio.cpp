// No output device in a program without a window: the mixer works (buffers play, tests may mix
// by hand) and openDevice refuses, as on a machine without sound.
#include "platform/audio/audio.h"

namespace audio {

Mixer::~Mixer() = default;

bool Mixer::openDevice(bool) {
    m_error = "no audio output in this program";
    return false;
}

void Mixer::pauseDevice(bool) {}

void Mixer::closeDevice() {}

void releaseThreadState() {}

} // namespace audio

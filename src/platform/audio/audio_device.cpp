// The output device, through SDL audio: the window library's half of the mixer. Programs
// without a window link the stand-in in platform/headless instead.
#include <SDL.h>

#include "platform/audio/audio.h"

namespace audio {

namespace {

void sdlCallback(void* user, Uint8* stream, int len) {
    // SDL gives len in bytes, and a stereo 16-bit frame takes 4, so a 4096-byte buffer asks the
    // mixer for 1024 frames.
    static_cast<Mixer*>(user)->mix(reinterpret_cast<int16_t*>(stream),
                                   static_cast<uint32_t>(len) / 4);
}

} // namespace

Mixer::~Mixer() {
    // The callback holds this mixer as a raw pointer, so the device has to be closed before the
    // members go.
    closeDevice();
}

void releaseThreadState() {
    SDL_TLSCleanup();
}

bool Mixer::openDevice(bool paused) {
    // A repeated open only sets the pause state; a second subsystem init would not be matched by
    // closeDevice's single quit.
    if (m_device != 0) {
        pauseDevice(paused);
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        m_error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = sdlCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // With 0 allowed changes SDL converts to the requested format, so sdlCallback can rely on
    // 16-bit stereo.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        m_error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    m_device = device;
    SDL_PauseAudioDevice(device, paused ? 1 : 0);
    return true;
}

void Mixer::pauseDevice(bool paused) {
    if (m_device != 0) {
        SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
    }
}

void Mixer::closeDevice() {
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

} // namespace audio

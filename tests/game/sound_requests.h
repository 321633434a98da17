// The sound effects a test's code asked for this frame, read from the request slots.
#pragma once

#include <cstdint>
#include <vector>

#include "core/sound/sound.h"

// The ids in the order of their first request.
inline std::vector<int32_t> requestedSounds() {
    std::vector<int32_t> ids;
    for (const SeRequestInf& r : g_soundManager.m_requests) {
        if (r.m_id >= 0) {
            ids.push_back(r.m_id);
        }
    }
    return ids;
}

inline void clearSoundRequests() {
    for (SeRequestInf& r : g_soundManager.m_requests) {
        r = SeRequestInf{};
    }
}

// Appends this frame's requested ids to `into` and empties the slots for the next frame.
inline void takeSoundRequests(std::vector<int32_t>& into) {
    const std::vector<int32_t> ids = requestedSounds();
    into.insert(into.end(), ids.begin(), ids.end());
    clearSoundRequests();
}

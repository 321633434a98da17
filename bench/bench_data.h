// Inputs shared by the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

// Mixed content of the given size: runs, repeated text, and noise, as game data has.
inline std::vector<uint8_t> mixedContent(size_t size, uint32_t seed) {
    std::vector<uint8_t> out;
    out.reserve(size);
    uint32_t x = seed;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    static const char kText[] = "enemy bullet stage dialogue sprite texture ";
    while (out.size() < size) {
        switch (next() % 3) {
        case 0:
            out.insert(out.end(), 8 + next() % 64, static_cast<uint8_t>(next()));
            break;
        case 1:
            for (uint32_t n = 20 + next() % 200, i = next() % 40; n > 0; --n, ++i) {
                out.push_back(static_cast<uint8_t>(kText[i % (sizeof kText - 1)]));
            }
            break;
        default:
            for (uint32_t n = 16 + next() % 128; n > 0; --n) {
                out.push_back(static_cast<uint8_t>(next()));
            }
            break;
        }
    }
    out.resize(size);
    return out;
}

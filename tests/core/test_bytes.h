// Small byte fixtures shared by the tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// The same bytes for the same seed on every run.
inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<uint8_t>(rng());
    }
    return v;
}

inline std::vector<uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

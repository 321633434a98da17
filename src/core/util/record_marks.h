// Which records of a fixed pool were handed out since the pool was last cleared, so that
// clearing it again touches only those instead of every record.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

template <size_t N>
class RecordMarks {
public:
    void mark(size_t i) { m_words[i / 64] |= uint64_t{1} << (i % 64); }
    // Every record, for a pool whose records were never cleared.
    void markAll() {
        m_words.fill(~uint64_t{0});
        if constexpr (N % 64 != 0) {
            m_words.back() = (uint64_t{1} << (N % 64)) - 1;
        }
    }
    // Visits the marked records in index order and unmarks them.
    template <typename F>
    void takeEach(F f) {
        for (size_t w = 0; w < kWords; ++w) {
            for (uint64_t bits = m_words[w]; bits != 0; bits &= bits - 1) {
                f(w * 64 + static_cast<size_t>(std::countr_zero(bits)));
            }
            m_words[w] = 0;
        }
    }

private:
    static constexpr size_t kWords = (N + 63) / 64;
    std::array<uint64_t, kWords> m_words{};
};

#include "core/files/codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "core/util/buffer.h"

namespace {

// The span of the data the scrambler works on: the length rounded down to even, less a
// remainder smaller than a quarter block. Signed, because a short odd length would otherwise
// give a negative count and run far past the data.
size_t scrambledLength(size_t length, uint32_t blockSize) {
    int64_t processed = static_cast<int64_t>(length & ~static_cast<size_t>(1));
    int64_t rest = static_cast<int64_t>(length % blockSize);
    if (rest < static_cast<int64_t>(blockSize / 4)) {
        processed -= rest;
    }
    return processed > 0 ? static_cast<size_t>(processed) : 0;
}

// Both directions walk the same blocks in the same order; only the side of the copy differs.
template <bool kForward>
void scrambleBlocks(std::span<uint8_t> data, uint8_t key, uint8_t step, uint32_t blockSize,
                    uint32_t limit) {
    if (blockSize == 0 || data.empty()) {
        return;
    }
    size_t copySize = std::min<size_t>(limit, data.size());
    std::unique_ptr<uint8_t[]> copy = allocateBytes(copySize);
    if (!copy) {
        return;
    }
    std::copy_n(data.begin(), copySize, copy.get());
    // A limit below a block leaves some of it without a source: those bytes read as zero.
    auto source = [&](size_t i) -> uint8_t { return i < copySize ? copy[i] : 0; };

    size_t remaining = scrambledLength(data.size(), blockSize);
    int64_t budget = limit;
    size_t start = 0;
    size_t block = blockSize;
    while (remaining > 0 && budget > 0) {
        block = std::min(remaining, block);
        // The block's positions from its end: every second one from the last, then every
        // second one from the one before it.
        size_t odd = (block + 1) / 2;
        for (size_t i = 0; i < block; ++i) {
            size_t pos = i < odd ? block - 1 - 2 * i : block - 2 - 2 * (i - odd);
            if constexpr (kForward) {
                data[start + i] = source(start + pos) ^ key;
            } else {
                data[start + pos] = source(start + i) ^ key;
            }
            key = static_cast<uint8_t>(key + step);
        }
        start += block;
        remaining -= block;
        budget -= static_cast<int64_t>(block);
    }
}

constexpr uint32_t kRingSize = 8192;
constexpr uint32_t kRingMask = kRingSize - 1;
constexpr uint32_t kMaxMatch = 18;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kPositionBits = 13;
constexpr uint32_t kLengthBits = 4;

// Most significant bit first; past the end every bit is zero. Bits wait in a 64-bit word
// filled a byte at a time, so that a token is read with one shift.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> data) : m_data(data) {}

    // Keeps at least 57 bits waiting (zeros past the end). Away from the end, eight bytes are
    // read at once and the whole bytes among them kept; the bits of the next byte that land
    // below those are the same ones the next fill puts there again.
    void refill() {
        if (m_index + 8 <= m_data.size()) {
            uint64_t word;
            std::memcpy(&word, m_data.data() + m_index, 8);
            m_buffer |= __builtin_bswap64(word) >> m_count;
            const uint32_t bytes = (63 - m_count) >> 3;
            m_index += bytes;
            m_count += bytes * 8;
            return;
        }
        while (m_count <= 56) {
            const uint64_t byte = m_index < m_data.size() ? m_data[m_index] : 0;
            ++m_index;
            m_buffer |= byte << (56 - m_count);
            m_count += 8;
        }
    }
    [[nodiscard]] uint32_t waiting() const { return m_count; }
    // The next count bits (count 1..32), with at least count waiting.
    [[nodiscard]] uint32_t peek(uint32_t count) const {
        return static_cast<uint32_t>(m_buffer >> (64 - count));
    }
    void skip(uint32_t count) {
        m_buffer <<= count;
        m_count -= count;
    }

private:
    std::span<const uint8_t> m_data;
    size_t m_index = 0;
    uint64_t m_buffer = 0;
    uint32_t m_count = 0;
};

// Most significant bit first. Bits wait in a word, fewer than eight of them between calls, and
// leave it a whole byte at a time.
class BitWriter {
public:
    explicit BitWriter(size_t reserve) { m_out.reserve(reserve); }

    // At most 24 bits at a time.
    void bits(uint32_t value, uint32_t count) {
        m_waiting = (m_waiting << count) | (value & ((1u << count) - 1));
        m_used += count;
        while (m_used >= 8) {
            m_used -= 8;
            m_out.push_back(static_cast<uint8_t>(m_waiting >> m_used));
        }
    }
    // An incomplete last byte holds only zero bits of the end token, which the reader
    // supplies by itself, so it is left out.
    std::vector<uint8_t> take() { return std::move(m_out); }

private:
    std::vector<uint8_t> m_out;
    uint32_t m_waiting = 0;
    uint32_t m_used = 0;
};

// The kMaxMatch bytes that follow a ring position as three big-endian words, so that comparing
// the words compares the bytes in order.
struct PackKey {
    uint64_t hi;
    uint64_t mid;
    uint64_t lo; // the last two bytes, in the top bits
};

// The packer's ring, its first kMaxMatch bytes kept again past its end, so that the bytes that
// follow any position lie side by side and are read a word at a time.
class PackRing {
public:
    static constexpr size_t kBytes = kRingSize + kMaxMatch + 8;

    PackRing() : m_bytes(std::make_unique<uint8_t[]>(kBytes)) {}

    void set(uint32_t pos, uint8_t b) {
        m_bytes[pos] = b;
        if (pos < kMaxMatch) {
            m_bytes[kRingSize + pos] = b;
        }
    }
    [[nodiscard]] uint8_t operator[](uint32_t pos) const { return m_bytes[pos]; }

    [[nodiscard]] PackKey key(uint32_t pos) const {
        const uint8_t* a = m_bytes.get() + pos;
        return {bigEndian64(a), bigEndian64(a + 8),
                static_cast<uint64_t>(a[16]) << 56 | static_cast<uint64_t>(a[17]) << 48};
    }

    // How many of the kMaxMatch bytes of k and of those from p agree, and whether k's first
    // byte that does not is the smaller.
    [[nodiscard]] uint32_t agree(const PackKey& k, uint32_t p, bool* less) const {
        const PackKey y = key(p);
        uint64_t a = k.hi;
        uint64_t b = y.hi;
        uint32_t base = 0;
        if (a == b) {
            a = k.mid;
            b = y.mid;
            base = 8;
            if (a == b) {
                a = k.lo;
                b = y.lo;
                base = 16;
                if (a == b) {
                    *less = false;
                    return kMaxMatch;
                }
            }
        }
        *less = a < b;
        return base + static_cast<uint32_t>(std::countl_zero(a ^ b)) / 8;
    }

private:
    static uint64_t bigEndian64(const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        if constexpr (std::endian::native == std::endian::little) {
            v = __builtin_bswap64(v);
        }
        return v;
    }

    std::unique_ptr<uint8_t[]> m_bytes;
};

// A binary search tree of ring positions, ordered by the bytes that follow each of them.
// Position 0 is the null link and is never inserted, so no match ever refers to it.
class MatchTree {
public:
    static constexpr uint32_t kNil = 0;

    explicit MatchTree(const PackRing* ring) : m_ring(ring) {}

    // Inserts position r, returning the longest match among the positions met on the walk;
    // the later of equally long matches wins. A full-length match takes the old node's place.
    void insert(uint32_t r, uint32_t& matchPos, uint32_t& matchLen) {
        matchLen = 0;
        matchPos = 0;
        const PackKey key = m_ring->key(r);
        // Keys in the tree differ, and the walk for a key the tree holds ends at its node,
        // which agrees in every byte, the longest match of all: when the last position seen
        // with the key's digest is that node, the walk's outcome is known without it. That is
        // every position of a run of one byte, most of a score file.
        const uint32_t slot = digestSlot(key);
        const uint32_t known = m_lastByDigest[slot];
        m_lastByDigest[slot] = static_cast<uint16_t>(r);
        bool less = false;
        if (known != kNil && m_parent[known] != kNil &&
            m_ring->agree(key, known, &less) == kMaxMatch) {
            matchPos = known;
            matchLen = kMaxMatch;
            replace(known, r);
            return;
        }
        m_left[r] = m_right[r] = kNil;
        uint32_t p = m_right[kHead];
        if (p == kNil) {
            attach(kHead, true, r);
            return;
        }
        for (;;) {
            const uint32_t i = m_ring->agree(key, p, &less);
            if (i >= matchLen) {
                matchPos = p;
                matchLen = i;
            }
            if (i == kMaxMatch) {
                replace(p, r);
                return;
            }
            uint32_t* link = less ? &m_left[p] : &m_right[p];
            if (*link == kNil) {
                attach(p, !less, r);
                return;
            }
            p = *link;
        }
    }

    void remove(uint32_t p) {
        if (m_parent[p] == kNil) {
            return;
        }
        uint32_t q;
        if (m_right[p] == kNil) {
            q = m_left[p];
        } else if (m_left[p] == kNil) {
            q = m_right[p];
        } else {
            q = m_left[p];
            if (m_right[q] != kNil) {
                while (m_right[q] != kNil) {
                    q = m_right[q];
                }
                // Lift the rightmost node of the left subtree into p's place.
                m_right[m_parent[q]] = m_left[q];
                setParent(m_left[q], m_parent[q]);
                m_left[q] = m_left[p];
                setParent(m_left[p], q);
            }
            m_right[q] = m_right[p];
            setParent(m_right[p], q);
        }
        setParent(q, m_parent[p]);
        relink(p, q);
        m_parent[p] = kNil;
    }

private:
    static constexpr uint32_t kHead = kRingSize; // its right link is the root
    static constexpr uint32_t kDigestBits = 14;

    static uint32_t digestSlot(const PackKey& k) {
        const uint64_t h = k.hi * 0x9e3779b97f4a7c15ull ^ k.mid * 0xc2b2ae3d27d4eb4full ^
                           (k.lo >> 48) * 0x165667b19e3779f9ull;
        return static_cast<uint32_t>((h ^ h >> 29) >> (64 - kDigestBits));
    }

    void setParent(uint32_t node, uint32_t parent) {
        if (node != kNil) {
            m_parent[node] = parent;
        }
    }
    void attach(uint32_t parent, bool right, uint32_t node) {
        (right ? m_right : m_left)[parent] = node;
        m_parent[node] = parent;
    }
    // Makes q stand where p stood under p's parent.
    void relink(uint32_t p, uint32_t q) {
        uint32_t up = m_parent[p];
        if (m_right[up] == p) {
            m_right[up] = q;
        } else {
            m_left[up] = q;
        }
    }
    void replace(uint32_t p, uint32_t r) {
        m_parent[r] = m_parent[p];
        m_left[r] = m_left[p];
        m_right[r] = m_right[p];
        setParent(m_left[p], r);
        setParent(m_right[p], r);
        relink(p, r);
        m_parent[p] = kNil;
    }

    const PackRing* m_ring;
    // For each digest of a key, the position inserted last with it: a hint, checked against
    // the tree and the bytes before it is trusted.
    std::array<uint16_t, size_t{1} << kDigestBits> m_lastByDigest{};
    std::array<uint32_t, kRingSize + 1> m_left{};
    std::array<uint32_t, kRingSize + 1> m_right{};
    std::array<uint32_t, kRingSize + 1> m_parent{};
};

} // namespace

void descrambleData(std::span<uint8_t> data, uint8_t key, uint8_t step, uint32_t blockSize,
                    uint32_t limit) {
    scrambleBlocks<false>(data, key, step, blockSize, limit);
}

void scrambleData(std::span<uint8_t> data, uint8_t key, uint8_t step, uint32_t blockSize,
                  uint32_t limit) {
    scrambleBlocks<true>(data, key, step, blockSize, limit);
}

size_t lzssDecompress(std::span<const uint8_t> packed, std::span<uint8_t> out) {
    // The ring of the format holds the last 8,192 bytes written, output byte n at ring position
    // n + 1, and zeros before anything was written there: a match at ring position pos reads
    // from the output dist bytes back, dist = (n + 1 - pos) mod 8192 (8192 for 0).
    constexpr uint32_t kTokenBits = 1 + kPositionBits + kLengthBits;
    BitReader in(packed);
    uint8_t* const o = out.data();
    const size_t size = out.size();
    size_t n = 0;
    while (n < size) {
        if (in.waiting() < kTokenBits) {
            in.refill();
        }
        if (in.peek(1) != 0) {
            o[n++] = static_cast<uint8_t>(in.peek(9));
            in.skip(9);
            continue;
        }
        const uint32_t token = in.peek(kTokenBits);
        const uint32_t pos = (token >> kLengthBits) & kRingMask;
        if (pos == 0) {
            break;
        }
        in.skip(kTokenBits);
        const uint32_t length = (token & 0xf) + kMinMatch;
        uint32_t dist = static_cast<uint32_t>(n + 1 - pos) & kRingMask;
        if (dist == 0) {
            dist = kRingSize;
        }
        if (n >= dist && dist >= kMaxMatch && n + kMaxMatch <= size) {
            // Apart from what it writes and away from the end: one fixed copy, of which the
            // bytes past the match are written again by what follows.
            std::memcpy(o + n, o + n - dist, kMaxMatch);
            n += length;
            continue;
        }
        const size_t count = std::min<size_t>(length, size - n);
        // Byte by byte: the match may overlap what it writes, and early in the stream the ring
        // still holds its zeros.
        for (size_t i = 0; i < count; ++i) {
            o[n + i] = n + i >= dist ? o[n + i - dist] : 0;
        }
        n += count;
    }
    return n;
}

std::vector<uint8_t> lzssCompress(std::span<const uint8_t> data) {
    // The worst case is 9 bits a byte plus the end token; an empty input still has the token.
    BitWriter out(data.size() * 2 + 4);
    PackRing ring;
    auto tree = std::make_unique<MatchTree>(&ring);

    uint32_t r = 1;
    size_t next = 0;
    uint32_t lookahead = 0;
    while (lookahead < kMaxMatch && next < data.size()) {
        ring.set((r + lookahead) & kRingMask, data[next++]);
        ++lookahead;
    }
    uint32_t matchPos = 0;
    uint32_t matchLen = 0;
    if (lookahead > 0) {
        tree->insert(r, matchPos, matchLen);
        matchLen = 0; // the first token is a literal
    }
    while (lookahead > 0) {
        matchLen = std::min(matchLen, lookahead);
        uint32_t consumed;
        if (matchLen >= kMinMatch) {
            // A 0 bit, the position, the length.
            out.bits(matchPos << kLengthBits | (matchLen - kMinMatch),
                     1 + kPositionBits + kLengthBits);
            consumed = matchLen;
        } else {
            out.bits(1u << 8 | ring[r], 9);
            consumed = 1;
        }
        for (uint32_t i = 0; i < consumed; ++i) {
            uint32_t s = (r + kMaxMatch) & kRingMask;
            tree->remove(s);
            if (next < data.size()) {
                ring.set(s, data[next++]);
            } else {
                --lookahead;
            }
            r = (r + 1) & kRingMask;
            if (r != 0) {
                tree->insert(r, matchPos, matchLen);
            } else {
                matchLen = 0;
            }
        }
    }
    out.bits(0, 1);
    out.bits(0, kPositionBits);
    return out.take();
}

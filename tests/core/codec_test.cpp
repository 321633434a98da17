#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/files/codec.h"
#include "core/test_bytes.h"

namespace {

std::vector<uint8_t> iota(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{0});
    return v;
}

// Packs a text of '0' and '1' (spaces ignored) into bytes, most significant bit first.
std::vector<uint8_t> fromBits(const std::string& text) {
    std::vector<uint8_t> out;
    int used = 0;
    for (char c : text) {
        if (c != '0' && c != '1') {
            continue;
        }
        if (used % 8 == 0) {
            out.push_back(0);
        }
        if (c == '1') {
            out.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
        }
        ++used;
    }
    return out;
}

std::vector<uint8_t> unpack(const std::vector<uint8_t>& packed, size_t size) {
    std::vector<uint8_t> out(size, 0xEE);
    out.resize(lzssDecompress(packed, out));
    return out;
}

TEST(Scrambler, SevenBytesInBlocksOfFourProcessSixInBlocksOfFourAndTwo) {
    auto data = iota(7);
    descrambleData(data, 0x10, 1, 4, 0xFFFFFFFF);
    // Block of 4: the copy's bytes go to positions 3, 1, then 2, 0; block of 2: to 1, then 0.
    std::vector<uint8_t> want = {3 ^ 0x13, 1 ^ 0x11, 2 ^ 0x12, 0 ^ 0x10, 5 ^ 0x15, 4 ^ 0x14, 6};
    EXPECT_EQ(data, want);
    scrambleData(data, 0x10, 1, 4, 0xFFFFFFFF);
    EXPECT_EQ(data, iota(7));
}

TEST(Scrambler, ShortOddLengthsWithLargeBlocksAreLeftAlone) {
    // These once gave a negative processed length.
    for (auto [length, block] : {std::pair{1u, 8u}, {3u, 16u}, {1u, 256u}, {5u, 32u}}) {
        auto data = iota(length);
        descrambleData(data, 0x55, 3, block, 0xFFFFFFFF);
        EXPECT_EQ(data, iota(length)) << length << "/" << block;
        scrambleData(data, 0x55, 3, block, 0xFFFFFFFF);
        EXPECT_EQ(data, iota(length)) << length << "/" << block;
    }
}

TEST(Scrambler, RoundTripsAndLeavesTheShortTailAsItIs) {
    for (uint32_t block : {1u, 2u, 3u, 4u, 8u, 16u, 256u}) {
        for (size_t length = 0; length <= 70; ++length) {
            for (uint32_t limit : {0u, block * 4, 0xFFFFFFFFu}) {
                auto original = randomBytes(length, static_cast<uint32_t>(length * 31 + block));
                auto data = original;
                scrambleData(data, 0xA7, 0x3D, block, limit);
                if (limit == 0) {
                    EXPECT_EQ(data, original);
                }
                descrambleData(data, 0xA7, 0x3D, block, limit);
                ASSERT_EQ(data, original) << length << "/" << block << "/" << limit;
            }
        }
    }
    // 9 bytes in blocks of 8: 8 rounded, less the remainder 1 (below 8 / 4), so 7 are processed.
    auto data = iota(9);
    scrambleData(data, 0, 0, 8, 0xFFFFFFFF);
    EXPECT_EQ(data[7], 7);
    EXPECT_EQ(data[8], 8);
    EXPECT_NE(data[0], 0);
}

TEST(Scrambler, LimitStopsAfterTheBlockThatReachesIt) {
    auto data = iota(16);
    descrambleData(data, 0, 0, 4, 4);
    std::vector<uint8_t> want = iota(16);
    want[0] = 3, want[1] = 1, want[2] = 2, want[3] = 0;
    EXPECT_EQ(data, want);

    // A limit inside a block: the copy holds 3 bytes, the rest of the block reads zeros from
    // it, and nothing is read past the buffer.
    auto cut = iota(16);
    descrambleData(cut, 0, 0, 8, 3);
    std::vector<uint8_t> wantCut = {0, 0, 0, 2, 0, 1, 0, 0, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(cut, wantCut);
}

TEST(Lzss, TwentyEqualBytesAreALiteralASelfOverlappingCopyAndALiteral) {
    std::vector<uint8_t> data(20, 'a');
    auto packed = lzssCompress(data);
    // 1 'a'; 0, position 1, length 18 - 3; 1 'a'; 0, position 0 (the end). The end token's last
    // two bits fall in an incomplete byte, which is left for the reader to supply as zeros.
    auto want = fromBits("1 01100001  0 0000000000001 1111  1 01100001  0 0000000000000");
    ASSERT_EQ(want.size(), 7u);
    want.pop_back();
    EXPECT_EQ(packed, want);
    EXPECT_EQ(unpack(packed, 20), data);
}

TEST(Lzss, EmptyInputIsTheEndTokenAlone) {
    auto packed = lzssCompress({});
    EXPECT_EQ(packed, std::vector<uint8_t>{0});
    std::vector<uint8_t> out(4);
    EXPECT_EQ(lzssDecompress(packed, out), 0u);
    EXPECT_EQ(lzssDecompress({}, out), 0u);
}

struct LzssCase {
    const char* name;
    std::vector<uint8_t> data;
};

// Inputs of every kind the packer meets: runs, noise, text, repeats across the ring's wrap.
std::vector<LzssCase> lzssCases() {
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += "stage " + std::to_string(i % 7) + " enemy wave; ";
    }
    // Repeats further apart than the ring, and matches that cross its wrap.
    std::vector<uint8_t> far = randomBytes(3000, 7);
    std::vector<uint8_t> wrap;
    for (int i = 0; i < 8; ++i) {
        wrap.insert(wrap.end(), far.begin(), far.end());
    }
    std::vector<uint8_t> mixed;
    std::mt19937 rng(11);
    while (mixed.size() < (1u << 20)) {
        if (rng() % 2) {
            auto chunk = randomBytes(rng() % 300, static_cast<uint32_t>(mixed.size()));
            mixed.insert(mixed.end(), chunk.begin(), chunk.end());
        } else {
            mixed.insert(mixed.end(), rng() % 500, static_cast<uint8_t>(rng()));
        }
    }
    // Mostly zeros with short records among them, as a score file's body is.
    std::vector<uint8_t> sparse(200000, 0);
    for (size_t at = 0; at + 40 < sparse.size(); at += 700 + at % 97) {
        const std::vector<uint8_t> record = randomBytes(40, static_cast<uint32_t>(at));
        std::copy(record.begin(), record.end(), sparse.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return {
        {"one byte", {0x42}},
        {"18 equal", std::vector<uint8_t>(18, 7)},
        {"19 equal", std::vector<uint8_t>(19, 7)},
        {"zeros", std::vector<uint8_t>(10000, 0)},
        {"random 64 KiB", randomBytes(64 << 10, 3)},
        {"text", std::vector<uint8_t>(text.begin(), text.end())},
        {"ring wrap", wrap},
        {"1 MiB mixed", mixed},
        {"sparse records", sparse},
    };
}

TEST(Lzss, RoundTripsMixedInputs) {
    const std::vector<LzssCase> cases = lzssCases();
    for (const auto& c : cases) {
        auto packed = lzssCompress(c.data);
        EXPECT_LE(packed.size(), (c.data.size() * 9 + 14 + 7) / 8) << c.name;
        EXPECT_EQ(unpack(packed, c.data.size()), c.data) << c.name;
    }
    // A copy of 18 bytes costs 18 bits, so long runs shrink about eightfold.
    EXPECT_LT(lzssCompress(cases[3].data).size(), 1300u);
    EXPECT_LT(lzssCompress(cases[6].data).size(), cases[6].data.size() / 3);
}

// 64-bit FNV-1a.
uint64_t digest(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325u;
    for (uint8_t b : bytes) {
        h = (h ^ b) * 0x100000001b3u;
    }
    return h;
}

TEST(Lzss, PacksEveryInputToTheBytesItAlwaysHas) {
    // The files the game writes stay byte for byte what earlier versions wrote: the size and
    // digest of each input's packing, in the order of lzssCases().
    const struct {
        size_t size;
        uint64_t digest;
    } want[] = {
        {2, 0x09756207b5fdbc24u},    {5, 0x3cafd16d5f6e04c7u},      {5, 0x3c43116d5f119fa7u},
        {1255, 0x410d91197fb15a9cu}, {73696, 0xd7e1d3e5fe4267ccu},  {1035, 0x11a6c2a28b957d88u},
        {6002, 0x9789ac4f5da17485u}, {532943, 0xb5be84b3256e597fu}, {35991, 0x3503c5ad38c62cc7u},
    };
    const std::vector<LzssCase> cases = lzssCases();
    ASSERT_EQ(cases.size(), std::size(want));
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::vector<uint8_t> packed = lzssCompress(cases[i].data);
        EXPECT_EQ(packed.size(), want[i].size) << cases[i].name;
        EXPECT_EQ(digest(packed), want[i].digest) << cases[i].name;
    }
}

TEST(Lzss, DecoderFollowsHandMadeStreams) {
    struct Case {
        const char* name;
        std::string bits;
        size_t size;
        std::vector<uint8_t> want;
    } cases[] = {
        {"end token only", "0 0000000000000", 8, {}},
        {"copy overlapping its own output",
         "1 00000001  1 00000010  0 0000000000001 0001",
         8,
         {1, 2, 1, 2, 1, 2}},
        {"copy from never written ring positions", "0 0000001000000 0000", 8, {0, 0, 0}},
        {"stream cut short: the missing bits read as zeros", "1 00000101  1 1111", 8, {5, 0xF0}},
        {"stream longer than the output", "1 00000001  0 0000000000001 1111", 4, {1, 1, 1, 1}},
        {"copy wrapping the ring", "1 00001001  0 1111111111111 0000", 8, {9, 0, 0, 9}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unpack(fromBits(c.bits), c.size), c.want) << c.name;
    }
}

// The format as its ring describes it, one bit at a time: what the decoder must match.
std::vector<uint8_t> ringDecode(const std::vector<uint8_t>& packed, size_t size) {
    size_t bit = 0;
    auto bits = [&](int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i, ++bit) {
            const size_t at = bit / 8;
            v = v << 1 | (at < packed.size() ? (packed[at] >> (7 - bit % 8)) & 1 : 0);
        }
        return v;
    };
    std::vector<uint8_t> ring(8192, 0);
    std::vector<uint8_t> out;
    uint32_t r = 1;
    auto put = [&](uint8_t c) {
        out.push_back(c);
        ring[r] = c;
        r = (r + 1) & 8191;
    };
    while (out.size() < size) {
        if (bits(1) != 0) {
            put(static_cast<uint8_t>(bits(8)));
            continue;
        }
        const uint32_t pos = bits(13);
        if (pos == 0) {
            break;
        }
        const uint32_t count = bits(4) + 3;
        for (uint32_t i = 0; i < count && out.size() < size; ++i) {
            put(ring[(pos + i) & 8191]);
        }
    }
    return out;
}

TEST(Lzss, DecoderMatchesTheRingOnArbitraryStreams) {
    // Any bytes are a stream: copies from every distance, from ring positions not yet written,
    // overlapping and wrapping, cut off by the output's end at every offset, or by the input's.
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        std::vector<uint8_t> packed = randomBytes(4000 + seed * 611, seed);
        // Literal-heavy streams reach past the ring's size before the first end token.
        if (seed % 2 == 0) {
            for (size_t i = 0; i < packed.size(); i += 3) {
                packed[i] |= 0x80;
            }
        }
        for (size_t size :
             {size_t{1}, size_t{17}, size_t{8193}, size_t{9000 + seed}, size_t{40000}}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " size " << size);
            ASSERT_EQ(unpack(packed, size), ringDecode(packed, size));
        }
    }
}

} // namespace

// The one way bytes from outside are read and written: bounds-checked little-endian access
// over a byte span. A reader that runs past its end fails and stays failed, returning zeros,
// so a parser checks ok() once after a group of reads instead of after each one.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> data) : m_data(data) {}
    ByteReader(const uint8_t* data, size_t size) : m_data(data, size) {}

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] size_t pos() const { return m_pos; }
    [[nodiscard]] size_t size() const { return m_data.size(); }
    [[nodiscard]] size_t remaining() const { return m_ok ? m_data.size() - m_pos : 0; }
    [[nodiscard]] std::span<const uint8_t> data() const { return m_data; }
    // The bytes from the current position to the end.
    [[nodiscard]] std::span<const uint8_t> rest() const {
        return m_ok ? m_data.subspan(m_pos) : std::span<const uint8_t>{};
    }

    // Moves to an absolute offset; past the end fails.
    bool seek(size_t offset) {
        if (!m_ok || offset > m_data.size()) {
            return fail();
        }
        m_pos = offset;
        return true;
    }
    bool skip(size_t count) {
        if (!has(count)) {
            return fail();
        }
        m_pos += count;
        return true;
    }
    [[nodiscard]] bool has(size_t count) const { return m_ok && count <= m_data.size() - m_pos; }

    uint8_t u8() { return static_cast<uint8_t>(readLe(1)); }
    uint16_t u16() { return static_cast<uint16_t>(readLe(2)); }
    uint32_t u32() { return static_cast<uint32_t>(readLe(4)); }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() { return std::bit_cast<float>(u32()); }

    // Copies count bytes out; fails (and zero-fills) when fewer remain.
    bool bytes(void* out, size_t count) {
        if (!has(count)) {
            std::memset(out, 0, count);
            return fail();
        }
        std::memcpy(out, m_data.data() + m_pos, count);
        m_pos += count;
        return true;
    }
    // A view of the next count bytes; empty and failed when fewer remain.
    std::span<const uint8_t> span(size_t count) {
        if (!has(count)) {
            fail();
            return {};
        }
        auto out = m_data.subspan(m_pos, count);
        m_pos += count;
        return out;
    }
    // A fixed-length text field, cut at its first NUL; always consumes the whole field.
    std::string fixedString(size_t length) {
        auto field = span(length);
        size_t n = 0;
        while (n < field.size() && field[n] != 0) {
            ++n;
        }
        return std::string(reinterpret_cast<const char*>(field.data()), n);
    }
    // A NUL-terminated text; fails when no NUL is found before the end.
    std::string cString() {
        if (!m_ok) {
            return {};
        }
        for (size_t i = m_pos; i < m_data.size(); ++i) {
            if (m_data[i] == 0) {
                std::string out(reinterpret_cast<const char*>(m_data.data() + m_pos), i - m_pos);
                m_pos = i + 1;
                return out;
            }
        }
        fail();
        return {};
    }

    // A sub-span at an absolute offset, checked against this reader's bytes.
    [[nodiscard]] std::optional<std::span<const uint8_t>> at(size_t offset, size_t count) const {
        if (offset > m_data.size() || count > m_data.size() - offset) {
            return std::nullopt;
        }
        return m_data.subspan(offset, count);
    }

    bool fail() {
        m_ok = false;
        return false;
    }

private:
    uint64_t readLe(size_t n) {
        if (!has(n)) {
            fail();
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            v |= static_cast<uint64_t>(m_data[m_pos + i]) << (8 * i);
        }
        m_pos += n;
        return v;
    }

    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Little-endian reads of a value at a checked offset, for code that walks a buffer itself.
[[nodiscard]] inline std::optional<uint32_t> readU32At(std::span<const uint8_t> data,
                                                       size_t offset) {
    if (offset > data.size() || data.size() - offset < 4) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
           static_cast<uint32_t>(data[offset + 2]) << 16 |
           static_cast<uint32_t>(data[offset + 3]) << 24;
}

class ByteWriter {
public:
    [[nodiscard]] const std::vector<uint8_t>& bytes() const { return m_out; }
    [[nodiscard]] std::vector<uint8_t>&& take() { return std::move(m_out); }
    [[nodiscard]] size_t size() const { return m_out.size(); }

    void u8(uint8_t v) { m_out.push_back(v); }
    void u16(uint16_t v) { writeLe(v, 2); }
    void u32(uint32_t v) { writeLe(v, 4); }
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void bytes(std::span<const uint8_t> data) {
        m_out.insert(m_out.end(), data.begin(), data.end());
    }
    void bytes(const void* data, size_t count) {
        bytes(std::span<const uint8_t>(static_cast<const uint8_t*>(data), count));
    }
    void zeros(size_t count) { m_out.insert(m_out.end(), count, 0); }
    // A fixed-length text field: cut to length - 1 so that it always ends in a NUL.
    void fixedString(std::string_view text, size_t length) {
        if (length == 0) {
            return;
        }
        size_t n = text.size() < length - 1 ? text.size() : length - 1;
        bytes(text.data(), n);
        zeros(length - n);
    }
    void cString(std::string_view text) {
        bytes(text.data(), text.size());
        u8(0);
    }
    // Overwrites a value written earlier (sizes and offsets known only later).
    void patchU32(size_t offset, uint32_t v) {
        for (size_t i = 0; i < 4 && offset + i < m_out.size(); ++i) {
            m_out[offset + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    void alignTo(size_t alignment) {
        while (alignment > 1 && m_out.size() % alignment != 0) {
            m_out.push_back(0);
        }
    }

private:
    void writeLe(uint64_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            m_out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }

    std::vector<uint8_t> m_out;
};

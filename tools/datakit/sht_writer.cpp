/*
 * Turns a text description of shots into the bytes of a shot file, in two stages joined by a
 * ShtFile. The parser takes one line at a time and fills the header and the list of tables, a shot
 * line going to the last table opened. The writer then lays out the tables' records first, because
 * the header carries their offsets, and puts the header in front of them. The first bad line stops
 * the reading, and the message comes from the TextSource that the parser shares with its caller.
 */
#include "datakit/sht_writer.h"

#include <optional>

#include "core/files/bytes.h"
#include "datakit/host_file.h"

namespace datakit {

namespace {

// Writes one record of 88 bytes, the same size for a shot and for a terminator. The runs of zeros
// keep the fields after them at their places, so a change to one of them shifts the rest of the
// record.
void writeShot(ByteWriter& w, const ShtShot& s) {
    w.i8(s.m_rate);
    w.i8(s.m_phase);
    w.i16(s.m_damage);
    w.f32(s.m_offset.x);
    w.f32(s.m_offset.y);
    w.f32(s.m_size.x);
    w.f32(s.m_size.y);
    w.f32(s.m_angle);
    w.f32(s.m_speed);
    w.zeros(4);
    w.u8(s.m_option);
    w.u8(s.m_kind);
    w.i16(s.m_script);
    w.i16(s.m_sound);
    w.i8(s.m_rate2);
    w.i8(s.m_phase2);
    w.u32(s.m_spawnCallback);
    w.u32(s.m_frameCallback);
    w.zeros(4);
    w.u32(s.m_hitCallback);
    w.zeros(32);
}

// All kShtMaxTables offset slots are written, used or not, so the header has a fixed size and
// offsets must point to that many values.
void writeHeader(ByteWriter& w, const ShtHeader& h, const uint32_t* offsets) {
    w.u16(0);
    w.u16(h.m_tableCount);
    w.f32(h.m_hitRadius);
    w.f32(h.m_itemSize);
    w.f32(h.m_itemBoxSize);
    for (float s : h.m_speeds) {
        w.f32(s);
    }
    w.i32(h.m_levels);
    w.i32(h.m_powerPerLevel);
    w.i32(h.m_damageCap);
    w.zeros(20);
    for (const Vec2& o : h.m_optionOffsets) {
        w.f32(o.x);
        w.f32(o.y);
    }
    for (const Vec2& o : h.m_optionOffsetsFocused) {
        w.f32(o.x);
        w.f32(o.y);
    }
    for (int32_t i = 0; i < kShtMaxTables; ++i) {
        w.u32(offsets[i]);
    }
}

struct ShotKey {
    const char* name;
    int64_t min;
    int64_t max;
};

// The position of a key here is the case number in setShotKey, so the two must change together.
// The ranges are what let its casts to narrower types keep the value.
constexpr ShotKey kShotKeys[] = {
    {"option", 0, kShtMaxOption},
    {"persist", 0, kShtMaxOption},
    {"kind", 0, 255},
    {"script", -kShtSpriteScriptBase, INT16_MAX},
    {"sound", -1, kShtSoundCount - 1},
    {"rate2", 0, INT8_MAX},
    {"phase2", 0, INT8_MAX},
    {"spawn", 0, UINT32_MAX},
    {"frame", 0, UINT32_MAX},
    {"hit", 0, UINT32_MAX},
};

// Expects v to be within the range of its key. Option and persist share one byte, low half and
// high half, and each leaves the other's half alone, so their order in the line does not matter:
// option 3 with persist 2 gives 0x23.
void setShotKey(ShtShot* s, size_t key, int64_t v) {
    switch (key) {
    case 0:
        s->m_option = static_cast<uint8_t>((s->m_option & 0xf0) | v);
        break;
    case 1:
        s->m_option = static_cast<uint8_t>((s->m_option & 0x0f) | (v << 4));
        break;
    case 2:
        s->m_kind = static_cast<uint8_t>(v);
        break;
    case 3:
        s->m_script = static_cast<int16_t>(v);
        break;
    case 4:
        s->m_sound = static_cast<int16_t>(v);
        break;
    case 5:
        s->m_rate2 = static_cast<int8_t>(v);
        break;
    case 6:
        s->m_phase2 = static_cast<int8_t>(v);
        break;
    case 7:
        s->m_spawnCallback = static_cast<uint32_t>(v);
        break;
    case 8:
        s->m_frameCallback = static_cast<uint32_t>(v);
        break;
    default:
        s->m_hitCallback = static_cast<uint32_t>(v);
        break;
    }
}

struct Parser {
    TextSource* src;
    ShtFile* out;

    // Reads count numbers from word from on into v, which must have room for them. Words after
    // those are left to the caller.
    bool floats(const SourceLine& w, size_t from, size_t count, float* v) {
        if (w.size() < from + count) {
            return src->fail("too few numbers");
        }
        for (size_t i = 0; i < count; ++i) {
            auto f = parseFloat(w[from + i], kFiniteMin, kFiniteMax);
            if (!f) {
                return src->fail("not a number: " + w[from + i]);
            }
            v[i] = *f;
        }
        return true;
    }

    // Reports the error itself, so a caller that gets no value only has to return false.
    std::optional<int64_t> integer(const std::string& word, int64_t min, int64_t max) {
        auto n = parseInteger(word, min, max);
        if (!n) {
            (void)src->fail("not an integer from " + std::to_string(min) + " to " +
                            std::to_string(max) + ": " + word);
        }
        return n;
    }

    bool shot(const SourceLine& w) {
        if (out->m_tables.empty()) {
            return src->fail("a shot before the first table");
        }
        if (w.size() < 10) {
            return src->fail("shot RATE PHASE DAMAGE X Y W H ANGLE SPEED [KEY VALUE]...");
        }
        ShtShot s;
        // The range starts at 0 because a negative rate marks the end of a table in the written
        // file.
        auto rate = integer(w[1], 0, INT8_MAX);
        auto phase = integer(w[2], 0, INT8_MAX);
        auto damage = integer(w[3], INT16_MIN, INT16_MAX);
        float v[6];
        if (!rate || !phase || !damage || !floats(w, 4, 6, v)) {
            return false;
        }
        s.m_rate = static_cast<int8_t>(*rate);
        s.m_phase = static_cast<int8_t>(*phase);
        s.m_damage = static_cast<int16_t>(*damage);
        s.m_offset = {v[0], v[1]};
        s.m_size = {v[2], v[3]};
        s.m_angle = v[4];
        s.m_speed = v[5];
        // The first ten words are fixed, so the pairs start at word 10. A key without a value is
        // refused before the word after it is read, and a key given twice keeps its last value.
        for (size_t i = 10; i < w.size(); i += 2) {
            size_t key = 0;
            while (key < std::size(kShotKeys) && w[i] != kShotKeys[key].name) {
                ++key;
            }
            if (key == std::size(kShotKeys) || i + 1 >= w.size()) {
                return src->fail("not a key with a value: " + w[i]);
            }
            auto n = integer(w[i + 1], kShotKeys[key].min, kShotKeys[key].max);
            if (!n) {
                return false;
            }
            setShotKey(&s, key, *n);
        }
        // Reached only when every word was accepted, so a table never holds half a shot.
        out->m_tables.back().push_back(s);
        return true;
    }

    bool line(const SourceLine& w) {
        ShtHeader& h = out->m_header;
        const std::string& op = w[0];
        // The word count is part of these tests, so a known word with the wrong number of words
        // ends at the unknown line message. Only shot checks its own length.
        if (op == "levels" && w.size() == 2) {
            auto n = integer(w[1], 1, kShtMaxLevels);
            // A level count is at least 1, which leaves 0 free to mean that none was read;
            // parseShtText tests for it.
            h.m_levels = n ? static_cast<int32_t>(*n) : 0;
            return n.has_value();
        }
        if (op == "cap" && w.size() == 2) {
            auto n = integer(w[1], 0, INT32_MAX);
            h.m_damageCap = n ? static_cast<int32_t>(*n) : 0;
            return n.has_value();
        }
        if (op == "speeds" && w.size() == 5) {
            return floats(w, 1, 4, h.m_speeds);
        }
        if (op == "option" && w.size() == 6) {
            auto n = integer(w[1], 0, kShtOptionOffsetCount - 1);
            float v[4];
            if (!n || !floats(w, 2, 4, v)) {
                return false;
            }
            h.m_optionOffsets[*n] = {v[0], v[1]};
            h.m_optionOffsetsFocused[*n] = {v[2], v[3]};
            return true;
        }
        if (op == "table" && w.size() == 1) {
            if (out->m_tables.size() >= kShtMaxTables) {
                return src->fail("more than 20 tables");
            }
            out->m_tables.emplace_back();
            return true;
        }
        if (op == "shot") {
            return shot(w);
        }
        return src->fail("unknown line: " + op);
    }
};

} // namespace

std::vector<uint8_t> writeShotFile(const ShtFile& file) {
    ShtHeader h = file.m_header;
    // The count comes from the list of tables, whatever the given header says.
    h.m_tableCount = static_cast<uint16_t>(file.m_tables.size());
    uint32_t offsets[kShtMaxTables] = {};
    ByteWriter body;
    for (size_t t = 0; t < file.m_tables.size() && t < kShtMaxTables; ++t) {
        // Offsets count from the start of the records, not of the file. A first table of two shots
        // takes three records with its terminator, 264 bytes, so the second table gets offset 264.
        offsets[t] = static_cast<uint32_t>(body.size());
        for (const ShtShot& s : file.m_tables[t]) {
            writeShot(body, s);
        }
        // The terminator: a whole entry whose rate is negative.
        ShtShot end;
        end.m_rate = -1;
        writeShot(body, end);
    }
    ByteWriter w;
    writeHeader(w, h, offsets);
    w.bytes(body.bytes());
    return w.take();
}

bool parseShtText(std::string_view text, ShtFile* out, std::string* error,
                  std::string_view sourceName) {
    TextSource src(sourceName, text);
    *out = ShtFile{};
    Parser p{&src, out};
    SourceLine line;
    bool ok = true;
    while (ok && src.next(&line)) {
        ok = p.line(line);
    }
    if (ok && !src.failed() && out->m_header.m_levels == 0) {
        ok = src.failWhole("no levels line");
    }
    // The loop ends both at the end of the text and on a read error, so the source is asked which
    // it was.
    if (!ok || src.failed()) {
        if (error != nullptr) {
            *error = src.error();
        }
        return false;
    }
    out->m_header.m_tableCount = static_cast<uint16_t>(out->m_tables.size());
    return true;
}

bool assembleSht(std::string_view text, std::vector<uint8_t>* out, std::string* error,
                 std::string_view sourceName) {
    ShtFile file;
    // The caller's bytes are replaced only after the whole text was accepted.
    if (!parseShtText(text, &file, error, sourceName)) {
        return false;
    }
    *out = writeShotFile(file);
    return true;
}

int shtCommand(const std::vector<std::string>& args) {
    return textToFileCommand("sht", assembleSht, args);
}

} // namespace datakit

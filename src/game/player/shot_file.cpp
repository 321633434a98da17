/*
 * Turns the bytes of a shot file into an ShtFile, or into null with one logged reason.
 * parseShotFile reads the header first and checks its counts, speeds and option offsets, because
 * the table count bounds the loop that follows. readTable then walks one table at a time: readShot
 * decodes an entry and badShot judges it before it is kept. The first failure ends the load and
 * frees what was built so far. Some header values are replaced by constants at the end, whatever
 * the file held.
 */
#include "game/player/shot_file.h"

#include <cmath>

#include "core/files/bytes.h"
#include "core/log/log.h"

namespace {

bool refuse(const char* name, const char* why) {
    logErrorPrintf(&g_log, "error : %s : %s\r\n", name, why);
    return false;
}

// Reads in file order without checks. Reads and skips add up to 304 bytes, which is kShtHeaderSize
// (0x130), so a change here must keep that sum.
void readHeader(ByteReader& in, ShtHeader* h) {
    (void)in.u16();
    h->m_tableCount = in.u16();
    h->m_hitRadius = in.f32();
    h->m_itemSize = in.f32();
    h->m_itemBoxSize = in.f32();
    for (float& s : h->m_speeds) {
        s = in.f32();
    }
    h->m_levels = in.i32();
    h->m_powerPerLevel = in.i32();
    h->m_damageCap = in.i32();
    (void)in.skip(20);
    for (Vec2& o : h->m_optionOffsets) {
        o.x = in.f32();
        o.y = in.f32();
    }
    for (Vec2& o : h->m_optionOffsetsFocused) {
        o.x = in.f32();
        o.y = in.f32();
    }
    for (uint32_t& off : h->m_tableOffsets) {
        off = in.u32();
    }
}

// Consumes 88 bytes with its skips, as kShtShotSize says, which leaves the reader on the rate byte
// of the next entry.
void readShot(ByteReader& in, ShtShot* s) {
    s->m_rate = in.i8();
    s->m_phase = in.i8();
    s->m_damage = in.i16();
    s->m_offset.x = in.f32();
    s->m_offset.y = in.f32();
    s->m_size.x = in.f32();
    s->m_size.y = in.f32();
    s->m_angle = in.f32();
    s->m_speed = in.f32();
    (void)in.skip(4);
    s->m_option = in.u8();
    s->m_kind = in.u8();
    s->m_script = in.i16();
    s->m_sound = in.i16();
    s->m_rate2 = in.i8();
    s->m_phase2 = in.i8();
    s->m_spawnCallback = in.u32();
    s->m_frameCallback = in.u32();
    (void)in.skip(4);
    s->m_hitCallback = in.u32();
    (void)in.skip(32);
}

// The reason an entry cannot be used, or null.
const char* badShot(const ShtShot& s, int32_t scriptCount) {
    // Both nibbles may go up to 4: 0x42 passes, its low nibble 2 meaning option 1, while 0x50 is
    // refused for its high nibble.
    if ((s.m_option & 0xf) > kShtMaxOption || (s.m_option >> 4) > kShtMaxOption) {
        return "an entry names an option that does not exist";
    }
    if (s.m_sound < -1 || s.m_sound >= kShtSoundCount) {
        return "an entry names a sound effect that does not exist";
    }
    // The sum is made in 32 bits and cannot wrap: a stored -5 gives script 0, and -6 is refused.
    // With scriptCount 0 there is no upper bound to check against.
    const int32_t script = s.m_script + kShtSpriteScriptBase;
    if (script < 0 || (scriptCount > 0 && script >= scriptCount)) {
        return "an entry names a sprite script that does not exist";
    }
    if (!std::isfinite(s.m_angle) || !std::isfinite(s.m_speed) || !std::isfinite(s.m_offset.x) ||
        !std::isfinite(s.m_offset.y)) {
        return "an entry holds a value that is not a number";
    }
    return nullptr;
}

bool readTable(std::span<const uint8_t> image, uint32_t offset, const char* name,
               int32_t scriptCount, std::vector<ShtShot>* table) {
    // The caller has made sure that the image holds a whole header, so this unsigned subtraction
    // cannot wrap.
    if (offset > image.size() - kShtHeaderSize) {
        return refuse(name, "a shot table lies outside the file");
    }
    ByteReader in(image);
    (void)in.seek(kShtHeaderSize + offset);
    while (true) {
        if (!in.has(1)) {
            return refuse(name, "a shot table has no end");
        }
        // The end mark is looked for before an entry is read, so a single negative byte ends the
        // table, even as the last byte of the file.
        if (static_cast<int8_t>(image[in.pos()]) < 0) {
            return true;
        }
        ShtShot s;
        readShot(in, &s);
        if (!in.ok()) {
            return refuse(name, "a shot table has no end");
        }
        if (const char* why = badShot(s, scriptCount)) {
            return refuse(name, why);
        }
        table->push_back(s);
    }
}

} // namespace

std::unique_ptr<ShtFile> parseShotFile(std::span<const uint8_t> image, const char* name,
                                       int32_t scriptCount) {
    if (image.size() < kShtHeaderSize) {
        (void)refuse(name, "the file is shorter than its header");
        return nullptr;
    }
    auto file = std::make_unique<ShtFile>();
    ShtHeader& h = file->m_header;
    ByteReader in(image);
    readHeader(in, &h);
    // Keeps the table loop below inside m_tableOffsets, which has kShtMaxTables places.
    if (h.m_tableCount > kShtMaxTables) {
        (void)refuse(name, "the file has more shot tables than it can hold");
        return nullptr;
    }
    if (h.m_levels < 1 || h.m_levels > kShtMaxLevels) {
        (void)refuse(name, "the number of power levels is out of range");
        return nullptr;
    }
    for (float s : h.m_speeds) {
        if (!std::isfinite(s) || std::fabs(s) > 64.0f) {
            (void)refuse(name, "a movement speed is out of range");
            return nullptr;
        }
    }
    for (int32_t i = 0; i < kShtOptionOffsetCount; ++i) {
        const Vec2 a = h.m_optionOffsets[i];
        const Vec2 b = h.m_optionOffsetsFocused[i];
        // Negated so that a NaN, for which these comparisons are false, is refused as well.
        if (!(std::fabs(a.x) < 4096.0f && std::fabs(a.y) < 4096.0f && std::fabs(b.x) < 4096.0f &&
              std::fabs(b.y) < 4096.0f)) {
            (void)refuse(name, "an option offset is out of range");
            return nullptr;
        }
    }
    file->m_tables.resize(h.m_tableCount);
    for (int32_t t = 0; t < h.m_tableCount; ++t) {
        if (!readTable(image, h.m_tableOffsets[t], name, scriptCount, &file->m_tables[t])) {
            return nullptr;
        }
    }
    h.m_hitRadius = kShtHitRadius;
    h.m_itemSize = kShtItemSize;
    h.m_itemBoxSize = kShtItemBoxSize;
    h.m_powerPerLevel = kShtPowerPerLevel;
    // A negative cap would turn every hit into healing.
    if (h.m_damageCap < 0) {
        h.m_damageCap = 0;
    }
    return file;
}

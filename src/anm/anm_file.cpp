/*
 * Loads an animation file into its record and refuses it when a checked offset, size or script
 * does not fit the image. readAnmFile fetches the bytes and hands them to parseAnmImage, which
 * walks the entry chain twice: once over the headers for the totals that size the arrays, once to
 * check and fill each entry through parseEntry. Script lengths come from validateAnmScript. The
 * record owns the bytes and script rows point straight into them, so the image has to live as long
 * as the rows are used.
 */
#include "anm/anm_file.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

#include "anm/anm_opcodes.h"
#include "core/files/bytes.h"
#include "core/log/log.h"
#include "platform/os/os.h"

const uint32_t g_anmTexBytesPerPixel[9] = {4, 4, 2, 2, 3, 2, 2, 1, 1};

namespace {

// Far above anything the game ships; keeps the record arrays small when a count is damaged.
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxTotal = 1u << 20;

bool damaged(const char* name, const char* why) {
    logErrorPrintf(&g_log, "error : %s is damaged (%s)\r\n", name, why);
    return false;
}

// Takes the reader by value, so the caller's position stays put. The fields and skips cover 40 of
// the header's 64 bytes; the tables start at 64, not where this stops.
AnmEntryHeader readEntryHeader(ByteReader r) {
    AnmEntryHeader h;
    h.version = r.u32();
    h.spriteCount = r.u16();
    h.scriptCount = r.u16();
    r.skip(2);
    h.width = r.u16();
    h.height = r.u16();
    h.format = r.u16();
    h.nameOffset = r.u32();
    h.x = r.i16();
    h.y = r.i16();
    r.skip(4);
    h.blockOffset = r.u32();
    h.embedded = r.u8();
    r.skip(1);
    h.halfSize = r.u8();
    r.skip(1);
    h.nextOffset = r.u32();
    return h;
}

// Checks one entry and fills its record from the file image.
bool parseEntry(const char* fileName, std::span<const uint8_t> image, uint32_t start,
                AnmTextureInf* entry) {
    ByteReader all(image);
    const AnmEntryHeader& h = entry->m_header;
    if (!img::isPixelFormat(h.format)) {
        return damaged(fileName, "texture format");
    }
    if (h.width == 0 || h.height == 0) {
        return damaged(fileName, "texture size");
    }
    // Three sprites and two scripts need 64 + 12 + 16 = 92 bytes. The sum is 64-bit, so adding
    // start cannot wrap, and one test covers the row reads of both loops.
    const uint64_t tables = uint64_t{kAnmEntryHeaderSize} +
                            uint64_t{kAnmSpriteRowSize} * h.spriteCount +
                            uint64_t{kAnmScriptRowSize} * h.scriptCount;
    if (start + tables > image.size()) {
        return damaged(fileName, "entry tables");
    }
    ByteReader r(image);
    r.seek(start + kAnmEntryHeaderSize);
    for (uint32_t i = 0; i < h.spriteCount; ++i) {
        const uint64_t at = uint64_t{start} + r.u32();
        // Row offsets count from the entry's start, not the image's. The bound is tested in 64
        // bits before the cast, which could cut the value where size_t is narrower.
        auto def =
            at <= image.size() ? all.at(static_cast<size_t>(at), kAnmSpriteDefSize) : std::nullopt;
        if (!def) {
            return damaged(fileName, "sprite definition");
        }
        ByteReader d(*def);
        d.skip(4);
        AnmSpriteDef s;
        s.x = d.f32();
        s.y = d.f32();
        s.width = d.f32();
        s.height = d.f32();
        entry->m_spriteDefs.push_back(s);
    }
    for (uint32_t i = 0; i < h.scriptCount; ++i) {
        r.skip(4);
        const uint64_t at = uint64_t{start} + r.u32();
        if (at >= image.size()) {
            return damaged(fileName, "script offset");
        }
        std::string why;
        // The row gives no length, so the script is offered everything up to the image's end and
        // its end marker decides.
        const uint32_t length = validateAnmScript(image.subspan(static_cast<size_t>(at)), &why);
        if (length == 0) {
            return damaged(fileName, why.c_str());
        }
        entry->m_scriptRows.push_back({nullptr, length});
        // Needs image to be the record's own buffer: the pointer is kept after this returns, and
        // scripts write through it.
        entry->m_scriptRows.back().start = const_cast<uint8_t*>(image.data()) + at;
    }
    if (h.embedded != 0) {
        const uint64_t at = uint64_t{start} + h.blockOffset;
        auto head = at <= image.size() ? all.at(static_cast<size_t>(at), kAnmTextureBlockHeaderSize)
                                       : std::nullopt;
        if (!head) {
            return damaged(fileName, "texture block");
        }
        ByteReader b(*head);
        b.skip(6);
        const int32_t format = b.i16();
        const int32_t w = b.i16();
        const int32_t hgt = b.i16();
        if (!img::isPixelFormat(format) || w <= 0 || hgt <= 0) {
            return damaged(fileName, "texture block header");
        }
        // Both sides are positive 16-bit values, so the 64-bit product cannot overflow: 256 by 128
        // at 4 bytes a texel needs 131072 bytes after the 16-byte block header.
        const uint64_t bytes = uint64_t(w) * uint64_t(hgt) * img::pixelFormatBytes(format);
        if (at + kAnmTextureBlockHeaderSize + bytes > image.size()) {
            return damaged(fileName, "texture block pixels");
        }
        return true;
    }
    const uint64_t nameAt = uint64_t{start} + h.nameOffset;
    if (nameAt >= image.size()) {
        return damaged(fileName, "texture name");
    }
    ByteReader n(image);
    n.seek(static_cast<size_t>(nameAt));
    entry->m_name = n.cString();
    if (!n.ok()) {
        return damaged(fileName, "texture name");
    }
    return true;
}

} // namespace

// Steps from instruction to instruction by their size fields, noting starts and jump targets. A
// 20-byte instruction and an 8-byte end marker give starts 0 and 20 and length 28; a jump to 20
// passes, one to 8 or 28 does not. Success is at least 8, so 0 can only mean failure.
uint32_t validateAnmScript(std::span<const uint8_t> bytes, std::string* why) {
    std::unordered_set<uint32_t> starts;
    std::vector<uint32_t> targets;
    size_t pos = 0;
    while (true) {
        ByteReader r(bytes);
        if (!r.seek(pos) || !r.has(kAnmInstrHeaderSize)) {
            *why = "script without end";
            return 0;
        }
        const int16_t opcode = r.i16();
        const uint16_t size = r.u16();
        // The minimum size also guarantees that the walk moves on, as a size of 0 would repeat the
        // same instruction for ever. pos lies within bytes here, so the subtraction cannot wrap.
        if (size < kAnmInstrHeaderSize || size % 4 != 0 || size > bytes.size() - pos) {
            *why = "instruction size";
            return 0;
        }
        const AnmOpInfo* op = findAnmOp(opcode);
        // The operand string has one character per 4-byte operand, so three need a size of 20.
        // Opcodes unknown to findAnmOp pass on size alone.
        if (op != nullptr && size < kAnmInstrHeaderSize + 4 * op->operands.size()) {
            *why = "instruction operands";
            return 0;
        }
        starts.insert(static_cast<uint32_t>(pos));
        if (op != nullptr) {
            const size_t jump = op->operands.find('o');
            if (jump != std::string_view::npos) {
                // An 'o' at index 2 puts the target at pos + 8 + 8. Targets count from the
                // script's start, as the noted starts do.
                targets.push_back(*readU32At(bytes, pos + kAnmInstrHeaderSize + 4 * jump));
            }
        }
        pos += size;
        if (static_cast<AnmOp>(opcode) == AnmOp::End) {
            break;
        }
    }
    // Waits for the end of the walk because a forward jump names a start that has not been reached
    // yet.
    for (uint32_t t : targets) {
        if (!starts.contains(t)) {
            *why = "jump target";
            return 0;
        }
    }
    return static_cast<uint32_t>(pos);
}

int32_t parseAnmImage(AnmFileInf* file, FileBuffer image) {
    const std::span<const uint8_t> bytes = image.bytes();
    const char* name = file->m_name;
    // First walk: the chain and the totals.
    uint64_t sprites = 0;
    uint64_t scripts = 0;
    std::vector<uint32_t> starts;
    uint64_t at = 0;
    while (true) {
        if (at + kAnmEntryHeaderSize > bytes.size() || starts.size() >= kMaxEntries) {
            damaged(name, "entry chain");
            return -1;
        }
        ByteReader r(bytes);
        r.seek(static_cast<size_t>(at));
        const AnmEntryHeader h = readEntryHeader(r);
        starts.push_back(static_cast<uint32_t>(at));
        sprites += h.spriteCount;
        scripts += h.scriptCount;
        if (h.nextOffset == 0) {
            break;
        }
        // nextOffset counts from the current entry and is not zero here, so the position only
        // grows and the chain cannot loop.
        at += h.nextOffset;
    }
    if (sprites > kMaxTotal || scripts > kMaxTotal) {
        damaged(name, "counts");
        return -1;
    }
    file->m_entryCount = static_cast<int32_t>(starts.size());
    file->m_spriteCount = static_cast<int32_t>(sprites);
    file->m_scriptCount = static_cast<int32_t>(scripts);
    file->m_textures = std::make_unique<AnmTextureInf[]>(starts.size());
    file->m_sprites = std::make_unique<AnmSpriteInf[]>(sprites);
    file->m_scripts = std::make_unique<AnmScript[]>(scripts);
    // Moved before the second walk because script rows keep pointers into the buffer; the span is
    // then taken again from the new owner.
    file->m_fileImage = std::move(image);
    // Second walk: every entry checked, image files read.
    const std::span<const uint8_t> kept = file->m_fileImage.bytes();
    for (size_t i = 0; i < starts.size(); ++i) {
        AnmTextureInf* entry = &file->m_textures[i];
        ByteReader r(kept);
        r.seek(starts[i]);
        entry->m_header = readEntryHeader(r);
        entry->m_entryOffset = starts[i];
        if (entry->m_header.version != kAnmVersion) {
            logErrorPrintf(&g_log, "アニメのバージョンが違います %s\r\n", name);
            return -1;
        }
        if (!parseEntry(name, kept, starts[i], entry)) {
            return -1;
        }
        // An empty name or one starting with '@' has no image file to read. A name that
        // isSafeRelativeName turns down leaves m_imageFile null and takes the same error path as
        // an unreadable file.
        if (entry->m_header.embedded == 0 && !entry->m_name.empty() && entry->m_name[0] != '@') {
            if (os::isSafeRelativeName(entry->m_name)) {
                uint32_t size = 0;
                entry->m_imageFile = readFileWhole(entry->m_name.c_str(), &size, 1);
            }
            if (!entry->m_imageFile) {
                logErrorPrintf(
                    &g_log, "テクスチャ %s が読み込めません。データが失われてるか壊れています\r\n",
                    entry->m_name.c_str());
                return -1;
            }
        }
    }
    file->m_prototypes = std::make_unique<AnmVmInf[]>(scripts);
    return 0;
}

int32_t readAnmFile(AnmFileInf* file, const char* name) {
    uint32_t size = 0;
    FileBuffer image = readFileWhole(name, &size, 0);
    if (!image) {
        logErrorPrintf(&g_log, "error : %s cannot be read from the data archive\r\n", name);
        return -1;
    }
    // strncpy adds no terminator when the name fills the array, hence the next line; longer names
    // are cut to 259 characters. The copy comes first because parseAnmImage logs with m_name.
    std::strncpy(file->m_name, name, sizeof file->m_name - 1);
    file->m_name[sizeof file->m_name - 1] = '\0';
    return parseAnmImage(file, std::move(image));
}

/*
 * Checks script files before use and merges the subs of the accepted ones into one table sorted by
 * name. loadEcl reads a file and hands it to registerScript, which has checkScriptImage verify the
 * layout and each instruction, stores the image, adds its rows and passes any include section to
 * includeHook. loadIncludes works through such a section and calls loadEcl again for nested
 * scripts; m_loading stops cycles and m_failedIncludes carries failures outward. Table rows point
 * into the stored images and start maps, so these must stay as they are while the table is in use.
 */
#include "game/enemy/script_file.h"

#include <algorithm>
#include <cstring>

#include "core/files/bytes.h"
#include "core/log/log.h"

namespace {

// Returns false in every case, so a check can report and leave in one statement. reason may be
// null when the caller does not want the text.
bool fail(std::string* reason, std::string text) {
    if (reason) {
        *reason = std::move(text);
    }
    return false;
}

// The offset is compared first, so the subtraction cannot wrap. With 10 bytes and offset 7, only 3
// remain and the answer is false.
bool hasTag(std::span<const uint8_t> data, size_t offset, const char* tag) {
    return offset <= data.size() && data.size() - offset >= 4 &&
           std::memcmp(data.data() + offset, tag, 4) == 0;
}

// Reads a count and then that many NUL-terminated names. The views point into the section's own
// bytes and are valid only as long as those are.
bool readNameList(ByteReader& r, std::vector<std::string_view>* out) {
    uint32_t count = r.u32();
    if (!r.ok()) {
        return false;
    }
    // Every name takes at least its NUL, so a damaged count ends at the section's end.
    for (uint32_t i = 0; i < count; ++i) {
        size_t start = r.pos();
        r.cString();
        if (!r.ok()) {
            return false;
        }
        // The reader now stands after the NUL, hence the 1 taken off: a name from 8 to position 12
        // has 3 characters.
        out->emplace_back(reinterpret_cast<const char*>(r.data().data() + start),
                          r.pos() - start - 1);
    }
    return true;
}

// The row of an opcode in the core set, else in the owner's; nullptr when neither has one.
const SptOpInfo* opInfo(int16_t opcode, std::span<const SptOpInfo> ownerOps) {
    const SptOpInfo* op = findSptOp(kSptCoreOps, opcode);
    return op ? op : findSptOp(ownerOps, opcode);
}

// Checks one instruction's parameters against its size, by the letters of its signature;
// offset is its place in the sub. Instructions no set describes are left to their owner.
bool checkInstr(SptInstrInf ins, uint32_t offset, const SptFileLayout::Sub& sub,
                const std::vector<uint8_t>& starts, std::span<const SptOpInfo> ownerOps,
                std::string* reason) {
    const SptOpInfo* op = opInfo(ins.opcode(), ownerOps);
    if (!op) {
        return true;
    }
    const uint32_t size = ins.size();
    auto where = [&](const std::string& what) {
        return what + " (opcode " + std::to_string(ins.opcode()) + " at offset " +
               std::to_string(offset) + ")";
    };
    // Strings of calls name the sub they enter.
    const std::string text = std::strchr(op->signature, '*') ? "sub name" : "string";
    // Place of the next parameter. It never passes size, which is at least the header's size by
    // now, so size - at below cannot wrap.
    uint32_t at = kSptInstrHeaderSize;
    bool jumps = false;
    uint32_t index = 0;
    for (const char* s = op->signature; *s; ++s, ++index) {
        if (*s == '*') {
            // The star stands for all remaining parameters, at 8 bytes a record. With 3 parameters
            // and the star at index 1, two records are needed, so 16 bytes must be left.
            uint32_t records = ins.paramCount() > index ? ins.paramCount() - index : 0;
            if ((size - at) / 8 < records) {
                return fail(reason, where("call arguments past the end of the instruction"));
            }
            break;
        }
        if (*s == 's' || *s == 'S') {
            auto bytes = ins.stringAt(at);
            // stringAt is also empty for a length of zero, which is allowed; only a missing length
            // word is refused here. A length that runs too far is caught by afterString below.
            if (bytes.empty() && size - at < 4) {
                return fail(reason, where("instruction too short for its " + text));
            }
            uint32_t after = ins.afterString(at);
            if (after == 0) {
                return fail(reason, where(text + " past the end of the instruction"));
            }
            // A scrambled text finds its end once it is readable.
            if (*s == 's' && std::find(bytes.begin(), bytes.end(), 0) == bytes.end()) {
                return fail(reason, where(text + " without its terminating NUL"));
            }
            at = after;
            continue;
        }
        if (size - at < 4) {
            return fail(reason, where("instruction too short for its parameters"));
        }
        jumps = jumps || *s == 'o';
        at += 4;
    }
    if (jumps) {
        // The offset is the first parameter of every jump.
        uint32_t rel = 0;
        (void)ins.word(kSptInstrHeaderSize, &rel);
        // The distance is signed and counts from the jump's own start: at offset 64, a stored
        // 0xFFFFFFE0 is -32 and leads to 32.
        int64_t target = static_cast<int64_t>(offset) + static_cast<int32_t>(rel);
        uint64_t bit = sub.dataOffset + kSptSubHeaderSize + static_cast<uint64_t>(target);
        // The range tests must stay first, because the bit index is meaningful only for a target
        // inside the sub. The start map then refuses a jump into the middle of an instruction.
        if (target < 0 || target >= sub.codeSize || ((starts[bit >> 3] >> (bit & 7)) & 1) == 0) {
            return fail(reason, where("jump target is not an instruction of the sub"));
        }
    }
    return true;
}

} // namespace

std::span<const uint8_t> SptInstrInf::stringAt(uint32_t offset) const {
    uint32_t length = 0;
    if (!word(offset, &length)) {
        return {};
    }
    uint32_t start = offset + 4;
    // Comparing with the space left, instead of adding, keeps a huge length from wrapping round.
    if (length > size() - start) {
        return {};
    }
    return {m_p + start, length};
}

// Offset just past a string's length word and bytes, with no padding added: a length of 8 at
// offset 16 gives 28. A valid end is at least 4, so 0 can mean failure.
uint32_t SptInstrInf::afterString(uint32_t offset) const {
    uint32_t length = 0;
    if (!word(offset, &length) || length > size() - (offset + 4u)) {
        return 0;
    }
    return offset + 4 + length;
}

// Copies up to the first NUL, the end of the text or capacity - 1, and terminates the result.
// "abcdef" into 4 bytes gives "abc" and returns 3. With no capacity nothing is written.
size_t copySptString(std::span<const uint8_t> text, char* out, size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    size_t n = 0;
    while (n < text.size() && n + 1 < capacity && text[n] != 0) {
        out[n] = static_cast<char>(text[n]);
        ++n;
    }
    out[n] = '\0';
    return n;
}

void unscrambleSpellName(std::span<const uint8_t> stored, char (&out)[kSpellNameSize]) {
    uint8_t plain[kSpellNameSize] = {};
    size_t n = std::min(stored.size(), kSpellNameSize - 1);
    // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
    if (n > 0) {
        std::memcpy(plain, stored.data(), n);
    }
    // Works on the local copy, so the stored bytes stay scrambled. The NUL can be looked for only
    // after this step.
    scrambleSptText(std::span<uint8_t>(plain, n));
    copySptString(std::span<const uint8_t>(plain, n), out, kSpellNameSize);
}

int compareSubNames(const char* a, const char* b) {
    // strcmp compares as unsigned char, which is the order of the sub lists.
    return std::strcmp(a, b);
}

bool parseIncludeSection(std::span<const uint8_t> section, SptIncludeList* out,
                         std::string* reason) {
    *out = {};
    // A section without this tag is accepted with both lists empty, and ECLI is looked for only
    // after an ANIM list.
    if (!hasTag(section, 0, "ANIM")) {
        return true;
    }
    ByteReader r(section);
    r.skip(4);
    if (!readNameList(r, &out->anim)) {
        return fail(reason, "ANIM list past the end of the include section");
    }
    // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays.
    size_t padded = (r.pos() + 3) & ~size_t{3};
    if (!hasTag(section, padded, "ECLI")) {
        return true;
    }
    r.seek(padded + 4);
    if (!readNameList(r, &out->ecli)) {
        return fail(reason, "ECLI list past the end of the include section");
    }
    return true;
}

// Walks the image from front to back, each step relying on the ones before. The layout is filled
// along the way, so after a false result its contents must not be used.
bool checkScriptImage(std::span<const uint8_t> image, SptFileLayout* layout, std::string* reason,
                      std::span<const SptOpInfo> ownerOps) {
    *layout = {};
    ByteReader r(image);
    if (!hasTag(image, 0, "SCPT")) {
        return fail(reason, "not a script file (magic)");
    }
    r.skip(4);
    uint16_t version = r.u16();
    uint16_t includeLength = r.u16();
    r.skip(8);
    uint16_t subCount = r.u16();
    // The header reads and skips add up to 36 bytes, which leaves the reader at the include
    // section.
    r.skip(18);
    if (!r.ok()) {
        return fail(reason, "shorter than its header");
    }
    if (version != kSptVersion) {
        return fail(reason, "version " + std::to_string(version) + " is not 1");
    }
    layout->includeOffset = kSptHeaderSize;
    layout->includeLength = includeLength;
    if (includeLength != 0) {
        auto section = r.span(includeLength);
        SptIncludeList includes;
        if (!r.ok()) {
            return fail(reason, "include section past the end of the file");
        }
        if (!parseIncludeSection(section, &includes, reason)) {
            return false;
        }
    }

    std::vector<uint32_t> offsets(subCount);
    for (uint32_t& o : offsets) {
        o = r.u32();
    }
    if (!r.ok()) {
        return fail(reason, "sub offsets past the end of the file");
    }
    layout->subs.resize(subCount);
    for (uint32_t i = 0; i < subCount; ++i) {
        layout->subs[i].nameOffset = static_cast<uint32_t>(r.pos());
        layout->subs[i].dataOffset = offsets[i];
        r.cString();
        if (!r.ok()) {
            return fail(reason, "sub name " + std::to_string(i) + " past the end of the file");
        }
    }
    const size_t namesEnd = r.pos();
    auto nameAt = [&](uint32_t i) {
        return reinterpret_cast<const char*>(image.data() + layout->subs[i].nameOffset);
    };
    for (uint32_t i = 0; i < subCount; ++i) {
        // Sub data must begin after the names. The size is compared before it is subtracted from,
        // so the remaining length cannot wrap.
        if (offsets[i] < namesEnd || offsets[i] > image.size() ||
            image.size() - offsets[i] < kSptSubHeaderSize) {
            return fail(reason,
                        std::string("sub ") + nameAt(i) + " lies outside the sub area of the file");
        }
        // findSubIndex needs this order for its binary search. Equal names pass.
        if (i > 0 && compareSubNames(nameAt(i - 1), nameAt(i)) > 0) {
            return fail(reason, std::string("sub ") + nameAt(i) + " is out of name order");
        }
    }

    // A sub's instructions run up to the next sub in the file, or to the file's end.
    std::vector<uint32_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    // Subs may share one offset and so the same code. For offsets 100, 100 and 200 in a 300-byte
    // image, the first two end at 200 and the third at 300.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (auto& sub : layout->subs) {
        auto next = std::upper_bound(sorted.begin(), sorted.end(), sub.dataOffset);
        uint32_t end = next == sorted.end() ? static_cast<uint32_t>(image.size()) : *next;
        if (end - sub.dataOffset < kSptSubHeaderSize) {
            return fail(reason, "subs overlap");
        }
        sub.codeSize = end - sub.dataOffset - kSptSubHeaderSize;
    }

    // One bit for each byte of the image, rounded up to whole bytes.
    layout->starts.assign((image.size() + 7) / 8, 0);
    for (uint32_t base : sorted) {
        const auto& sub = *std::find_if(layout->subs.begin(), layout->subs.end(),
                                        [&](const auto& s) { return s.dataOffset == base; });
        const uint8_t* code = image.data() + base + kSptSubHeaderSize;
        for (uint32_t off = 0; off < sub.codeSize;) {
            uint32_t left = sub.codeSize - off;
            if (left < kSptInstrHeaderSize) {
                return fail(reason, "instruction header past the end of the sub");
            }
            uint16_t size = loadLeU16(code + off + 6);
            // The minimum also guarantees progress: a size of 0 would keep the loop in place for
            // ever.
            if (size < kSptInstrHeaderSize) {
                return fail(reason, "instruction size " + std::to_string(size) + " below 16");
            }
            if (size > left) {
                return fail(reason, "instruction past the end of the sub");
            }
            // The map is indexed by position in the image: position 100 is bit 4 of byte 12.
            size_t bit = base + kSptSubHeaderSize + off;
            layout->starts[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
            off += size;
        }
        // A second pass, because a forward jump can be checked only once the starts of the whole
        // sub are marked.
        for (uint32_t off = 0; off < sub.codeSize;) {
            SptInstrInf ins(code + off);
            if (!checkInstr(ins, off, sub, layout->starts, ownerOps, reason)) {
                return false;
            }
            off += ins.size();
        }
    }
    return true;
}

// Finds the first row not smaller than name, then tests it for equality. Among equal names the
// first row wins, which registerScript makes the one added last. The index holds only until
// another file is registered, since insertions move rows.
int32_t SptResourceInf::findSubIndex(const char* name) const {
    size_t lo = 0;
    size_t hi = m_subTable.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (compareSubNames(m_subTable[mid].name, name) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < m_subTable.size() && compareSubNames(m_subTable[lo].name, name) == 0) {
        return static_cast<int32_t>(lo);
    }
    return -1;
}

// Takes over the image and returns its slot, or -1 with the table unchanged when the file is
// refused.
int32_t SptResourceInf::registerScript(FileBuffer image) {
    if (m_fileCount >= kSptMaxFiles) {
        logErrorPrintf(&g_log, "error : more than %d script files\r\n", kSptMaxFiles);
        return -1;
    }
    SptFileLayout layout;
    std::string reason;
    if (!image || !checkScriptImage(image.bytes(), &layout, &reason, m_ownerOps)) {
        logErrorPrintf(&g_log, "error : script file refused: %s\r\n",
                       image ? reason.c_str() : "no data");
        return -1;
    }
    // Kept in a local because files included by this one raise m_fileCount before the function
    // returns.
    const int32_t slot = m_fileCount;
    m_fileImages[slot] = std::move(image);
    m_startMaps[slot] = std::move(layout.starts);
    const uint8_t* base = m_fileImages[slot].data.get();

    std::vector<SptSubEntry> rows;
    rows.reserve(layout.subs.size());
    for (const auto& sub : layout.subs) {
        SptSubEntry row;
        row.name = reinterpret_cast<const char*>(base + sub.nameOffset);
        row.data = base + sub.dataOffset;
        row.codeSize = sub.codeSize;
        row.starts = m_startMaps[slot].data();
        // Bit of the sub's first instruction; adding a code offset gives that instruction's bit.
        row.startBit = sub.dataOffset + kSptSubHeaderSize;
        rows.push_back(row);
    }
    if (m_subTable.empty()) {
        // The first file's list is used as it stands.
        m_subTable = std::move(rows);
    } else {
        // Each new sub goes before the first row that is not smaller, so before an equal one.
        for (const auto& row : rows) {
            auto at = std::find_if(m_subTable.begin(), m_subTable.end(), [&](const auto& old) {
                return compareSubNames(old.name, row.name) >= 0;
            });
            m_subTable.insert(at, row);
        }
    }
    m_subCount = static_cast<int32_t>(m_subTable.size());
    ++m_fileCount;

    // Comes last, so the rows and the count are complete when an included file registers itself.
    // That file takes the next slot, and its subs go ahead of equal names from this one.
    if (layout.includeLength != 0) {
        includeHook(m_fileImages[slot].bytes().subspan(layout.includeOffset, layout.includeLength));
    }
    return slot;
}

// Leaves the includes alone; registerScript ignores the value returned.
int32_t SptResourceInf::includeHook(std::span<const uint8_t>) {
    return 0;
}

namespace {

// Only A to Z are lowered, whatever the locale, so names that differ in case alone share a key.
std::string loadingKey(const char* name) {
    std::string key(bareFileName(name));
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return key;
}

} // namespace

bool EclResourceInf::loadingNow(const char* name) const {
    return std::find(m_loading.begin(), m_loading.end(), loadingKey(name)) != m_loading.end();
}

int32_t EclResourceInf::loadEcl(const char* name) {
    std::string key = loadingKey(name);
    if (loadingNow(name)) {
        logErrorPrintf(&g_log, "error : %s includes itself\r\n", name);
        return -1;
    }
    uint32_t size = 0;
    FileBuffer image = readFileWhole(name, &size, 0);
    if (!image) {
        logErrorPrintf(&g_log, "error : %s is not found.\r\n", name);
        noteDamaged(name);
        return -1;
    }
    // On the list only while registering, when includes may come back to loadEcl. It is removed
    // before the result is looked at, so a refused file does not stay listed.
    m_loading.push_back(key);
    // Include failures show as a change in this counter: 2 before and 3 after makes this load
    // return -1, although the file itself stays registered.
    const int32_t failedBefore = m_failedIncludes;
    int32_t slot = registerScript(std::move(image));
    m_loading.pop_back();
    if (slot < 0) {
        logErrorPrintf(&g_log, "error : %s is not a usable script file\r\n", name);
        noteDamaged(name);
        return -1;
    }
    // Registration does not look at its include hook's result: a file whose includes failed
    // would call subs that are not there.
    return m_failedIncludes == failedBefore ? 0 : -1;
}

void EclResourceInf::noteDamaged(const char* name) {
    // Only the first name is kept, so when an include fails, that file is named and not the one
    // that asked for it.
    if (m_damagedFile.empty()) {
        m_damagedFile = name;
    }
}

int32_t EclResourceInf::loadIncludes(std::span<const uint8_t> section) {
    SptIncludeList includes;
    std::string reason;
    // registerScript has already refused any image whose section fails this same parse.
    if (!parseIncludeSection(section, &includes, &reason)) {
        return 0;
    }
    for (size_t i = 0; i < includes.anim.size(); ++i) {
        std::string name(includes.anim[i]);
        // Animations past the limit are logged and skipped without counting as failures.
        if (i >= static_cast<size_t>(kSptMaxAnimIncludes)) {
            logErrorPrintf(&g_log, "error : %s : more than %d animation includes\r\n", name.c_str(),
                           kSptMaxAnimIncludes);
            continue;
        }
        int32_t slot = kSptAnimIncludeSlot + static_cast<int32_t>(i);
        int32_t index = kSptAnimIncludeIndex + static_cast<int32_t>(i);
        // A missing loader counts as a failure. The return leaves the remaining animations and all
        // script includes unloaded.
        if (!m_animLoader || m_animLoader(slot, index, name.c_str()) != 0) {
            logPrintf(&g_log, "データが壊れています\r\n");
            noteDamaged(name.c_str());
            ++m_failedIncludes;
            return -1;
        }
    }
    for (std::string_view include : includes.ecli) {
        // Its own includes are loaded by its own registration. A file that includes one
        // being loaded already has its subs: it is refused, and nothing is missing.
        const std::string name(include);
        const bool cycle = loadingNow(name.c_str());
        // A failed script include is counted but does not end the loop, so the others still load.
        // The counter, not the 0 returned below, tells the enclosing loadEcl.
        if (loadEcl(name.c_str()) != 0 && !cycle) {
            ++m_failedIncludes;
        }
    }
    return 0;
}

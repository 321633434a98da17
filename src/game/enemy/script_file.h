// Enemy script files (magic "SCPT"): the file layout, the load-time check of every sub, the
// merged sub table, and the text scrambling that some string parameters use. The file images
// stay in memory unchanged and their instructions are executed in place.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/file.h"
#include "game/enemy/script_format.h"
#include "game/enemy/script_ops.h"

// One instruction inside a loaded image. Its header lies inside the image (the load-time check
// saw to that); parameter reads are checked against the instruction's own size.
class SptInstrInf {
public:
    SptInstrInf() = default;
    explicit SptInstrInf(const uint8_t* p) : m_p(p) {}

    explicit operator bool() const { return m_p != nullptr; }
    [[nodiscard]] const uint8_t* bytes() const { return m_p; }

    [[nodiscard]] int32_t time() const { return static_cast<int32_t>(loadLeU32(m_p)); }
    [[nodiscard]] int16_t opcode() const { return static_cast<int16_t>(loadLeU16(m_p + 4)); }
    [[nodiscard]] uint16_t size() const { return loadLeU16(m_p + 6); }
    [[nodiscard]] uint16_t varMask() const { return loadLeU16(m_p + 8); }
    [[nodiscard]] uint8_t difficultyMask() const { return m_p[10]; }
    [[nodiscard]] uint8_t paramCount() const { return m_p[11]; }
    [[nodiscard]] uint8_t dropBytes() const { return m_p[12]; }
    [[nodiscard]] bool isVar(int32_t i) const {
        return i >= 0 && i < 16 && ((varMask() >> i) & 1) != 0;
    }

    // The 4-byte word at a byte offset from the instruction start; false when it lies outside.
    [[nodiscard]] bool word(uint32_t offset, uint32_t* out) const {
        if (offset > size() || size() - offset < 4) {
            *out = 0;
            return false;
        }
        *out = loadLeU32(m_p + offset);
        return true;
    }
    // A string parameter at a byte offset: its length word and text bytes, or empty when either
    // lies outside the instruction. The text is not checked for its NUL here.
    [[nodiscard]] std::span<const uint8_t> stringAt(uint32_t offset) const;
    // The byte offset of the word after the string parameter at offset (0 when it lies outside).
    [[nodiscard]] uint32_t afterString(uint32_t offset) const;

private:
    const uint8_t* m_p = nullptr;
};

// Copies a string parameter's text into a fixed field, cut at its NUL and at the field's end,
// always NUL-terminated. Returns the length copied.
size_t copySptString(std::span<const uint8_t> text, char* out, size_t capacity);

// A stored scrambled text made readable into a 128-byte field.
inline constexpr size_t kSpellNameSize = 128;
void unscrambleSpellName(std::span<const uint8_t> stored, char (&out)[kSpellNameSize]);

// One row of the sorted sub table.
struct SptSubEntry {
    const char* name = nullptr;    // NUL-terminated, inside the file image
    const uint8_t* data = nullptr; // the sub's header, inside the file image
    // Filled by the load-time check.
    uint32_t codeSize = 0; // bytes of instructions after the sub header
    const uint8_t* starts =
        nullptr;           // the file's bitmap: a bit for each byte, set at an instruction
    uint32_t startBit = 0; // the bit of this sub's offset 0

    [[nodiscard]] const uint8_t* code() const { return data + kSptSubHeaderSize; }
    [[nodiscard]] bool isInstrStart(int32_t offset) const {
        if (offset < 0 || static_cast<uint32_t>(offset) >= codeSize) {
            return false;
        }
        uint32_t bit = startBit + static_cast<uint32_t>(offset);
        return ((starts[bit >> 3] >> (bit & 7)) & 1) != 0;
    }
};

// What the load-time check learnt about one image.
struct SptFileLayout {
    struct Sub {
        uint32_t nameOffset = 0;
        uint32_t dataOffset = 0;
        uint32_t codeSize = 0;
    };
    uint32_t includeOffset = 0;
    uint32_t includeLength = 0;
    std::vector<Sub> subs;       // in file order
    std::vector<uint8_t> starts; // one bit per byte of the image: an instruction starts there
};

// Checks a whole image: header, include section, sub offsets and names (in ascending order),
// and every instruction of every sub (sizes, the parameters of the instructions the core set
// or the owner's set describes, call names, jump targets on instruction starts of the same
// sub). On failure gives the reason.
[[nodiscard]] bool checkScriptImage(std::span<const uint8_t> image, SptFileLayout* layout,
                                    std::string* reason, std::span<const SptOpInfo> ownerOps = {});

// The names of an include section, once it has been checked.
struct SptIncludeList {
    std::vector<std::string_view> anim;
    std::vector<std::string_view> ecli;
};
[[nodiscard]] bool parseIncludeSection(std::span<const uint8_t> section, SptIncludeList* out,
                                       std::string* reason);

// Compares NUL-terminated names as unsigned bytes.
[[nodiscard]] int compareSubNames(const char* a, const char* b);

class SptResourceInf {
public:
    SptResourceInf() = default;
    SptResourceInf(const SptResourceInf&) = delete;
    SptResourceInf& operator=(const SptResourceInf&) = delete;
    virtual ~SptResourceInf() = default;

    // Checks and registers one image (taking it over); its slot, or -1 when it is refused, in
    // which case it is freed.
    [[nodiscard]] virtual int32_t registerScript(FileBuffer image);
    // Called with the include section of a registered file; the base does nothing.
    virtual int32_t includeHook(std::span<const uint8_t> section);

    // Row of the first sub with this name, or -1.
    [[nodiscard]] int32_t findSubIndex(const char* name) const;
    [[nodiscard]] const SptSubEntry* subAt(int32_t index) const {
        return index >= 0 && index < m_subCount ? &m_subTable[static_cast<size_t>(index)] : nullptr;
    }

    int32_t m_fileCount = 0;
    int32_t m_subCount = 0;
    FileBuffer m_fileImages[kSptMaxFiles];
    std::vector<SptSubEntry> m_subTable;
    // Instruction-start bitmaps of each file, which the sub table rows point into.
    std::vector<uint8_t> m_startMaps[kSptMaxFiles];
    // The owner's instruction set, whose parameters registration checks beside the core's.
    std::span<const SptOpInfo> m_ownerOps;
};

// Loads an animation include into an animation file slot and the animation table index the
// enemy instructions use; 0, or -1 when it failed. Set by the enemy manager.
using SptAnimLoader = std::function<int32_t(int32_t slot, int32_t tableIndex, const char* name)>;

class EclResourceInf : public SptResourceInf {
public:
    int32_t includeHook(std::span<const uint8_t> section) override { return loadIncludes(section); }
    // Reads the file from the data archive by its bare name and registers it; 0 or -1, also
    // when one of its includes could not be loaded.
    [[nodiscard]] virtual int32_t loadEcl(const char* name);
    int32_t loadIncludes(std::span<const uint8_t> section);

    SptAnimLoader m_animLoader;
    // The first file that could not be loaded (the script or one of its includes), or empty.
    std::string m_damagedFile;

private:
    void noteDamaged(const char* name);
    [[nodiscard]] bool loadingNow(const char* name) const;
    // Includes that failed so far, counted so that each file can tell whether its own did.
    int32_t m_failedIncludes = 0;
    // Bare names (lower case) of the files being loaded, outermost first: an include of one of
    // them would never end.
    std::vector<std::string> m_loading;
};

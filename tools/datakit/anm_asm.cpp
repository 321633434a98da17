/*
 * Assembles a line-based text source into the bytes of an animation file, or draws a single
 * texture from such lines and encodes it as PNG. The assembler takes one line at a time and sends
 * it on by its first word and by whether a texture or a script is open, filling a list of entries
 * whose last element is the current one. Bytes are laid out only once the whole source has been
 * read, because labels may be used before they are defined and headers hold offsets of what
 * follows them. A failed step records its message in the text source and returns false up to the
 * caller. The command functions at the end add file reading, writing and exit codes.
 */
#include "datakit/anm_asm.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "anm/anm_file.h"
#include "anm/anm_opcodes.h"
#include "core/files/bytes.h"
#include "datakit/host_file.h"
#include "datakit/text_source.h"
#include "platform/image/image.h"
#include "platform/os/os.h"

namespace datakit {

namespace {

// A 5 x 7 font for the text of drawn textures: each glyph is seven rows of five bits.
struct Glyph {
    char c;
    // Top row first; bit 4 is the leftmost column and bit 0 the rightmost. 17 is 10001, a dot at
    // each edge, and 31 is a full row.
    uint8_t rows[7];
};

// The space has no glyph here, so it is drawn as a plain gap. Lower-case letters have glyphs of
// their own and are not folded to capitals.
constexpr Glyph kFont[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}},
    {'C', {14, 17, 16, 16, 16, 17, 14}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
    {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}},
    {'I', {14, 4, 4, 4, 4, 4, 14}},      {'J', {7, 2, 2, 2, 2, 18, 12}},
    {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}},
    {'O', {14, 17, 17, 17, 17, 17, 14}}, {'P', {30, 17, 17, 30, 16, 16, 16}},
    {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},
    {'U', {17, 17, 17, 17, 17, 17, 14}}, {'V', {17, 17, 17, 17, 17, 10, 4}},
    {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
    {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {30, 1, 1, 14, 1, 1, 30}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
    {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'.', {0, 0, 0, 0, 0, 12, 12}},      {'-', {0, 0, 0, 31, 0, 0, 0}},
    {'!', {4, 4, 4, 4, 4, 0, 4}},        {'?', {14, 17, 1, 2, 4, 0, 4}},
    {':', {0, 12, 12, 0, 12, 12, 0}},    {'/', {1, 1, 2, 4, 8, 16, 16}},
    {',', {0, 0, 0, 0, 12, 4, 8}},       {'%', {24, 25, 2, 4, 8, 19, 3}},
    {'+', {0, 4, 4, 31, 4, 4, 0}},       {'*', {0, 4, 21, 14, 21, 4, 0}},
    {'(', {2, 4, 8, 8, 8, 4, 2}},        {')', {8, 4, 2, 2, 2, 4, 8}},
    {'=', {0, 0, 31, 0, 31, 0, 0}},      {';', {0, 12, 12, 0, 12, 4, 8}},
    {'\'', {4, 4, 8, 0, 0, 0, 0}},       {'"', {10, 10, 0, 0, 0, 0, 0}},
    {'<', {2, 4, 8, 16, 8, 4, 2}},       {'>', {8, 4, 2, 1, 2, 4, 8}},
    {'[', {14, 8, 8, 8, 8, 8, 14}},      {']', {14, 2, 2, 2, 2, 2, 14}},
    {'_', {0, 0, 0, 0, 0, 0, 31}},       {'$', {4, 15, 20, 14, 5, 30, 4}},
    {'&', {12, 18, 20, 8, 21, 18, 13}},  {'@', {14, 17, 1, 13, 21, 21, 14}},
    {'#', {10, 10, 31, 10, 31, 10, 10}}, {'^', {4, 10, 17, 0, 0, 0, 0}},
    {'{', {2, 4, 4, 8, 4, 4, 2}},        {'|', {4, 4, 4, 4, 4, 4, 4}},
    {'}', {8, 4, 4, 2, 4, 4, 8}},        {'~', {0, 0, 0, 13, 22, 0, 0}},
    {'a', {0, 0, 14, 1, 15, 17, 15}},    {'b', {16, 16, 22, 25, 17, 17, 30}},
    {'c', {0, 0, 14, 16, 16, 17, 14}},   {'d', {1, 1, 13, 19, 17, 17, 15}},
    {'e', {0, 0, 14, 17, 31, 16, 14}},   {'f', {6, 9, 8, 28, 8, 8, 8}},
    {'g', {0, 15, 17, 17, 15, 1, 14}},   {'h', {16, 16, 22, 25, 17, 17, 17}},
    {'i', {4, 0, 12, 4, 4, 4, 14}},      {'j', {2, 0, 6, 2, 2, 18, 12}},
    {'k', {16, 16, 18, 20, 24, 20, 18}}, {'l', {12, 4, 4, 4, 4, 4, 14}},
    {'m', {0, 0, 26, 21, 21, 17, 17}},   {'n', {0, 0, 22, 25, 17, 17, 17}},
    {'o', {0, 0, 14, 17, 17, 17, 14}},   {'p', {0, 0, 30, 17, 30, 16, 16}},
    {'q', {0, 0, 13, 19, 15, 1, 1}},     {'r', {0, 0, 22, 25, 16, 16, 16}},
    {'s', {0, 0, 14, 16, 14, 1, 30}},    {'t', {8, 8, 28, 8, 8, 9, 6}},
    {'u', {0, 0, 17, 17, 17, 19, 13}},   {'v', {0, 0, 17, 17, 17, 10, 4}},
    {'w', {0, 0, 17, 17, 21, 21, 10}},   {'x', {0, 0, 17, 10, 4, 10, 17}},
    {'y', {0, 0, 17, 17, 15, 1, 14}},    {'z', {0, 0, 31, 2, 4, 8, 31}},
};

// A linear search, null for a character without a glyph; drawText then draws nothing but still
// moves on by one character.
const Glyph* glyphOf(char c) {
    for (const Glyph& g : kFont) {
        if (g.c == c) {
            return &g;
        }
    }
    return nullptr;
}

// One parsed instruction. Operands are kept as the raw 32-bit words that go into the file, so a
// float is held as its bit pattern.
struct Instr {
    int16_t opcode = 0;
    int16_t time = 0;
    // Bit i is set when operand i names a variable, clear when it is a literal value.
    uint16_t mask = 0;
    std::vector<uint32_t> operands;
    // Operands naming labels, resolved once the script is complete.
    std::vector<std::pair<size_t, std::string>> labelRefs;
    // Kept because an unknown label is noticed only when the bytes are written, long after the
    // line was read.
    int line = 0;
};

// Labels belong to one script, so two scripts may use the same label name. A label after the last
// instruction holds the instruction count as its index.
struct Script {
    std::vector<Instr> instrs;
    LabelTable<size_t> labels; // label -> index of the next instruction
};

// What the source said about one entry, with the values used for lines it leaves out. Width and
// height have no usable default: write refuses an entry where either is still 0.
struct Entry {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t format = 1;
    std::string name = "@";
    int16_t x = 0;
    int16_t y = 0;
    bool halfSize = false;
    // Empty when the entry carries no picture; no texture block is written then.
    std::optional<img::Image> embedded;
    // The format the embedded texels are stored in, which may differ from the format in the entry
    // header.
    uint16_t embeddedFormat = 1;
    std::vector<float> sprites; // x, y, w, h each
    std::vector<Script> scripts;
};

// The pixels of drawn textures are addressed as 16-bit values, like the texture block's size.
constexpr int64_t kPixelMin = INT16_MIN;
constexpr int64_t kPixelMax = INT16_MAX;

// Eight characters are required, so a colour without its alpha is refused. "FF800040" becomes
// 0xFF800040, which plot stores as red 255, green 128, blue 0 and alpha 64.
std::optional<uint32_t> colour(const std::string& s) {
    if (s.size() != 8) {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 16);
    // strtoul stops at the first character that is no hex digit, so anything left over, as in
    // "12345G78", means the word was not a colour.
    if (*end != '\0') {
        return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// Stores the colour as it is, alpha included, without blending over what was there. Pixels outside
// the image are dropped, so shapes and text may hang over any edge.
void plot(img::Image* im, int64_t x, int64_t y, uint32_t rgba) {
    if (x < 0 || y < 0 || x >= im->width || y >= im->height) {
        return;
    }
    // Rows follow each other without gaps, four bytes a pixel: in an image 8 wide, (2, 1) starts
    // at byte (1 * 8 + 2) * 4 = 40.
    uint8_t* p = &im->rgba[(static_cast<size_t>(y) * im->width + static_cast<size_t>(x)) * 4];
    p[0] = static_cast<uint8_t>(rgba >> 24);
    p[1] = static_cast<uint8_t>(rgba >> 16);
    p[2] = static_cast<uint8_t>(rgba >> 8);
    p[3] = static_cast<uint8_t>(rgba);
}

// A glyph's column widths and row heights in pixels at a scale. The narrow cut draws the second
// and fourth columns and the second row at half the scale, so that a glyph leaves a clear gap
// within an advance of less than six times its scale and a row step of less than eight. The
// thick middle row keeps "8" apart from the slashed "0".
struct GlyphCut {
    int64_t cols[5];
    int64_t rows[7];
};

// At scale 2 the narrow cut has columns 2, 1, 2, 1, 2, which is 8 pixels and an advance of 10 with
// the gap, against 12 for the full cut.
GlyphCut glyphCut(int64_t scale, bool narrow) {
    // At scale 1 the half would round down to 0 and those columns and the row would vanish; with
    // the floor of 1 both cuts are the same there.
    const int64_t thin = narrow ? std::max<int64_t>(1, scale / 2) : scale;
    return {{scale, thin, scale, thin, scale}, {scale, thin, scale, scale, scale, scale, scale}};
}

// (x, y) is the top left corner of the first glyph. The text stays on one line and is clipped by
// plot.
void drawText(img::Image* im, int64_t x, int64_t y, int64_t scale, bool narrow, uint32_t rgba,
              const std::string& text) {
    const GlyphCut cut = glyphCut(scale, narrow);
    int64_t width = 0;
    for (const int64_t w : cut.cols) {
        width += w;
    }
    for (char ch : text) {
        if (const Glyph* g = glyphOf(ch)) {
            // py and px advance by the size of the row or column just passed, since those differ
            // in the narrow cut and a plain multiple of the scale would misplace the later ones.
            for (int64_t row = 0, py = y; row < 7; py += cut.rows[row], ++row) {
                for (int64_t col = 0, px = x; col < 5; px += cut.cols[col], ++col) {
                    // Column 0 tests bit 4 and column 4 tests bit 0, matching the order of the
                    // bits in the font.
                    if ((g->rows[row] >> (4 - col) & 1) == 0) {
                        continue;
                    }
                    for (int64_t sy = 0; sy < cut.rows[row]; ++sy) {
                        for (int64_t sx = 0; sx < cut.cols[col]; ++sx) {
                            plot(im, px + sx, py + sy, rgba);
                        }
                    }
                }
            }
        }
        // Outside the glyph test, so that unknown characters take up room too. The extra scale is
        // the gap between characters.
        x += width + scale;
    }
}

// The entry header as the reader reads it, its reserved fields zero.
void writeEntryHeader(ByteWriter& h, const AnmEntryHeader& e) {
    // The order and width of these writes are the file layout: a field moved or resized here
    // shifts all that follow it.
    h.u32(e.version);
    h.u16(e.spriteCount);
    h.u16(e.scriptCount);
    h.u16(0);
    h.u16(e.width);
    h.u16(e.height);
    h.u16(e.format);
    h.u32(e.nameOffset);
    h.i16(e.x);
    h.i16(e.y);
    h.u32(0);
    h.u32(e.blockOffset);
    h.u8(e.embedded);
    h.u8(0);
    h.u8(e.halfSize);
    h.u8(0);
    h.u32(e.nextOffset);
    // The fields above come to 40 bytes and the rest is filled up to the fixed size. The writer
    // must be empty on entry, because its whole size is taken as the header's.
    h.zeros(kAnmEntryHeaderSize - h.size());
}

// Holds the state of one pass over one source, so an object serves for a single call of run or
// runPicture.
class Assembler {
public:
    Assembler(const std::string& baseDir, std::string_view sourceName, std::string_view source)
        : m_baseDir(baseDir), m_src(sourceName, source) {}

    bool run(std::vector<uint8_t>* out) {
        SourceLine line;
        while (m_src.next(&line)) {
            if (!handle(line)) {
                return false;
            }
        }
        // The loop also ends when the source itself fails, so the end of the text has to be told
        // apart from an error here.
        if (m_src.failed()) {
            return false;
        }
        if (m_entries.empty()) {
            return m_src.failWhole("no entry");
        }
        // The copies of a script are made when the next script or entry starts; for the last
        // script of the source this is the last chance, and it must come before the bytes are laid
        // out.
        return copyScripts() && write(out);
    }

    // A picture: one texture's drawing lines (the entry line is implied), encoded as PNG.
    bool runPicture(std::vector<uint8_t>* png) {
        m_entries.emplace_back();
        SourceLine line;
        while (m_src.next(&line)) {
            // Only the first line can fail this test, since a texture line that succeeds sets the
            // flag.
            if (line[0] != "texture" && !m_inTexture) {
                return fail("a picture starts with texture W H FORMAT");
            }
            if (!handle(line)) {
                return false;
            }
        }
        if (m_src.failed()) {
            return false;
        }
        // A source without lines gets this far with no image to encode.
        if (!entry()->embedded) {
            return m_src.failWhole("no texture");
        }
        *png = img::encodePng(*entry()->embedded);
        return true;
    }

    [[nodiscard]] const std::string& error() const { return m_src.error(); }

private:
    // Returns false, so that a caller can record the reason and leave in one statement.
    bool fail(const std::string& why) { return m_src.fail(why); }

    // count integers from word first on, each within min..max; the line holds nothing more.
    bool ints(const SourceLine& w, size_t first, size_t count, int64_t min, int64_t max,
              std::vector<int64_t>* out) {
        // The count is checked before any value is read, so on success the caller may index out up
        // to count without a further test.
        if (w.size() != first + count) {
            return fail("'" + w[0] + "' takes " + std::to_string(count) + " values");
        }
        for (size_t i = first; i < w.size(); ++i) {
            auto v = parseInteger(w[i], min, max);
            if (!v) {
                return fail("not an integer from " + std::to_string(min) + " to " +
                            std::to_string(max) + ": " + w[i]);
            }
            out->push_back(*v);
        }
        return true;
    }

    // Null before the first entry line. The pointer goes into the vector, so it must not be kept
    // across the start of another entry.
    Entry* entry() { return m_entries.empty() ? nullptr : &m_entries.back(); }

    // The order of the tests matters: entry is recognised everywhere, then an open script claims
    // nearly every line, then an open texture claims the drawing words, and the rest are entry
    // lines.
    bool handle(const SourceLine& w) {
        const std::string& k = w[0];
        if (k == "entry") {
            // Has to run before the new entry is added, because the copies go into whichever entry
            // is last.
            if (!copyScripts()) {
                return false;
            }
            m_entries.emplace_back();
            m_inTexture = false;
            m_inScript = false;
            return true;
        }
        if (entry() == nullptr) {
            return fail("'" + k + "' before the first entry");
        }
        // Only these three words leave the instruction reading. A line such as size or embed
        // placed after a script's instructions is therefore taken as an instruction, unless a
        // sprite line came between.
        if (m_inScript && k != "script" && k != "sprite" && k != "sprites") {
            return instruction(w);
        }
        // Without an open texture these words fall through to entryLine, which reports them as
        // unknown.
        if (m_inTexture &&
            (k == "fill" || k == "box" || k == "disc" || k == "text" || k == "narrow")) {
            return draw(w);
        }
        return entryLine(w);
    }

    // Most settings simply overwrite the earlier value, so the last line of a kind wins, while
    // sprites and scripts are added in the order they appear.
    bool entryLine(const SourceLine& w) {
        Entry* e = entry();
        const std::string& k = w[0];
        std::vector<int64_t> v;
        if (k == "size") {
            if (!ints(w, 1, 2, 0, UINT16_MAX, &v)) {
                return false;
            }
            e->width = static_cast<uint16_t>(v[0]);
            e->height = static_cast<uint16_t>(v[1]);
        } else if (k == "format") {
            if (!ints(w, 1, 1, 0, UINT16_MAX, &v)) {
                return false;
            }
            e->format = static_cast<uint16_t>(v[0]);
        } else if (k == "name" && w.size() == 2) {
            // With another number of words neither this branch nor the one for embed is taken, and
            // the line ends up reported as unknown.
            e->name = w[1];
        } else if (k == "rect") {
            if (!ints(w, 1, 2, INT16_MIN, INT16_MAX, &v)) {
                return false;
            }
            e->x = static_cast<int16_t>(v[0]);
            e->y = static_cast<int16_t>(v[1]);
        } else if (k == "halfsize") {
            e->halfSize = true;
        } else if (k == "embed" && (w.size() == 2 || w.size() == 3)) {
            return embed(w);
        } else if (k == "texture") {
            // The third value is the texel format. Keeping all three within 16 signed bits lets
            // the texture block store them without loss.
            if (!ints(w, 1, 3, 0, kPixelMax, &v)) {
                return false;
            }
            e->embedded = img::makeImage(static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]));
            if (e->embedded->empty()) {
                return fail("texture size");
            }
            e->embeddedFormat = static_cast<uint16_t>(v[2]);
            // Stays set through other entry lines, so drawing may go on after, say, a size line;
            // the next script or entry clears it.
            m_inTexture = true;
        } else if (k == "sprite") {
            if (w.size() != 5) {
                return fail("sprite takes x y w h");
            }
            for (size_t i = 1; i < 5; ++i) {
                auto f = parseFloat(w[i]);
                if (!f) {
                    return fail("not a number: " + w[i]);
                }
                // The list is flat, and entryBytes finds the number of sprites by dividing its
                // length by four, so values must be added in complete groups.
                e->sprites.push_back(*f);
            }
            // Ends the open script, so the lines that follow are read as entry lines again.
            m_inScript = false;
        } else if (k == "sprites") {
            return spriteGrid(w);
        } else if (k == "script") {
            if (w.size() != 1 && w.size() != 2 && w.size() != 4) {
                return fail("script takes nothing, N, or N COUNT STEP");
            }
            // The previous script's copies come first: scriptNumbered overwrites the values they
            // are made from, and the numbers they take must be counted before the new number is
            // checked.
            if (!copyScripts() || (w.size() > 1 && !scriptNumbered(w))) {
                return false;
            }
            e->scripts.emplace_back();
            m_inScript = true;
            m_inTexture = false;
        } else {
            return fail("unknown line '" + k + "'");
        }
        return true;
    }

    // Scripts of the entries before the current one: script numbers run through the file.
    size_t scriptsBefore() const {
        // Comparing i + 1 with the size, rather than i with the size less one, keeps an empty list
        // from wrapping round to a huge bound.
        size_t n = 0;
        for (size_t i = 0; i + 1 < m_entries.size(); ++i) {
            n += m_entries[i].scripts.size();
        }
        return n;
    }

    // Empty scripts up to the file's script number n; false when n is already taken.
    bool padScriptsTo(int64_t n) {
        Entry* e = entry();
        // The sum is the next free number. With 3 scripts in earlier entries and 1 in this one it
        // is 4: asking for 3 fails, asking for 4 adds nothing, and asking for 6 adds fillers for 4
        // and 5.
        if (n < static_cast<int64_t>(scriptsBefore() + e->scripts.size())) {
            return fail("script " + std::to_string(n) + " is already taken");
        }
        while (static_cast<int64_t>(scriptsBefore() + e->scripts.size()) < n) {
            Script empty;
            Instr end;
            // The filler is one instruction without operands, so that a skipped number still has a
            // table row and bytes of its own.
            end.opcode = -1;
            empty.instrs.push_back(end);
            e->scripts.push_back(std::move(empty));
        }
        return true;
    }

    // script N [COUNT STEP]: the next script is number N, and its body also serves the numbers
    // N + STEP, N + 2 STEP, ... (COUNT in all).
    bool scriptNumbered(const SourceLine& w) {
        std::vector<int64_t> v;
        if (!ints(w, 1, w.size() - 1, 0, 65535, &v) || !padScriptsTo(v[0])) {
            return false;
        }
        // Only noted here, as the body has not been read yet; copyScripts uses the values once it
        // is complete.
        m_copyFirst = v[0];
        m_copyCount = v.size() > 1 ? v[1] : 1;
        m_copyStep = v.size() > 2 ? v[2] : 1;
        // The range check above lets 0 through. COUNT includes the script itself, and a STEP of 0
        // would ask for the same number again.
        if (m_copyCount < 1 || m_copyStep < 1) {
            return fail("script COUNT and STEP are 1 or more");
        }
        return true;
    }

    // The copies of the script just finished.
    bool copyScripts() {
        Entry* e = entry();
        const int64_t count = m_copyCount;
        // Cleared at once, so that a later call does not make the same copies a second time, and a
        // script without COUNT gets none.
        m_copyCount = 1;
        if (count <= 1 || e == nullptr || e->scripts.empty()) {
            return true;
        }
        // Taken by value: the padding and the copies below append to the same vector, which may
        // move its elements and changes which one is last.
        const Script body = e->scripts.back();
        for (int64_t k = 1; k < count; ++k) {
            // For "script 10 3 4" the body stands at 10 and is repeated at 14 and 18, with fillers
            // at 11 to 13 and 15 to 17.
            if (!padScriptsTo(m_copyFirst + k * m_copyStep)) {
                return false;
            }
            e->scripts.push_back(body);
        }
        return true;
    }

    // sprites X Y W H COLUMNS COUNT: COUNT images of W x H, COLUMNS a row, from (X, Y).
    bool spriteGrid(const SourceLine& w) {
        if (w.size() != 7) {
            return fail("sprites takes x y w h columns count");
        }
        float f[4];
        for (size_t i = 1; i < 5; ++i) {
            auto v = parseFloat(w[i]);
            if (!v) {
                return fail("not a number: " + w[i]);
            }
            f[i - 1] = *v;
        }
        // COLUMNS starts at 1 because it is a divisor below; a COUNT of 0 is allowed and adds no
        // sprites.
        auto columns = parseInteger(w[5], 1, 65535);
        auto count = parseInteger(w[6], 0, 65535);
        if (!columns || !count) {
            return fail("sprites columns and count from 1 and 0 to 65535");
        }
        // Row by row from the left. With X 8, Y 0, W 32, H 24 and 4 columns, image 5 is in column
        // 1 of row 1, at (40, 24).
        for (int64_t i = 0; i < *count; ++i) {
            entry()->sprites.push_back(f[0] + static_cast<float>(i % *columns) * f[2]);
            entry()->sprites.push_back(f[1] + static_cast<float>(i / *columns) * f[3]);
            entry()->sprites.push_back(f[2]);
            entry()->sprites.push_back(f[3]);
        }
        m_inScript = false;
        return true;
    }

    bool embed(const SourceLine& w) {
        Entry* e = entry();
        std::vector<uint8_t> png;
        std::string why;
        // The path is taken relative to the base directory, which for the anm command is the
        // folder of the source, not the working directory.
        if (!readHostFile(m_baseDir + "/" + w[1], png, &why)) {
            return fail(why);
        }
        e->embedded = img::decodeImage(png);
        if (!e->embedded) {
            return fail("not an image: " + w[1]);
        }
        // Takes the entry's format as it stands at this line, so a format line further down does
        // not change how the picture is stored.
        e->embeddedFormat = e->format;
        if (w.size() == 3) {
            auto f = parseInteger(w[2], 0, UINT16_MAX);
            if (!f) {
                return fail("not a format: " + w[2]);
            }
            e->embeddedFormat = static_cast<uint16_t>(*f);
        }
        return true;
    }

    bool draw(const SourceLine& w) {
        // The image exists whenever this is reached, because the texture line sets m_inTexture
        // only after making it.
        img::Image* im = &*entry()->embedded;
        const std::string& k = w[0];
        // The colour is the second word of fill and the last of box and disc. For text it is the
        // fifth, as the words to draw come after it.
        auto c = colour(w.size() > 1 ? (k == "fill"    ? w[1]
                                        : k == "box"   ? w[w.size() - 1]
                                        : k == "disc"  ? w[w.size() - 1]
                                        : w.size() > 4 ? w[4]
                                                       : "")
                                     : "");
        if (!c) {
            return fail("colour RRGGBBAA expected");
        }
        // A copy that can lose its colour word, since ints insists that the line holds nothing
        // besides the numbers.
        SourceLine numbers = w;
        std::vector<int64_t> v;
        if (k == "fill") {
            for (uint32_t y = 0; y < im->height; ++y) {
                for (uint32_t x = 0; x < im->width; ++x) {
                    plot(im, x, y, *c);
                }
            }
        } else if (k == "box") {
            numbers.tokens.pop_back();
            if (w.size() != 6 || !ints(numbers, 1, 4, kPixelMin, kPixelMax, &v)) {
                // When the word count is right, ints has already recorded its own, more exact
                // message, and a second one must not be added.
                return w.size() != 6 ? fail("box X Y W H RRGGBBAA") : false;
            }
            // The far edges are left out: X 2 with W 3 fills columns 2, 3 and 4. A width or height
            // of 0 or less draws nothing.
            for (int64_t y = v[1]; y < v[1] + v[3]; ++y) {
                for (int64_t x = v[0]; x < v[0] + v[2]; ++x) {
                    plot(im, x, y, *c);
                }
            }
        } else if (k == "disc") {
            numbers.tokens.pop_back();
            if (w.size() != 5 || !ints(numbers, 1, 3, kPixelMin, kPixelMax, &v)) {
                return w.size() != 5 ? fail("disc CX CY R RRGGBBAA") : false;
            }
            // Both ends are included, so a disc is 2 R + 1 pixels across: R 2 around 10 covers 8
            // to 12, and R 0 is a single pixel.
            for (int64_t y = v[1] - v[2]; y <= v[1] + v[2]; ++y) {
                for (int64_t x = v[0] - v[2]; x <= v[0] + v[2]; ++x) {
                    // Compares squared distances and so needs no root. With R 2, the offset (1, 1)
                    // gives 2 and is drawn, while (2, 1) gives 5 against 4 and is not.
                    if ((x - v[0]) * (x - v[0]) + (y - v[1]) * (y - v[1]) <= v[2] * v[2]) {
                        plot(im, x, y, *c);
                    }
                }
            }
        } else {
            // Keeps the keyword, X, Y and SCALE. The minimum stops a short line from being
            // lengthened with empty words.
            numbers.tokens.resize(std::min<size_t>(w.size(), 4));
            if (w.size() < 6 || !ints(numbers, 1, 3, kPixelMin, kPixelMax, &v)) {
                return w.size() < 6 ? fail(k + " X Y SCALE RRGGBBAA WORDS") : false;
            }
            std::string text;
            // The line was split into words, so the text is put together again with one space
            // between them.
            for (size_t i = 5; i < w.size(); ++i) {
                text += w[i] + (i + 1 < w.size() ? " " : "");
            }
            drawText(im, v[0], v[1], v[2], k == "narrow", *c, text);
        }
        return true;
    }

    // One operand of kind ('i', 'f', ... as in the opcode table) into ins.
    bool operand(Instr* ins, size_t i, char kind, const std::string& t) {
        const bool isFloat = kind == 'f' || kind == 'F';
        if (t[0] == '$') {
            const AnmVarName* var = nullptr;
            for (const AnmVarName& v : kAnmVarNames) {
                if (v.name == t.substr(1)) {
                    var = &v;
                }
            }
            if (var == nullptr) {
                return fail("unknown variable " + t);
            }
            ins->mask |= static_cast<uint16_t>(1u << i);
            // The variable's id takes the operand's own type: in a float operand an id of 10 is
            // stored as the bits of 10.0, 0x41200000, and elsewhere as the integer 10.
            ins->operands.push_back(isFloat ? std::bit_cast<uint32_t>(static_cast<float>(var->id))
                                            : static_cast<uint32_t>(var->id));
        } else if (isFloat) {
            auto f = parseFloat(t);
            if (!f) {
                return fail("not a number: " + t);
            }
            ins->operands.push_back(std::bit_cast<uint32_t>(*f));
        } else if (auto n = parseInteger(t)) {
            // Numbers are tried before labels, so an offset operand may also be given as a plain
            // number. Negative values are stored in two's complement, -1 as 0xFFFFFFFF.
            ins->operands.push_back(static_cast<uint32_t>(*n));
        } else if (kind == 'o') {
            // The zero holds the operand's place until scriptBytes puts the offset there, which is
            // what allows jumps to labels further down.
            ins->labelRefs.emplace_back(i, t);
            ins->operands.push_back(0);
        } else {
            return fail("not an integer: " + t);
        }
        return true;
    }

    // Reads either a label or one instruction into the entry's last script. The instruction is
    // added only once all its operands have been accepted.
    bool instruction(const SourceLine& w) {
        Script& s = entry()->scripts.back();
        // Tested before the check for the script's end, so a label may still stand after the last
        // instruction.
        if (auto label = labelDefinition(w)) {
            if (!s.labels.define(*label, s.instrs.size())) {
                return fail("label " + std::string(*label) + " defined twice");
            }
            return true;
        }
        Instr ins;
        ins.line = w.number;
        auto time = parseInteger(w[0], INT16_MIN, INT16_MAX);
        if (!time || w.size() < 2) {
            return fail("instruction: TIME OP OPERANDS");
        }
        ins.time = static_cast<int16_t>(*time);
        // The game keeps a script only up to its first end, and looks for interrupt labels there.
        if (!s.instrs.empty() && s.instrs.back().opcode == static_cast<int16_t>(AnmOp::End)) {
            return fail(
                "instruction after the script's end (never run, and its labels never found)");
        }
        // An opcode may be given by name or by number. A number the table knows gets the same
        // operand checks as the name; for one it does not know, op stays null.
        const AnmOpInfo* op = findAnmOpByName(w[1]);
        if (op == nullptr) {
            auto n = parseInteger(w[1], INT16_MIN, INT16_MAX);
            if (!n) {
                return fail("unknown instruction " + w[1]);
            }
            op = findAnmOp(static_cast<int32_t>(*n));
            ins.opcode = static_cast<int16_t>(*n);
        } else {
            ins.opcode = op->opcode();
        }
        const size_t given = w.size() - 2;
        if (op != nullptr && given != op->operands.size()) {
            return fail(std::string(op->name) + " takes " + std::to_string(op->operands.size()) +
                        " operands");
        }
        for (size_t i = 0; i < given; ++i) {
            const std::string& t = w[i + 2];
            // For an opcode outside the table the look of each word decides between float and
            // integer, and the operand count is not checked. Label names are refused there,
            // because the kind is never 'o'.
            const char kind = op != nullptr ? op->operands[i] : (looksLikeFloat(t) ? 'f' : 'i');
            if (!operand(&ins, i, kind, t)) {
                return false;
            }
        }
        s.instrs.push_back(std::move(ins));
        return true;
    }

    // Works in two passes: the first finds where each instruction starts, the second fills in the
    // labels and writes. After an eight-byte header with two operands the next instruction starts
    // at 16.
    bool scriptBytes(Script& s, ByteWriter* out) {
        std::vector<uint32_t> offsets;
        uint32_t at = 0;
        for (const Instr& ins : s.instrs) {
            offsets.push_back(at);
            at += static_cast<uint32_t>(kAnmInstrHeaderSize + 4 * ins.operands.size());
        }
        // One more offset, the script's end, for a label that stands after the last instruction.
        offsets.push_back(at);
        for (Instr& ins : s.instrs) {
            for (auto& [index, label] : ins.labelRefs) {
                const size_t* target = s.labels.find(label);
                if (target == nullptr) {
                    return m_src.failAt(ins.line, "unknown label " + label);
                }
                // Counted from the start of the script, not of the entry, so a copied script gets
                // the same values wherever it lies.
                ins.operands[index] = offsets[*target];
            }
            out->i16(ins.opcode);
            // The size covers the header as well as the operands.
            out->u16(static_cast<uint16_t>(kAnmInstrHeaderSize + 4 * ins.operands.size()));
            out->i16(ins.time);
            out->u16(ins.mask);
            for (uint32_t v : ins.operands) {
                out->u32(v);
            }
        }
        return true;
    }

    void textureBlock(const Entry& e, ByteWriter* w) {
        const img::Image& im = *e.embedded;
        // The writer already holds the rest of the entry, so the padding of the block's header has
        // to be measured from here.
        const size_t start = w->size();
        w->zeros(6);
        w->i16(static_cast<int16_t>(e.embeddedFormat));
        w->i16(static_cast<int16_t>(im.width));
        w->i16(static_cast<int16_t>(im.height));
        w->zeros(kAnmTextureBlockHeaderSize - (w->size() - start));
        const size_t count = static_cast<size_t>(im.width) * im.height;
        std::vector<uint8_t> texels(count * img::pixelFormatBytes(e.embeddedFormat));
        // Drawing and decoding work on four bytes a pixel; only here are the pixels turned into
        // the format to be stored, whose texel size set the buffer's length above.
        img::rgbaToTexels(e.embeddedFormat, im.rgba, texels, count);
        w->bytes(texels);
        // Small texels can end between four-byte boundaries, and the next entry starts right after
        // this one.
        w->alignTo(4);
    }

    // Lays out one entry as header, sprite table, script table, sprites, name, scripts and
    // texture. The header and tables are reserved as zeros and filled in once the positions are
    // known. The fresh writer makes every offset relative to the entry's start.
    bool entryBytes(Entry& e, bool last, std::vector<uint8_t>* out) {
        ByteWriter w;
        const size_t spriteCount = e.sprites.size() / 4;
        w.zeros(kAnmEntryHeaderSize);
        const size_t spriteTable = w.size();
        w.zeros(kAnmSpriteRowSize * spriteCount);
        const size_t scriptTable = w.size();
        w.zeros(kAnmScriptRowSize * e.scripts.size());
        for (size_t i = 0; i < spriteCount; ++i) {
            // The row must be patched before the sprite is written, while the size is still the
            // sprite's start; the script rows below rely on the same order.
            w.patchU32(spriteTable + kAnmSpriteRowSize * i, static_cast<uint32_t>(w.size()));
            w.u32(static_cast<uint32_t>(i));
            for (int k = 0; k < 4; ++k) {
                w.f32(e.sprites[4 * i + k]);
            }
        }
        AnmEntryHeader h;
        h.version = kAnmVersion;
        h.spriteCount = static_cast<uint16_t>(spriteCount);
        h.scriptCount = static_cast<uint16_t>(e.scripts.size());
        h.width = e.width;
        h.height = e.height;
        h.format = e.format;
        h.nameOffset = static_cast<uint32_t>(w.size());
        h.x = e.x;
        h.y = e.y;
        h.embedded = e.embedded ? 1 : 0;
        h.halfSize = e.halfSize ? 1 : 0;
        w.cString(e.name);
        w.alignTo(4);
        for (size_t i = 0; i < e.scripts.size(); ++i) {
            // This number starts from 0 in each entry, while the script numbers in the source run
            // on through the whole file.
            w.patchU32(scriptTable + kAnmScriptRowSize * i, static_cast<uint32_t>(i));
            w.patchU32(scriptTable + kAnmScriptRowSize * i + 4, static_cast<uint32_t>(w.size()));
            if (!scriptBytes(e.scripts[i], &w)) {
                return false;
            }
        }
        if (e.embedded) {
            h.blockOffset = static_cast<uint32_t>(w.size());
            textureBlock(e, &w);
        }
        *out = w.take();
        // Entries lie one behind the other, so the distance to the next is this entry's own
        // length; 0 marks the last.
        h.nextOffset = last ? 0 : static_cast<uint32_t>(out->size());
        ByteWriter head;
        writeEntryHeader(head, h);
        // Written over the reserved zeros at the very end, since the header holds offsets that are
        // known only now.
        std::copy(head.bytes().begin(), head.bytes().end(), out->begin());
        return true;
    }

    // Joins the entries in source order. The result is assigned only when every entry succeeded,
    // so a failure leaves the caller's vector as it was.
    bool write(std::vector<uint8_t>* result) {
        ByteWriter file;
        for (size_t n = 0; n < m_entries.size(); ++n) {
            Entry& e = m_entries[n];
            if (e.width == 0 || e.height == 0) {
                return m_src.failWhole("entry " + std::to_string(n) + " has no size");
            }
            std::vector<uint8_t> bytes;
            if (!entryBytes(e, n + 1 == m_entries.size(), &bytes)) {
                return false;
            }
            file.bytes(bytes);
        }
        *result = file.take();
        return true;
    }

    std::string m_baseDir;
    TextSource m_src;
    // The last one is the entry being read; the earlier ones still count towards script numbers.
    std::vector<Entry> m_entries;
    bool m_inTexture = false;
    // Set by a script line and cleared by sprite, sprites and entry.
    bool m_inScript = false;
    // The script being written and how many numbers its body serves.
    int64_t m_copyFirst = 0;
    // 1 means that no copies are waiting to be made.
    int64_t m_copyCount = 1;
    int64_t m_copyStep = 1;
};

} // namespace

// The output is changed only on success, and the message is passed on only when error is not null.
bool assembleAnm(std::string_view source, const std::string& baseDir, std::vector<uint8_t>* out,
                 std::string* error, std::string_view sourceName) {
    Assembler a(baseDir, sourceName, source);
    if (a.run(out)) {
        return true;
    }
    if (error != nullptr) {
        *error = a.error();
    }
    return false;
}

bool drawPicture(std::string_view source, std::vector<uint8_t>* png, std::string* error,
                 std::string_view sourceName) {
    // A picture has no folder of its own, so a path in it would be taken from the working
    // directory.
    Assembler a(".", sourceName, source);
    if (a.runPicture(png)) {
        return true;
    }
    if (error != nullptr) {
        *error = a.error();
    }
    return false;
}

int pictureCommand(const std::vector<std::string>& args) {
    return textToFileCommand("picture", drawPicture, args);
}

// Exit codes are 2 for a wrong command line, 1 when reading, assembling or writing fails, and 0 on
// success.
int anmCommand(const std::vector<std::string>& args) {
    std::string output;
    std::string input;
    if (!parseOutputAndSource("anm", "-o OUTPUT SOURCE", args, &output, &input)) {
        return 2;
    }
    std::vector<uint8_t> text;
    std::string error;
    if (!readHostFile(input, text, &error)) {
        std::fprintf(stderr, "anm: %s\n", error.c_str());
        return 1;
    }
    const size_t slash = input.find_last_of('/');
    // "a/b/c.txt" gives "a/b" and a bare name gives ".". For a file directly under the root the
    // result is empty, and the slash that embed adds makes the path start at the root again.
    const std::string baseDir = slash == std::string::npos ? "." : input.substr(0, slash);
    std::vector<uint8_t> bytes;
    if (!assembleAnm(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                     baseDir, &bytes, &error, input)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Reached only with a complete result, so a source with an error leaves an existing output
    // file untouched.
    if (os::replaceFileAtomically(output, bytes) != os::WriteResult::Written) {
        std::fprintf(stderr, "anm: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

} // namespace datakit

/*
 * Assembles script text into a binary file of named subs. Each source line becomes a Line of typed
 * arguments and is then taken as a directive, a label or time, or an instruction encoded straight
 * into the current sub's code. Jumps are written with zeros and patched when their sub ends, since
 * a label may stand further down. Time, locals and labels start afresh with each sub, so the order
 * of lines matters. An error is recorded in the text source and ends the reading; the file image
 * is put together after the last sub is closed.
 */
#include "datakit/ecl_asm.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>

#include "core/files/bytes.h"
#include "datakit/host_file.h"
#include "game/enemy/enemy_ops.h"
#include "game/enemy/script_format.h"
#include "game/enemy/script_ops.h"

namespace datakit {

namespace {

// The instruction sets the assembler knows by name and checks the parameters of: the game's
// own rows. An owner's set joins this list beside the core's.
constexpr std::span<const SptOpInfo> kInstructionSets[] = {kSptCoreOps, kEnemyOps};

// Null means that no set describes the opcode, and instruction then encodes the arguments as they
// are written.
const SptOpInfo* findOp(int16_t opcode) {
    for (std::span<const SptOpInfo> set : kInstructionSets) {
        if (const SptOpInfo* op = findSptOp(set, opcode)) {
            return op;
        }
    }
    return nullptr;
}

// Word is a bare identifier: the parameter it lands in decides whether it is a label, a name or an
// unquoted string.
enum class ArgKind { Int, Float, String, Var, Word };

// Which fields count depends on kind. A Var with text is a named local; one without text has its
// number in i and f.
struct Arg {
    ArgKind kind = ArgKind::Int;
    int32_t i = 0;
    float f = 0.0f;
    bool numberIsFloat = false; // for Var: the number was written as a float
    bool floatSigil = false;    // for Var: written with %
    bool scrambled = false;     // for String
    char cast = 0;              // 'i' or 'f' before a call argument
    std::string text;           // String bytes, Word, or a Var's local name
};

struct Line {
    std::string word; // the first word: a directive, a label, a time or an instruction
    std::optional<uint8_t> mask;
    std::vector<Arg> args;
};

// An integer or float literal; false when the word is neither. Integers are stored as their
// 32 bits, so 0xffffffff is -1.
bool parseNumber(std::string_view w, Arg* out) {
    // The spelling decides: a word that looks like a float is not tried again as an integer.
    if (looksLikeFloat(w)) {
        std::optional<float> f = parseFloat(w);
        if (!f) {
            return false;
        }
        out->kind = ArgKind::Float;
        out->f = *f;
        return true;
    }
    std::optional<int64_t> v = parseInteger(w);
    if (!v) {
        return false;
    }
    out->kind = ArgKind::Int;
    out->i = static_cast<int32_t>(static_cast<uint32_t>(*v));
    return true;
}

bool isIdentifier(const std::string& w) {
    // The cast to unsigned char is needed because the character tests are undefined for negative
    // values, which bytes above 127 can be.
    if (w.empty() || !(std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_')) {
        return false;
    }
    return std::all_of(w.begin(), w.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    });
}

// Stack entries a variable reference reads below the top: 0 when it is not one.
int32_t stackDepthOf(bool isFloat, uint32_t bits) {
    // The numbers from -1 to -100 count as stack references: -3 gives 3 and -101 gives 0. A float
    // has its fraction cut, so -2.5 gives 2.
    if (isFloat) {
        float f = std::bit_cast<float>(bits);
        return f <= -1.0f && f >= -100.0f ? static_cast<int32_t>(-f) : 0;
    }
    int32_t v = static_cast<int32_t>(bits);
    return v <= -1 && v >= -100 ? -v : 0;
}

// Holds the state of a single run: the source is read once and the collected subs are not reset,
// so each text needs its own object.
class Assembler {
public:
    explicit Assembler(std::string_view name, std::string_view text) : m_src(name, text) {}
    bool run(std::string_view text, std::vector<uint8_t>* out, std::string* error);

private:
    // The offset counts bytes from the start of the sub's code, and the time is the one in force
    // where the label stands.
    struct Label {
        uint32_t offset;
        int32_t time;
    };
    // A jump waiting for its label. The line number is kept because the label is looked up only
    // when the sub ends, long after the jump's own line was read.
    struct Fixup {
        uint32_t instr; // the jump's offset in the sub
        std::string label;
        bool takeTime; // the time parameter was left out
        int lineNo;
    };
    struct Sub {
        std::string name;
        std::vector<uint8_t> code;
        LabelTable<Label> labels;
        std::map<std::string, int32_t> locals;
        std::vector<Fixup> fixups;
        // Offset of the next local in bytes; each local takes 4.
        int32_t nextLocal = 0;
    };
    // One instruction's parameters as they are written.
    struct Encoding {
        ByteWriter params;
        uint16_t mask = 0;
        int32_t index = 0; // of the next parameter
        int32_t depth = 0; // stack entries its references reach down
        std::string jumpLabel;
        bool jumpTakesTime = false;
    };

    bool fail(const std::string& message) { return m_src.fail(message); }
    bool readLine(const SourceLine& source, Line* out);
    bool readArg(const SourceToken& token, char cast, Arg* out);
    bool handleLine(const Line& line);
    bool directive(const Line& line, bool* handled);
    bool labelOrTime(const std::string& head);
    bool instruction(const Line& line);
    bool encodeBySignature(Encoding& e, const char* sig, const Line& line);
    bool encodeAsWritten(Encoding& e, const Line& line);
    bool markVar(Encoding& e, bool isFloat, uint32_t bits);
    bool putNumber(Encoding& e, const Arg& a, bool asFloat, bool mustBeVar);
    bool putString(Encoding& e, const Arg& a);
    bool putCallArg(Encoding& e, const Arg& a);
    bool finishSub();
    bool resolveVar(const Arg& a, bool asFloat, uint32_t* bits);
    [[nodiscard]] bool writeFile(std::vector<uint8_t>* out);

    TextSource m_src;
    std::vector<std::string> m_anim;
    std::vector<std::string> m_ecli;
    std::vector<Sub> m_subs;
    // Points into m_subs, or is null outside a sub. It must be null before writeFile sorts the
    // subs, as sorting moves them.
    Sub* m_sub = nullptr;
    int32_t m_time = 0;
};

bool Assembler::readArg(const SourceToken& token, char cast, Arg* a) {
    a->cast = cast;
    if (token.quoted) {
        // The one prefix allowed on a string is ~, which asks for its bytes to be scrambled.
        if (!token.prefix.empty() && token.prefix != "~") {
            return fail("cannot read " + token.prefix + "\"" + token.text + "\"");
        }
        a->kind = ArgKind::String;
        a->scrambled = token.prefix == "~";
        a->text = token.text;
        return true;
    }
    std::string w = token.text;
    // A cast written against its value: "(f)$4" gives the cast 'f' and leaves "$4" to be read. It
    // replaces a cast that stood as a word of its own.
    if (w.size() > 3 && w[0] == '(' && w[2] == ')' && (w[1] == 'i' || w[1] == 'f')) {
        a->cast = w[1];
        w = w.substr(3);
    }
    if (w[0] == '$' || w[0] == '%') {
        a->kind = ArgKind::Var;
        a->floatSigil = w[0] == '%';
        std::string body = w.substr(1);
        Arg n;
        // Both forms of the number are kept, because a signature can ask for the other type than
        // the sigil suggests: "$-1" gives i = -1 and f = -1.0. For a number written as a float i
        // stays 0, and numberIsFloat lets resolveVar refuse it in an integer parameter.
        if (parseNumber(body, &n)) {
            a->numberIsFloat = n.kind == ArgKind::Float;
            a->i = n.i;
            a->f = n.kind == ArgKind::Float ? n.f : static_cast<float>(n.i);
        } else if (isIdentifier(body)) {
            a->text = body;
        } else {
            return fail("bad variable " + w);
        }
        return true;
    }
    if (parseNumber(w, a)) {
        return true;
    }
    if (!isIdentifier(w)) {
        return fail("cannot read " + w);
    }
    a->kind = ArgKind::Word;
    a->text = w;
    return true;
}

bool Assembler::readLine(const SourceLine& source, Line* out) {
    size_t t = 0;
    const std::string& first = source[0];
    // A first word such as !3 is the difficulty mask, and the word after it then begins the line
    // proper. A lone "!" is not taken as a mask.
    if (!source.tokens[0].quoted && first.size() > 1 && first[0] == '!') {
        std::optional<int64_t> mask = parseInteger(first.substr(1), 0, 255);
        if (!mask) {
            return fail("bad difficulty mask " + first);
        }
        out->mask = static_cast<uint8_t>(*mask);
        ++t;
    }
    if (t >= source.size()) {
        return fail("a difficulty mask needs an instruction");
    }
    if (source.tokens[t].quoted) {
        return fail("a line begins with a word, not a string");
    }
    out->word = source[t++];
    char cast = 0;
    for (; t < source.size(); ++t) {
        const SourceToken& token = source.tokens[t];
        if (!token.quoted && (token.text == "(i)" || token.text == "(f)")) {
            // A cast standing alone is held for the argument after it and cleared once that one is
            // read.
            cast = token.text[1];
            continue;
        }
        Arg a;
        if (!readArg(token, cast, &a)) {
            return false;
        }
        cast = 0;
        out->args.push_back(std::move(a));
    }
    return true;
}

// Gives the 32 bits to store for a variable. Named locals are looked up in m_sub, so a sub must be
// open; instruction checks that before it encodes.
bool Assembler::resolveVar(const Arg& a, bool asFloat, uint32_t* bits) {
    if (!a.text.empty()) {
        // A local must be declared above its first use, since it is resolved while the line is
        // encoded. Its offset is stored in the parameter's type: the second local is 4 as an
        // integer and the bits of 4.0f, 0x40800000, as a float.
        auto it = m_sub->locals.find(a.text);
        if (it == m_sub->locals.end()) {
            return fail("unknown local " + a.text);
        }
        *bits = asFloat ? std::bit_cast<uint32_t>(static_cast<float>(it->second))
                        : static_cast<uint32_t>(it->second);
        return true;
    }
    if (asFloat) {
        *bits = std::bit_cast<uint32_t>(a.f);
        return true;
    }
    if (a.numberIsFloat) {
        return fail("a variable number in an integer parameter must be an integer");
    }
    *bits = static_cast<uint32_t>(a.i);
    return true;
}

bool Assembler::markVar(Encoding& e, bool isFloat, uint32_t bits) {
    // The mask has 16 bits, one for each parameter position, so a variable further on could not be
    // marked.
    if (e.index >= 16) {
        return fail("only the first 16 parameters can be variables");
    }
    // A variable at index 2 sets bit 0x0004. The depth keeps the deepest reference of the whole
    // instruction, not their sum.
    e.mask = static_cast<uint16_t>(e.mask | (1u << e.index));
    e.depth = std::max(e.depth, stackDepthOf(isFloat, bits));
    return true;
}

// An integer or float parameter: a variable, or (unless it must be one) a literal.
bool Assembler::putNumber(Encoding& e, const Arg& a, bool asFloat, bool mustBeVar) {
    if (a.kind == ArgKind::Var) {
        uint32_t bits = 0;
        // markVar uses e.index as the position of this parameter, so it has to run before the
        // index moves on.
        if (!resolveVar(a, asFloat, &bits) || !markVar(e, asFloat, bits)) {
            return false;
        }
        e.params.u32(bits);
    } else if (mustBeVar) {
        return fail("parameter " + std::to_string(e.index) + " must be a variable");
    } else if (a.kind == ArgKind::Int) {
        // A whole number is accepted for a float parameter, so 3 is stored as 3.0f; a float
        // literal in an integer parameter is refused below.
        if (asFloat) {
            e.params.f32(static_cast<float>(a.i));
        } else {
            e.params.i32(a.i);
        }
    } else if (asFloat && a.kind == ArgKind::Float) {
        e.params.f32(a.f);
    } else {
        return fail("parameter " + std::to_string(e.index) +
                    (asFloat ? " must be a number" : " must be an integer"));
    }
    ++e.index;
    return true;
}

bool Assembler::putString(Encoding& e, const Arg& a) {
    // A bare word serves as a string too, so a plain name needs no quotes.
    if (a.kind != ArgKind::String && a.kind != ArgKind::Word) {
        return fail("parameter " + std::to_string(e.index) + " must be a string");
    }
    std::vector<uint8_t> bytes(a.text.begin(), a.text.end());
    // Rounds up to a multiple of 4 with at least one zero byte at the end: 3 characters take 4
    // bytes, 4 take 8 and an empty string takes 4.
    bytes.resize((bytes.size() + 4) & ~size_t{3}, 0);
    // The padding is already in place, so it is scrambled with the text. The length written next
    // counts it as well.
    if (a.scrambled) {
        scrambleSptText(bytes);
    }
    e.params.u32(static_cast<uint32_t>(bytes.size()));
    e.params.bytes(bytes);
    ++e.index;
    return true;
}

bool Assembler::putCallArg(Encoding& e, const Arg& a) {
    // A variable's type comes from its sigil here, as the signature gives none for call arguments.
    bool srcFloat = a.kind == ArgKind::Float || (a.kind == ArgKind::Var && a.floatSigil);
    if (a.kind != ArgKind::Int && a.kind != ArgKind::Float && a.kind != ArgKind::Var) {
        return fail("call argument " + std::to_string(e.index) + " must be a value");
    }
    // Each call argument is 8 bytes: the type it has, the type it is to be passed as, two zero
    // bytes and the value. "(f)$0" gives 'i' then 'f', and the value is stored unconverted in its
    // own type. All of it counts as one parameter.
    char dst = a.cast ? a.cast : (srcFloat ? 'f' : 'i');
    e.params.u8(srcFloat ? 'f' : 'i');
    e.params.u8(static_cast<uint8_t>(dst));
    e.params.u16(0);
    return putNumber(e, a, srcFloat, false);
}

// The parameters of an instruction a set describes, checked against its signature letters.
bool Assembler::encodeBySignature(Encoding& e, const char* sig, const Line& line) {
    size_t argi = 0;
    for (const char* s = sig; *s; ++s) {
        // The star takes every argument that is left, which may be none, and ends the signature.
        if (*s == '*') {
            while (argi < line.args.size()) {
                if (!putCallArg(e, line.args[argi++])) {
                    return false;
                }
            }
            break;
        }
        // A jump time may be left out only when the arguments have run out. The zero still takes
        // its place and counts as a parameter, so finishSub has four bytes to fill.
        if (*s == 't' && argi >= line.args.size()) {
            // The label's time, filled in with its offset.
            e.jumpTakesTime = true;
            e.params.i32(0);
            ++e.index;
            continue;
        }
        if (argi >= line.args.size()) {
            return fail(line.word + " needs " + std::to_string(std::strlen(sig)) + " parameters");
        }
        const Arg& a = line.args[argi++];
        bool ok = true;
        switch (*s) {
        case 'i':
        case 'I':
            ok = putNumber(e, a, false, *s == 'I');
            break;
        case 'f':
        case 'F':
            ok = putNumber(e, a, true, *s == 'F');
            break;
        case 's':
        case 'S':
            ok = putString(e, a);
            break;
        case 'o':
            if (a.kind != ArgKind::Word) {
                return fail(line.word + " needs a label");
            }
            // The offset is not known yet. The zero holds its place, and instruction turns the
            // name into a fixup once it knows where the jump starts.
            e.jumpLabel = a.text;
            e.params.i32(0);
            ++e.index;
            break;
        case 't':
            if (a.kind != ArgKind::Int) {
                return fail("a jump time must be an integer");
            }
            e.params.i32(a.i);
            ++e.index;
            break;
        default:
            break;
        }
        if (!ok) {
            return false;
        }
    }
    // Without a star in the signature, leftover arguments are an error instead of being dropped.
    if (argi < line.args.size()) {
        return fail("too many parameters for " + line.word);
    }
    return true;
}

// The parameters of an instruction no set describes, in the types they are written in.
bool Assembler::encodeAsWritten(Encoding& e, const Line& line) {
    for (const Arg& a : line.args) {
        bool ok = true;
        if (a.cast) {
            return fail("a cast is only for call arguments");
        }
        switch (a.kind) {
        case ArgKind::Int:
        case ArgKind::Float:
            ok = putNumber(e, a, a.kind == ArgKind::Float, false);
            break;
        case ArgKind::String:
            ok = putString(e, a);
            break;
        case ArgKind::Var:
            // With no signature to go by, the sigil sets the type: % stores a float variable, $ an
            // integer one.
            ok = putNumber(e, a, a.floatSigil, true);
            break;
        case ArgKind::Word:
            return fail("unexpected word " + a.text);
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool Assembler::instruction(const Line& line) {
    if (!m_sub) {
        return fail("instruction outside a sub");
    }
    // Names are tried first, then numbers, so "ins_300" and "300" mean the same. A number that a
    // set describes is still checked against its signature, because findOp searches by opcode
    // either way.
    int32_t opcode = eclOpcodeByName(line.word);
    if (opcode < 0) {
        std::string_view number = line.word;
        if (number.starts_with("ins_")) {
            number.remove_prefix(4);
        }
        std::optional<int64_t> n = parseInteger(number, INT16_MIN, INT16_MAX);
        if (!n) {
            return fail("unknown instruction " + line.word);
        }
        opcode = static_cast<int32_t>(*n);
    }
    const SptOpInfo* op = findOp(static_cast<int16_t>(opcode));
    Encoding e;
    if (!(op ? encodeBySignature(e, op->signature, line) : encodeAsWritten(e, line))) {
        return false;
    }

    // The size covers header and parameters and is stored in 16 bits, hence the limit.
    size_t size = kSptInstrHeaderSize + e.params.size();
    if (size > UINT16_MAX) {
        return fail("instruction too large");
    }
    // The parameter count is stored in one byte.
    if (e.index > 255) {
        return fail("too many parameters");
    }
    // The drop count is one byte: a deeper reference cannot have its operands dropped.
    if (e.depth * 8 > UINT8_MAX) {
        return fail("a stack reference reaches at most 31 entries down");
    }
    const uint32_t instrOffset = static_cast<uint32_t>(m_sub->code.size());
    ByteWriter w;
    // The fields up to the three zero bytes come to 16 bytes, which kSptInstrHeaderSize has to
    // match and finishSub relies on when it patches jumps.
    w.i32(m_time);
    w.i16(static_cast<int16_t>(opcode));
    w.u16(static_cast<uint16_t>(size));
    w.u16(e.mask);
    // An instruction without a difficulty mask gets all eight bits set.
    w.u8(line.mask.value_or(0xff));
    w.u8(static_cast<uint8_t>(e.index));
    w.u8(static_cast<uint8_t>(e.depth * 8));
    w.zeros(3);
    w.bytes(e.params.bytes());
    m_sub->code.insert(m_sub->code.end(), w.bytes().begin(), w.bytes().end());
    if (!e.jumpLabel.empty()) {
        m_sub->fixups.push_back({instrOffset, e.jumpLabel, e.jumpTakesTime, m_src.lineNumber()});
    }
    return true;
}

bool Assembler::finishSub() {
    // Nothing is open before the first sub, so directive and run can call this without asking.
    if (!m_sub) {
        return true;
    }
    for (const Fixup& f : m_sub->fixups) {
        const Label* label = m_sub->labels.find(f.label);
        if (!label) {
            return m_src.failAt(f.lineNo, "unknown label " + f.label);
        }
        // Measured from the start of the jump instruction, not its end: a jump at 64 to a label at
        // 16 stores -48.
        int32_t rel = static_cast<int32_t>(label->offset) - static_cast<int32_t>(f.instr);
        for (int i = 0; i < 4; ++i) {
            // Written low byte first, right after the 16-byte header, with the time 4 bytes
            // further on. This holds only while a jump's signature has the label as its first
            // parameter and the time as its second.
            m_sub->code[f.instr + 16 + i] =
                static_cast<uint8_t>(static_cast<uint32_t>(rel) >> (8 * i));
            if (f.takeTime) {
                m_sub->code[f.instr + 20 + i] =
                    static_cast<uint8_t>(static_cast<uint32_t>(label->time) >> (8 * i));
            }
        }
    }
    m_sub = nullptr;
    return true;
}

// The include lists, subs and their locals; handled is false for any other line.
bool Assembler::directive(const Line& line, bool* handled) {
    *handled = true;
    const std::string& w = line.word;
    if (w == "anim" || w == "ecli") {
        if (line.args.size() != 1 || line.args[0].kind != ArgKind::String) {
            return fail(w + " needs one quoted file name");
        }
        (w == "anim" ? m_anim : m_ecli).push_back(line.args[0].text);
        return true;
    }
    if (w == "sub") {
        if (line.args.size() != 1 ||
            (line.args[0].kind != ArgKind::Word && line.args[0].kind != ArgKind::String) ||
            line.args[0].text.empty()) {
            return fail("sub needs one name");
        }
        // The previous sub is closed first, so its unknown labels are reported before anything
        // about the new one.
        if (!finishSub()) {
            return false;
        }
        const std::string& name = line.args[0].text;
        for (const Sub& s : m_subs) {
            if (s.name == name) {
                return fail("sub " + name + " defined twice");
            }
        }
        m_subs.push_back(Sub{});
        m_sub = &m_subs.back();
        m_sub->name = name;
        // Times do not carry over from one sub to the next.
        m_time = 0;
        return true;
    }
    if (w == "var") {
        if (!m_sub) {
            return fail("var outside a sub");
        }
        for (const Arg& a : line.args) {
            if (a.kind != ArgKind::Word || m_sub->locals.count(a.text)) {
                return fail("bad or repeated local name");
            }
            // Locals get the offsets 0, 4, 8 and so on in the order declared, counting on across
            // several var lines.
            m_sub->locals[a.text] = m_sub->nextLocal;
            m_sub->nextLocal += 4;
        }
        return true;
    }
    *handled = false;
    return true;
}

// NAME: marks the next instruction; N: and +N: set the time of those that follow.
bool Assembler::labelOrTime(const std::string& head) {
    if (!m_sub) {
        return fail("label or time outside a sub");
    }
    const bool relative = head[0] == '+';
    if (std::optional<int64_t> n = parseInteger(relative ? head.substr(1) : head)) {
        const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(*n));
        // Added in 64 bits, so that +1 after 2147483647 is refused below instead of overflowing.
        int64_t time = relative ? int64_t{m_time} + value : value;
        if (time < INT32_MIN || time > INT32_MAX) {
            return fail("time " + std::to_string(time) + " out of range");
        }
        m_time = static_cast<int32_t>(time);
        return true;
    }
    if (!isIdentifier(head)) {
        return fail("bad label " + head);
    }
    // The label takes the time in force at this line. A time line between the label and the next
    // instruction does not change it, and a jump without a time of its own uses the label's.
    if (!m_sub->labels.define(head, {static_cast<uint32_t>(m_sub->code.size()), m_time})) {
        return fail("label " + head + " defined twice");
    }
    return true;
}

bool Assembler::handleLine(const Line& line) {
    bool handled = false;
    if (!directive(line, &handled)) {
        return false;
    }
    if (handled) {
        return true;
    }
    const std::string& w = line.word;
    // A label or time needs a line of its own; with arguments or a mask the line goes on as an
    // instruction.
    if (w.size() > 1 && w.back() == ':' && line.args.empty() && !line.mask) {
        return labelOrTime(w.substr(0, w.size() - 1));
    }
    return instruction(line);
}

bool Assembler::run(std::string_view text, std::vector<uint8_t>* out, std::string* error) {
    // Sub pointers must stay put while lines are added.
    m_subs.reserve(std::count(text.begin(), text.end(), '\n') + 1);
    SourceLine source;
    while (m_src.next(&source)) {
        Line line;
        // The reason for stopping is not carried out of the loop: fail has left it in m_src, which
        // is asked after the loop.
        if (!readLine(source, &line) || !handleLine(line)) {
            break;
        }
    }
    // No further sub line comes to close the last sub, so its jumps are patched here, before the
    // file is written.
    if (!m_src.failed() && finishSub()) {
        (void)writeFile(out);
    }
    if (m_src.failed()) {
        *error = m_src.error();
        return false;
    }
    return true;
}

bool Assembler::writeFile(std::vector<uint8_t>* out) {
    if (m_subs.size() > UINT16_MAX) {
        return m_src.failWhole("too many subs");
    }
    ByteWriter inc;
    // One list in use brings in both, the unused one with a count of 0. With neither, the section
    // is left out and its size is stored as 0.
    if (!m_anim.empty() || !m_ecli.empty()) {
        inc.bytes("ANIM", 4);
        inc.u32(static_cast<uint32_t>(m_anim.size()));
        for (const auto& n : m_anim) {
            inc.cString(n);
        }
        inc.alignTo(4);
        inc.bytes("ECLI", 4);
        inc.u32(static_cast<uint32_t>(m_ecli.size()));
        for (const auto& n : m_ecli) {
            inc.cString(n);
        }
        inc.alignTo(4);
    }
    // The header stores the section's size in 16 bits.
    if (inc.size() > UINT16_MAX) {
        return m_src.failWhole("include section too large");
    }

    // The format lists subs in ascending order of their names as unsigned bytes.
    std::sort(m_subs.begin(), m_subs.end(),
              [](const Sub& a, const Sub& b) { return a.name < b.name; });
    ByteWriter w;
    // The header comes to 36 bytes, and the include section follows it directly.
    w.bytes("SCPT", 4);
    w.u16(kSptVersion);
    w.u16(static_cast<uint16_t>(inc.size()));
    w.zeros(8);
    w.u16(static_cast<uint16_t>(m_subs.size()));
    w.zeros(18);
    w.bytes(inc.bytes());
    size_t offsetTable = w.size();
    // Room for one offset per sub, filled in below: the names lie between this table and the code,
    // so the positions are not known yet. Table and names must both follow the sorted order.
    w.zeros(4 * m_subs.size());
    for (const Sub& s : m_subs) {
        w.cString(s.name);
    }
    w.alignTo(4);
    for (size_t i = 0; i < m_subs.size(); ++i) {
        // Tested before the cast, so an offset cannot be cut to 32 bits unnoticed.
        if (w.size() > UINT32_MAX) {
            return m_src.failWhole("file too large");
        }
        // Counted from the start of the file, and leading to the sub's header rather than its
        // first instruction. Jumps are relative, so placing the code here does not disturb them.
        w.patchU32(offsetTable + 4 * i, static_cast<uint32_t>(w.size()));
        w.zeros(kSptSubHeaderSize);
        w.bytes(m_subs[i].code);
    }
    *out = w.take();
    return true;
}

} // namespace

// The sets are searched in order and the first match wins. Since instruction takes any negative
// result as no match, a row must have an opcode of 0 or more to be usable by name.
int32_t eclOpcodeByName(std::string_view name) {
    for (std::span<const SptOpInfo> set : kInstructionSets) {
        if (const SptOpInfo* op = findSptOp(set, name)) {
            return op->opcode;
        }
    }
    return -1;
}

bool assembleEcl(std::string_view text, std::vector<uint8_t>* out, std::string* error,
                 std::string_view sourceName) {
    Assembler a(sourceName, text);
    // The text is passed a second time only to count its lines. On failure out is left as it was,
    // because it is assigned at the very end of writeFile.
    return a.run(text, out, error);
}

int eclCommand(const std::vector<std::string>& args) {
    return textToFileCommand("ecl", assembleEcl, args);
}

} // namespace datakit

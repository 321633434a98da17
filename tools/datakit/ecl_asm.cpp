#include "datakit/ecl_asm.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "core/files/bytes.h"
#include "datakit/host_file.h"
#include "game/enemy/script_format.h"
#include "game/enemy/script_ops.h"
#include "platform/os/os.h"

namespace datakit {

namespace {

// The instruction sets the assembler knows by name and checks the parameters of: the game's
// own rows. An owner's set joins this list beside the core's.
constexpr std::span<const SptOpInfo> kInstructionSets[] = {kSptCoreOps};

const SptOpInfo* findOp(int16_t opcode) {
    for (std::span<const SptOpInfo> set : kInstructionSets) {
        if (const SptOpInfo* op = findSptOp(set, opcode)) {
            return op;
        }
    }
    return nullptr;
}

enum class ArgKind { Int, Float, String, Var, Word };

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
    std::vector<std::string> words; // the raw first word, for directives and labels
    std::optional<uint8_t> mask;
    std::vector<Arg> args;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == ',';
}

// An integer or float literal; nothing when the word is neither.
bool parseNumber(const std::string& w, Arg* out) {
    if (w.empty()) {
        return false;
    }
    const char* s = w.c_str();
    char* end = nullptr;
    bool hex = w.find("0x") != std::string::npos || w.find("0X") != std::string::npos;
    bool looksFloat = !hex && (w.find_first_of(".eE") != std::string::npos || w.back() == 'f');
    if (!looksFloat) {
        errno = 0;
        long long v = std::strtoll(s, &end, 0);
        if (errno != 0 || *end != '\0' || v < INT32_MIN || v > UINT32_MAX) {
            return false;
        }
        out->kind = ArgKind::Int;
        out->i = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
    std::string body = w.back() == 'f' ? w.substr(0, w.size() - 1) : w;
    errno = 0;
    float v = std::strtof(body.c_str(), &end);
    if (body.empty() || errno != 0 || *end != '\0') {
        return false;
    }
    out->kind = ArgKind::Float;
    out->f = v;
    return true;
}

bool isIdentifier(const std::string& w) {
    if (w.empty() || !(std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_')) {
        return false;
    }
    return std::all_of(w.begin(), w.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    });
}

class Assembler {
public:
    bool run(std::string_view text, std::vector<uint8_t>* out, std::string* error);

private:
    struct Label {
        uint32_t offset;
        int32_t time;
    };
    struct Fixup {
        uint32_t instr; // the jump's offset in the sub
        std::string label;
        bool takeTime; // the time parameter was left out
        int lineNo;
    };
    struct Sub {
        std::string name;
        std::vector<uint8_t> code;
        std::map<std::string, Label> labels;
        std::map<std::string, int32_t> locals;
        std::vector<Fixup> fixups;
        int32_t nextLocal = 0;
    };

    bool fail(const std::string& message) {
        m_error = "line " + std::to_string(m_lineNo) + ": " + message;
        return false;
    }
    bool tokenize(std::string_view line, Line* out);
    bool readString(std::string_view line, size_t* pos, std::string* out);
    bool handleLine(const Line& line);
    bool instruction(const Line& line);
    bool finishSub();
    bool resolveVar(const Arg& a, bool asFloat, uint32_t* bits);

    std::vector<std::string> m_anim;
    std::vector<std::string> m_ecli;
    std::vector<Sub> m_subs;
    Sub* m_sub = nullptr;
    int32_t m_time = 0;
    int m_lineNo = 0;
    std::string m_error;
};

bool Assembler::readString(std::string_view line, size_t* pos, std::string* out) {
    size_t p = *pos + 1;
    out->clear();
    while (p < line.size() && line[p] != '"') {
        char c = line[p++];
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (p >= line.size()) {
            break;
        }
        char e = line[p++];
        switch (e) {
        case 'n':
            out->push_back('\n');
            break;
        case 't':
            out->push_back('\t');
            break;
        case 'x': {
            if (p + 2 > line.size()) {
                return fail("short \\x escape");
            }
            std::string hex(line.substr(p, 2));
            char* end = nullptr;
            long v = std::strtol(hex.c_str(), &end, 16);
            if (*end != '\0') {
                return fail("bad \\x escape");
            }
            out->push_back(static_cast<char>(v));
            p += 2;
            break;
        }
        default:
            out->push_back(e);
            break;
        }
    }
    if (p >= line.size()) {
        return fail("unterminated string");
    }
    *pos = p + 1;
    return true;
}

bool Assembler::tokenize(std::string_view line, Line* out) {
    size_t p = 0;
    char cast = 0;
    while (true) {
        while (p < line.size() && isBlank(line[p])) {
            ++p;
        }
        if (p >= line.size() || line[p] == '#') {
            break;
        }
        Arg a;
        a.cast = cast;
        cast = 0;
        if (line[p] == '"' || (line[p] == '~' && p + 1 < line.size() && line[p + 1] == '"')) {
            a.scrambled = line[p] == '~';
            p += a.scrambled ? 1 : 0;
            a.kind = ArgKind::String;
            if (!readString(line, &p, &a.text)) {
                return false;
            }
            out->args.push_back(std::move(a));
            continue;
        }
        size_t start = p;
        while (p < line.size() && !isBlank(line[p]) && line[p] != '#') {
            ++p;
        }
        std::string w(line.substr(start, p - start));
        if (out->args.empty() && out->words.empty() && w.size() > 1 && w[0] == '!') {
            Arg m;
            if (!parseNumber(w.substr(1), &m) || m.kind != ArgKind::Int || m.i < 0 || m.i > 255) {
                return fail("bad difficulty mask " + w);
            }
            out->mask = static_cast<uint8_t>(m.i);
            continue;
        }
        if (out->words.empty()) {
            out->words.push_back(w);
            continue;
        }
        if (w.size() > 3 && w[0] == '(' && w[2] == ')' && (w[1] == 'i' || w[1] == 'f')) {
            a.cast = w[1];
            w = w.substr(3);
        } else if (w == "(i)" || w == "(f)") {
            cast = w[1];
            continue;
        }
        if (w[0] == '$' || w[0] == '%') {
            a.floatSigil = w[0] == '%';
            std::string body = w.substr(1);
            Arg n;
            if (parseNumber(body, &n)) {
                a.numberIsFloat = n.kind == ArgKind::Float;
                a.i = n.i;
                a.f = n.kind == ArgKind::Float ? n.f : static_cast<float>(n.i);
            } else if (isIdentifier(body)) {
                a.text = body;
            } else {
                return fail("bad variable " + w);
            }
            a.kind = ArgKind::Var;
        } else if (!parseNumber(w, &a)) {
            if (!isIdentifier(w)) {
                return fail("cannot read " + w);
            }
            a.kind = ArgKind::Word;
            a.text = w;
        }
        out->args.push_back(std::move(a));
    }
    return true;
}

bool Assembler::resolveVar(const Arg& a, bool asFloat, uint32_t* bits) {
    if (!a.text.empty()) {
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

// Stack entries a variable reference reads below the top: 0 when it is not one.
int32_t stackDepthOf(bool isFloat, uint32_t bits) {
    if (isFloat) {
        float f = std::bit_cast<float>(bits);
        return f <= -1.0f && f >= -100.0f ? static_cast<int32_t>(-f) : 0;
    }
    int32_t v = static_cast<int32_t>(bits);
    return v <= -1 && v >= -100 ? -v : 0;
}

bool Assembler::instruction(const Line& line) {
    if (!m_sub) {
        return fail("instruction outside a sub");
    }
    const std::string& opWord = line.words[0];
    int32_t opcode = eclOpcodeByName(opWord);
    if (opcode < 0) {
        Arg n;
        std::string number = opWord.rfind("ins_", 0) == 0 ? opWord.substr(4) : opWord;
        if (!parseNumber(number, &n) || n.kind != ArgKind::Int || n.i < INT16_MIN ||
            n.i > INT16_MAX) {
            return fail("unknown instruction " + opWord);
        }
        opcode = n.i;
    }
    const SptOpInfo* op = findOp(static_cast<int16_t>(opcode));
    const char* sig = op ? op->signature : nullptr;
    const uint32_t instrOffset = static_cast<uint32_t>(m_sub->code.size());

    ByteWriter params;
    uint16_t mask = 0;
    int32_t paramIndex = 0;
    int32_t depth = 0;
    size_t argi = 0;
    bool jumpTakesTime = false;
    std::string jumpLabel;

    auto markVar = [&](bool isFloat, uint32_t bits) -> bool {
        if (paramIndex >= 16) {
            return fail("only the first 16 parameters can be variables");
        }
        mask = static_cast<uint16_t>(mask | (1u << paramIndex));
        depth = std::max(depth, stackDepthOf(isFloat, bits));
        return true;
    };
    auto putInt = [&](const Arg& a, bool mustBeVar) -> bool {
        if (a.kind == ArgKind::Var) {
            uint32_t bits = 0;
            if (!resolveVar(a, false, &bits) || !markVar(false, bits)) {
                return false;
            }
            params.u32(bits);
        } else if (mustBeVar) {
            return fail("parameter " + std::to_string(paramIndex) + " must be a variable");
        } else if (a.kind == ArgKind::Int) {
            params.i32(a.i);
        } else {
            return fail("parameter " + std::to_string(paramIndex) + " must be an integer");
        }
        ++paramIndex;
        return true;
    };
    auto putFloat = [&](const Arg& a, bool mustBeVar) -> bool {
        if (a.kind == ArgKind::Var) {
            uint32_t bits = 0;
            if (!resolveVar(a, true, &bits) || !markVar(true, bits)) {
                return false;
            }
            params.u32(bits);
        } else if (mustBeVar) {
            return fail("parameter " + std::to_string(paramIndex) + " must be a variable");
        } else if (a.kind == ArgKind::Int) {
            params.f32(static_cast<float>(a.i));
        } else if (a.kind == ArgKind::Float) {
            params.f32(a.f);
        } else {
            return fail("parameter " + std::to_string(paramIndex) + " must be a number");
        }
        ++paramIndex;
        return true;
    };
    auto putString = [&](const Arg& a) -> bool {
        if (a.kind != ArgKind::String && a.kind != ArgKind::Word) {
            return fail("parameter " + std::to_string(paramIndex) + " must be a string");
        }
        std::vector<uint8_t> bytes(a.text.begin(), a.text.end());
        bytes.resize((bytes.size() + 4) & ~size_t{3}, 0);
        if (a.scrambled) {
            scrambleSptText(bytes);
        }
        params.u32(static_cast<uint32_t>(bytes.size()));
        params.bytes(bytes);
        ++paramIndex;
        return true;
    };
    auto putCallArg = [&](const Arg& a) -> bool {
        bool srcFloat = a.kind == ArgKind::Float || (a.kind == ArgKind::Var && a.floatSigil);
        if (a.kind != ArgKind::Int && a.kind != ArgKind::Float && a.kind != ArgKind::Var) {
            return fail("call argument " + std::to_string(paramIndex) + " must be a value");
        }
        char dst = a.cast ? a.cast : (srcFloat ? 'f' : 'i');
        params.u8(srcFloat ? 'f' : 'i');
        params.u8(static_cast<uint8_t>(dst));
        params.u16(0);
        return srcFloat ? putFloat(a, false) : putInt(a, false);
    };

    if (sig) {
        for (const char* s = sig; *s; ++s) {
            if (*s == '*') {
                while (argi < line.args.size()) {
                    if (!putCallArg(line.args[argi++])) {
                        return false;
                    }
                }
                break;
            }
            if (*s == 't' && argi >= line.args.size()) {
                jumpTakesTime = true;
                params.i32(0);
                ++paramIndex;
                continue;
            }
            if (argi >= line.args.size()) {
                return fail(opWord + " needs " + std::to_string(std::strlen(sig)) + " parameters");
            }
            const Arg& a = line.args[argi++];
            bool ok = true;
            switch (*s) {
            case 'i':
                ok = putInt(a, false);
                break;
            case 'I':
                ok = putInt(a, true);
                break;
            case 'f':
                ok = putFloat(a, false);
                break;
            case 'F':
                ok = putFloat(a, true);
                break;
            case 's':
                ok = putString(a);
                break;
            case 'o':
                if (a.kind != ArgKind::Word) {
                    return fail(opWord + " needs a label");
                }
                jumpLabel = a.text;
                params.i32(0);
                ++paramIndex;
                break;
            case 't':
                if (a.kind != ArgKind::Int) {
                    return fail("a jump time must be an integer");
                }
                params.i32(a.i);
                ++paramIndex;
                break;
            default:
                break;
            }
            if (!ok) {
                return false;
            }
        }
        if (argi < line.args.size()) {
            return fail("too many parameters for " + opWord);
        }
    } else {
        for (const Arg& a : line.args) {
            bool ok = true;
            if (a.cast) {
                return fail("a cast is only for call arguments");
            }
            switch (a.kind) {
            case ArgKind::Int:
                ok = putInt(a, false);
                break;
            case ArgKind::Float:
                ok = putFloat(a, false);
                break;
            case ArgKind::String:
                ok = putString(a);
                break;
            case ArgKind::Var:
                ok = a.floatSigil ? putFloat(a, true) : putInt(a, true);
                break;
            case ArgKind::Word:
                return fail("unexpected word " + a.text);
            }
            if (!ok) {
                return false;
            }
        }
    }

    size_t size = kSptInstrHeaderSize + params.size();
    if (size > UINT16_MAX) {
        return fail("instruction too large");
    }
    if (paramIndex > 255) {
        return fail("too many parameters");
    }
    // The drop count is one byte: a deeper reference cannot have its operands dropped.
    if (depth * 8 > UINT8_MAX) {
        return fail("a stack reference reaches at most 31 entries down");
    }
    ByteWriter w;
    w.i32(m_time);
    w.i16(static_cast<int16_t>(opcode));
    w.u16(static_cast<uint16_t>(size));
    w.u16(mask);
    w.u8(line.mask.value_or(0xff));
    w.u8(static_cast<uint8_t>(paramIndex));
    w.u8(static_cast<uint8_t>(depth * 8));
    w.zeros(3);
    w.bytes(params.bytes());
    m_sub->code.insert(m_sub->code.end(), w.bytes().begin(), w.bytes().end());
    if (!jumpLabel.empty()) {
        m_sub->fixups.push_back({instrOffset, jumpLabel, jumpTakesTime, m_lineNo});
    }
    return true;
}

bool Assembler::finishSub() {
    if (!m_sub) {
        return true;
    }
    for (const Fixup& f : m_sub->fixups) {
        auto it = m_sub->labels.find(f.label);
        if (it == m_sub->labels.end()) {
            m_lineNo = f.lineNo;
            return fail("unknown label " + f.label);
        }
        int32_t rel = static_cast<int32_t>(it->second.offset) - static_cast<int32_t>(f.instr);
        for (int i = 0; i < 4; ++i) {
            m_sub->code[f.instr + 16 + i] =
                static_cast<uint8_t>(static_cast<uint32_t>(rel) >> (8 * i));
            if (f.takeTime) {
                m_sub->code[f.instr + 20 + i] =
                    static_cast<uint8_t>(static_cast<uint32_t>(it->second.time) >> (8 * i));
            }
        }
    }
    m_sub = nullptr;
    return true;
}

bool Assembler::handleLine(const Line& line) {
    if (line.words.empty()) {
        if (line.mask) {
            return fail("a difficulty mask needs an instruction");
        }
        return true;
    }
    const std::string& w = line.words[0];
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
            m_sub->locals[a.text] = m_sub->nextLocal;
            m_sub->nextLocal += 4;
        }
        return true;
    }
    if (w.size() > 1 && w.back() == ':' && line.args.empty() && !line.mask) {
        std::string head = w.substr(0, w.size() - 1);
        if (!m_sub) {
            return fail("label or time outside a sub");
        }
        Arg n;
        bool relative = head[0] == '+';
        if (parseNumber(relative ? head.substr(1) : head, &n) && n.kind == ArgKind::Int) {
            int64_t time = relative ? int64_t{m_time} + n.i : n.i;
            if (time < INT32_MIN || time > INT32_MAX) {
                return fail("time " + std::to_string(time) + " out of range");
            }
            m_time = static_cast<int32_t>(time);
            return true;
        }
        if (!isIdentifier(head)) {
            return fail("bad label " + head);
        }
        if (m_sub->labels.count(head)) {
            return fail("label " + head + " defined twice");
        }
        m_sub->labels[head] = {static_cast<uint32_t>(m_sub->code.size()), m_time};
        return true;
    }
    return instruction(line);
}

bool Assembler::run(std::string_view text, std::vector<uint8_t>* out, std::string* error) {
    // Sub pointers must stay put while lines are added.
    m_subs.reserve(std::count(text.begin(), text.end(), '\n') + 1);
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++m_lineNo;
        Line line;
        if (!tokenize(text.substr(pos, end - pos), &line) || !handleLine(line)) {
            *error = m_error;
            return false;
        }
        pos = end + 1;
    }
    m_lineNo = 0;
    if (!finishSub()) {
        *error = m_error;
        return false;
    }
    if (m_subs.size() > UINT16_MAX) {
        *error = "too many subs";
        return false;
    }

    ByteWriter inc;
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
    if (inc.size() > UINT16_MAX) {
        *error = "include section too large";
        return false;
    }

    // The format lists subs in ascending order of their names as unsigned bytes.
    std::sort(m_subs.begin(), m_subs.end(),
              [](const Sub& a, const Sub& b) { return a.name < b.name; });
    ByteWriter w;
    w.bytes("SCPT", 4);
    w.u16(kSptVersion);
    w.u16(static_cast<uint16_t>(inc.size()));
    w.zeros(8);
    w.u16(static_cast<uint16_t>(m_subs.size()));
    w.zeros(18);
    w.bytes(inc.bytes());
    size_t offsetTable = w.size();
    w.zeros(4 * m_subs.size());
    for (const Sub& s : m_subs) {
        w.cString(s.name);
    }
    w.alignTo(4);
    for (size_t i = 0; i < m_subs.size(); ++i) {
        if (w.size() > UINT32_MAX) {
            *error = "file too large";
            return false;
        }
        w.patchU32(offsetTable + 4 * i, static_cast<uint32_t>(w.size()));
        w.zeros(kSptSubHeaderSize);
        w.bytes(m_subs[i].code);
    }
    *out = w.take();
    return true;
}

} // namespace

int32_t eclOpcodeByName(std::string_view name) {
    for (std::span<const SptOpInfo> set : kInstructionSets) {
        if (const SptOpInfo* op = findSptOp(set, name)) {
            return op->opcode;
        }
    }
    return -1;
}

bool assembleEcl(std::string_view text, std::vector<uint8_t>* out, std::string* error) {
    Assembler a;
    return a.run(text, out, error);
}

int eclCommand(const std::vector<std::string>& args) {
    return textToFileCommand("ecl", assembleEcl, args);
}

} // namespace datakit

#include "datakit/std_writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "core/files/bytes.h"
#include "datakit/host_file.h"

namespace datakit {

namespace {

void writeVec3(ByteWriter& w, Vec3 v) {
    w.f32(v.x);
    w.f32(v.y);
    w.f32(v.z);
}

int32_t instrSize(const StdInstr& ins) {
    const int32_t need =
        static_cast<int32_t>(kStdInstrHeaderSize) + 4 * stdOpcodeArgCount(ins.m_opcode);
    return ins.m_size > need ? ins.m_size : need;
}

struct Mnemonic {
    const char* name;
    int16_t opcode;
};

constexpr Mnemonic kMnemonics[] = {
    {"stop", STD_STOP},
    {"jump", STD_JUMP},
    {"pos", STD_POSITION},
    {"posto", STD_POSITION_INTERP},
    {"facing", STD_FACING},
    {"facingto", STD_FACING_INTERP},
    {"up", STD_UP},
    {"fov", STD_FOV},
    {"fog", STD_FOG},
    {"fogto", STD_FOG_INTERP},
    {"poshermite", STD_POSITION_HERMITE},
    {"facinghermite", STD_FACING_HERMITE},
    {"sway", STD_SWAY},
    {"clearcolour", STD_CLEAR_COLOUR},
    {"sprite", STD_SCRIPT_SPRITE},
    {"nop", STD_NOP},
    {"label", STD_LABEL},
    {"distort", STD_DISTORTION},
    {"upto", STD_UP_INTERP},
    {"interrupt", STD_INTERRUPT},
    {"distance", STD_DRAW_DISTANCE},
    {"fovto", STD_FOV_INTERP},
};

std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() &&
               (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == ',')) {
            ++i;
        }
        if (i >= line.size() || line[i] == '#') {
            break;
        }
        std::string w;
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') {
                w += line[i++];
            }
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != ',') {
                w += line[i++];
            }
        }
        words.push_back(std::move(w));
    }
    return words;
}

std::optional<float> parseFloat(const std::string& w) {
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(w.c_str(), &end);
    if (w.empty() || end == nullptr || *end != 0 || errno == ERANGE) {
        return std::nullopt;
    }
    return v;
}

// Integers in decimal or hex; hex words may fill all 32 bits (colours).
std::optional<uint32_t> parseInt(const std::string& w) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(w.c_str(), &end, 0);
    if (w.empty() || end == nullptr || *end != 0 || errno == ERANGE || v < INT32_MIN ||
        v > static_cast<long long>(UINT32_MAX)) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

struct Parser {
    StdFileInf* out = nullptr;
    std::string* error = nullptr;
    int lineNo = 0;
    int32_t time = 0;
    uint32_t offset = 0;
    std::map<std::string, std::pair<uint32_t, int32_t>> marks; // index, time
    struct PendingJump {
        size_t instr;
        std::string mark;
        bool hasTime;
        int line;
    };
    std::vector<PendingJump> jumps;

    bool fail(const std::string& text) {
        if (error != nullptr) {
            *error = "line " + std::to_string(lineNo) + ": " + text;
        }
        return false;
    }

    bool numbers(const std::vector<std::string>& w, size_t from, std::vector<float>* v) {
        for (size_t i = from; i < w.size(); ++i) {
            auto f = parseFloat(w[i]);
            if (!f) {
                return fail("not a number: " + w[i]);
            }
            v->push_back(*f);
        }
        return true;
    }

    bool object(const std::vector<std::string>& w) {
        std::vector<float> v;
        if (!numbers(w, 1, &v) || v.size() != 7) {
            return fail("object LAYER X Y Z W H D");
        }
        StdObject o;
        o.m_id = static_cast<int16_t>(out->m_objects.size());
        o.m_layer = static_cast<int8_t>(v[0]);
        o.m_position = {v[1], v[2], v[3]};
        o.m_size = {v[4], v[5], v[6]};
        o.m_firstQuad = static_cast<uint32_t>(out->m_quads.size());
        out->m_objects.push_back(o);
        return true;
    }

    bool quad(std::vector<std::string> w) {
        if (out->m_objects.empty()) {
            return fail("quad before any object");
        }
        StdQuad q;
        if (w.size() >= 2 && w[w.size() - 2] == "type") {
            auto t = parseInt(w.back());
            if (!t) {
                return fail("quad type must be an integer");
            }
            q.m_type = static_cast<int16_t>(*t);
            w.resize(w.size() - 2);
        }
        std::vector<float> v;
        if (!numbers(w, 1, &v) || (v.size() != 4 && v.size() != 6)) {
            return fail("quad SCRIPT X Y Z [W H] [type T]");
        }
        q.m_script = static_cast<int16_t>(v[0]);
        q.m_position = {v[1], v[2], v[3]};
        if (v.size() == 6) {
            q.m_width = v[4];
            q.m_height = v[5];
        }
        StdObject& o = out->m_objects.back();
        if (o.m_firstQuad + o.m_quadCount != out->m_quads.size()) {
            return fail("quads of an object must follow it");
        }
        out->m_quads.push_back(q);
        ++o.m_quadCount;
        return true;
    }

    bool instance(const std::vector<std::string>& w) {
        std::vector<float> v;
        if (!numbers(w, 1, &v) || v.size() != 4) {
            return fail("instance OBJECT X Y Z");
        }
        StdInstance inst;
        inst.m_objectIndex = static_cast<int16_t>(v[0]);
        inst.m_position = {v[1], v[2], v[3]};
        out->m_instances.push_back(inst);
        return true;
    }

    bool instruction(const std::vector<std::string>& w) {
        const Mnemonic* m = nullptr;
        for (const Mnemonic& c : kMnemonics) {
            if (w[0] == c.name) {
                m = &c;
            }
        }
        if (m == nullptr) {
            return fail("unknown word: " + w[0]);
        }
        StdInstr ins;
        ins.m_time = time;
        ins.m_opcode = m->opcode;
        const std::string types = g_stdOpcodeArgs[m->opcode];
        std::vector<std::string> args(w.begin() + 1, w.end());
        if (m->opcode == STD_JUMP) {
            if (args.empty() || args[0].size() < 2 || args[0][0] != '@' || args.size() > 2) {
                return fail("jump @MARK [TIME]");
            }
            jumps.push_back({out->m_script.size(), args[0].substr(1), args.size() == 2, lineNo});
            args[0] = "0";
            if (args.size() == 1) {
                args.push_back("0");
            }
        }
        if (args.size() != types.size()) {
            return fail(w[0] + " takes " + std::to_string(types.size()) + " arguments");
        }
        for (size_t i = 0; i < args.size(); ++i) {
            if (types[i] == 'i') {
                auto v = parseInt(args[i]);
                if (!v) {
                    return fail("not an integer: " + args[i]);
                }
                ins.m_args[i] = *v;
            } else {
                auto v = parseFloat(args[i]);
                if (!v) {
                    return fail("not a number: " + args[i]);
                }
                std::memcpy(&ins.m_args[i], &*v, 4);
            }
        }
        ins.m_size = static_cast<int16_t>(instrSize(ins));
        ins.m_offset = offset;
        offset += static_cast<uint32_t>(ins.m_size);
        out->m_script.push_back(ins);
        return true;
    }

    bool line(std::string_view text) {
        std::vector<std::string> w = splitWords(text);
        if (w.empty()) {
            return true;
        }
        const std::string& first = w[0];
        if (first.size() > 1 && first.back() == ':' && w.size() == 1) {
            const bool add = first[0] == '+';
            auto t = parseInt(first.substr(add ? 1 : 0, first.size() - (add ? 2 : 1)));
            if (!t || static_cast<int32_t>(*t) < 0) {
                return fail("bad time: " + first);
            }
            time = add ? time + static_cast<int32_t>(*t) : static_cast<int32_t>(*t);
            return true;
        }
        if (first[0] == '@' && w.size() == 1 && first.size() > 1) {
            if (!marks
                     .emplace(first.substr(1),
                              std::pair{static_cast<uint32_t>(out->m_script.size()), time})
                     .second) {
                return fail("mark defined twice: " + first);
            }
            return true;
        }
        if (first == "anm") {
            if (w.size() != 2 || w[1].empty() || w[1].size() >= kStdAnmNameSize) {
                return fail("anm NAME");
            }
            out->m_anmName = w[1];
            return true;
        }
        if (first == "object") {
            return object(w);
        }
        if (first == "quad") {
            return quad(w);
        }
        if (first == "instance") {
            return instance(w);
        }
        return instruction(w);
    }

    bool resolveJumps() {
        for (const PendingJump& j : jumps) {
            auto it = marks.find(j.mark);
            lineNo = j.line;
            if (it == marks.end()) {
                return fail("no mark @" + j.mark);
            }
            StdInstr& ins = out->m_script[j.instr];
            ins.m_target = it->second.first;
            if (!j.hasTime) {
                ins.m_args[1] = static_cast<uint32_t>(it->second.second);
            }
        }
        return true;
    }
};

} // namespace

std::vector<uint8_t> writeStd(const StdFileInf& stage) {
    ByteWriter w;
    const size_t objectCount = stage.m_objects.size();
    w.u16(static_cast<uint16_t>(objectCount));
    w.u16(static_cast<uint16_t>(stage.m_quads.size()));
    const size_t instanceAt = w.size();
    w.u32(0);
    const size_t scriptAt = w.size();
    w.u32(0);
    w.zeros(4);
    w.fixedString(stage.m_anmName, kStdAnmNameSize);
    const size_t tableAt = w.size();
    w.zeros(4 * objectCount);

    for (size_t i = 0; i < objectCount; ++i) {
        const StdObject& o = stage.m_objects[i];
        w.patchU32(tableAt + 4 * i, static_cast<uint32_t>(w.size()));
        w.i16(o.m_id);
        w.i8(o.m_layer);
        w.u8(o.m_flags);
        writeVec3(w, o.m_position);
        writeVec3(w, o.m_size);
        for (uint32_t k = 0; k < o.m_quadCount && o.m_firstQuad + k < stage.m_quads.size(); ++k) {
            const StdQuad& q = stage.m_quads[o.m_firstQuad + k];
            const int16_t size = q.m_size > static_cast<int16_t>(kStdQuadSize)
                                     ? q.m_size
                                     : static_cast<int16_t>(kStdQuadSize);
            w.i16(q.m_type);
            w.i16(size);
            w.i16(q.m_script);
            w.i16(q.m_spriteIndex);
            writeVec3(w, q.m_position);
            w.f32(q.m_width);
            w.f32(q.m_height);
            w.zeros(static_cast<size_t>(size) - kStdQuadSize);
        }
        // The end of the quad list: a whole record of type -1.
        w.i16(-1);
        w.i16(static_cast<int16_t>(kStdQuadSize));
        w.zeros(kStdQuadSize - 4);
    }

    w.patchU32(instanceAt, static_cast<uint32_t>(w.size()));
    for (const StdInstance& inst : stage.m_instances) {
        w.i16(inst.m_objectIndex);
        w.i16(inst.m_flags);
        writeVec3(w, inst.m_position);
    }
    w.i16(-1);
    w.zeros(kStdInstanceSize - 2);

    const size_t scriptStart = w.size();
    w.patchU32(scriptAt, static_cast<uint32_t>(scriptStart));
    std::vector<uint32_t> offsets;
    uint32_t at = 0;
    for (const StdInstr& ins : stage.m_script) {
        offsets.push_back(at);
        if (ins.m_time < 0) {
            break;
        }
        at += static_cast<uint32_t>(instrSize(ins));
    }
    bool ended = false;
    for (const StdInstr& ins : stage.m_script) {
        if (ins.m_time < 0) {
            w.i32(ins.m_time);
            w.i16(0);
            w.i16(static_cast<int16_t>(kStdInstrHeaderSize));
            ended = true;
            break;
        }
        const int32_t size = instrSize(ins);
        w.i32(ins.m_time);
        w.i16(ins.m_opcode);
        w.i16(static_cast<int16_t>(size));
        const int32_t argCount = stdOpcodeArgCount(ins.m_opcode);
        for (int32_t i = 0; i < argCount; ++i) {
            uint32_t v = ins.m_args[i];
            if (ins.m_opcode == STD_JUMP && i == 0) {
                v = ins.m_target < offsets.size() ? offsets[ins.m_target] : at;
            }
            w.u32(v);
        }
        w.zeros(static_cast<size_t>(size) - kStdInstrHeaderSize - 4 * argCount);
    }
    if (!ended) {
        w.i32(-1);
        w.i16(0);
        w.i16(static_cast<int16_t>(kStdInstrHeaderSize));
    }
    return w.take();
}

bool parseStdText(std::string_view text, StdFileInf* out, std::string* error) {
    *out = StdFileInf{};
    Parser p;
    p.out = out;
    p.error = error;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++p.lineNo;
        if (!p.line(text.substr(start, end - start))) {
            return false;
        }
        start = end + 1;
    }
    if (out->m_anmName.empty()) {
        p.lineNo = 0;
        return p.fail("no anm line");
    }
    if (!p.resolveJumps()) {
        return false;
    }
    // The terminator, so that jumps may land on the end.
    StdInstr end;
    end.m_time = -1;
    end.m_offset = p.offset;
    out->m_script.push_back(end);
    out->m_objectCount = static_cast<uint16_t>(out->m_objects.size());
    out->m_quadCount = static_cast<uint16_t>(out->m_quads.size());
    return true;
}

bool assembleStd(std::string_view text, std::vector<uint8_t>* out, std::string* error) {
    StdFileInf stage;
    if (!parseStdText(text, &stage, error)) {
        return false;
    }
    // What the game would refuse is refused here too.
    for (const StdInstr& ins : stage.m_script) {
        if (ins.m_time >= 0 && ins.m_opcode == STD_SCRIPT_SPRITE &&
            (ins.intArg(0) < 0 || ins.intArg(0) >= kStdScriptSpriteCount)) {
            if (error != nullptr) {
                *error = "script sprite index out of range";
            }
            return false;
        }
    }
    *out = writeStd(stage);
    return true;
}

int stdCommand(const std::vector<std::string>& args) {
    return textToFileCommand("std", assembleStd, args);
}

} // namespace datakit

/*
 * Reads the text form of a stage background into a StdFileInf and writes such records as file
 * bytes. The parser appends objects, quads, instances and instructions in the order of the lines,
 * while a running time and byte offset are stamped on each instruction. Jumps are kept aside until
 * the last line, since a mark may come after the jump that names it, and are then stored as
 * instruction indices. The writer turns those indices into byte offsets, and fills in the header's
 * own offsets once it knows where each section starts.
 */
#include "datakit/std_writer.h"

#include <bit>
#include <cstdint>

#include "core/files/bytes.h"
#include "datakit/host_file.h"
#include "datakit/text_source.h"

namespace datakit {

namespace {

void writeVec3(ByteWriter& w, Vec3 v) {
    w.f32(v.x);
    w.f32(v.y);
    w.f32(v.z);
}

// The size an instruction takes in the file: its stored size, but never less than the header and
// four bytes for each argument. With the 8 byte header, three arguments need 20 bytes, so a stored
// size of 0 gives 20 and one of 24 stays 24. Both the offsets and the written records rely on this
// one result.
int32_t instrSize(const StdInstr& ins) {
    const int32_t need =
        static_cast<int32_t>(kStdInstrHeaderSize) + 4 * stdOpcodeArgCount(ins.m_opcode);
    return ins.m_size > need ? ins.m_size : need;
}

// The state that lasts from line to line. out must be set before the first line is parsed.
struct Parser {
    explicit Parser(TextSource* source) : src(source) {}

    TextSource* src;
    StdFileInf* out = nullptr;
    // The time given to the next instruction, changed by time lines only.
    int32_t time = 0;
    // Where the next instruction starts, in bytes from the start of the script.
    uint32_t offset = 0;
    LabelTable<std::pair<uint32_t, int32_t>> marks; // index, time
    // A jump whose mark is still to be looked up: its index in the script, the mark's name without
    // the @, whether the line gave a time, and the line to name in an error.
    struct PendingJump {
        size_t instr;
        std::string mark;
        bool hasTime;
        int line;
    };
    std::vector<PendingJump> jumps;

    bool fail(const std::string& text) { return src->fail(text); }

    // Takes all words from the given one to the end of the line; the callers judge the count by
    // the size of v.
    bool numbers(const SourceLine& w, size_t from, std::vector<float>* v) {
        for (size_t i = from; i < w.size(); ++i) {
            auto f = parseFloat(w[i]);
            if (!f) {
                return fail("not a number: " + w[i]);
            }
            v->push_back(*f);
        }
        return true;
    }

    // The integer of word i within min..max, then the floats after it.
    bool indexAndNumbers(const SourceLine& w, int64_t min, int64_t max, int64_t* index,
                         std::vector<float>* v) {
        // Too few words return false without a message. The callers therefore ask the source
        // whether it has failed, and give their usage text only when it has not, so a more exact
        // message is not replaced.
        if (w.size() < 2) {
            return false;
        }
        auto n = parseInteger(w[1], min, max);
        if (!n) {
            return fail("not an integer from " + std::to_string(min) + " to " +
                        std::to_string(max) + ": " + w[1]);
        }
        *index = *n;
        return numbers(w, 2, v);
    }

    bool object(const SourceLine& w) {
        int64_t layer = 0;
        std::vector<float> v;
        if (!indexAndNumbers(w, INT8_MIN, INT8_MAX, &layer, &v) || v.size() != 6) {
            return src->failed() ? false : fail("object LAYER X Y Z W H D");
        }
        StdObject o;
        // The id is the object's position in the list, so objects are numbered from 0 in the order
        // of their lines.
        o.m_id = static_cast<int16_t>(out->m_objects.size());
        o.m_layer = static_cast<int8_t>(layer);
        o.m_position = {v[0], v[1], v[2]};
        o.m_size = {v[3], v[4], v[5]};
        // The object's quads will start where the shared list ends now; the count grows as quad
        // lines follow.
        o.m_firstQuad = static_cast<uint32_t>(out->m_quads.size());
        out->m_objects.push_back(o);
        return true;
    }

    // Takes the line by value because a trailing "type T" is cut off before the numbers are read.
    // "quad 3 0 0 0 type 1" has seven words and goes on with five, which leaves the script and
    // three numbers.
    bool quad(SourceLine w) {
        if (out->m_objects.empty()) {
            return fail("quad before any object");
        }
        StdQuad q;
        if (w.size() >= 2 && w[w.size() - 2] == "type") {
            auto t = parseInteger(w[w.size() - 1], INT16_MIN, INT16_MAX);
            if (!t) {
                return fail("quad type must be an integer");
            }
            q.m_type = static_cast<int16_t>(*t);
            w.tokens.resize(w.size() - 2);
        }
        int64_t script = 0;
        std::vector<float> v;
        // Three numbers are a place alone, five a place and a size. Without a size the width and
        // height keep the record's defaults.
        if (!indexAndNumbers(w, INT16_MIN, INT16_MAX, &script, &v) ||
            (v.size() != 3 && v.size() != 5)) {
            return src->failed() ? false : fail("quad SCRIPT X Y Z [W H] [type T]");
        }
        q.m_script = static_cast<int16_t>(script);
        q.m_position = {v[0], v[1], v[2]};
        if (v.size() == 5) {
            q.m_width = v[3];
            q.m_height = v[4];
        }
        StdObject& o = out->m_objects.back();
        // An object knows its quads only as a first index and a count, so they must form one
        // unbroken run and a new quad must land right at its end.
        if (o.m_firstQuad + o.m_quadCount != out->m_quads.size()) {
            return fail("quads of an object must follow it");
        }
        out->m_quads.push_back(q);
        ++o.m_quadCount;
        return true;
    }

    bool instance(const SourceLine& w) {
        int64_t object = 0;
        std::vector<float> v;
        if (!indexAndNumbers(w, INT16_MIN, INT16_MAX, &object, &v) || v.size() != 3) {
            return src->failed() ? false : fail("instance OBJECT X Y Z");
        }
        StdInstance inst;
        inst.m_objectIndex = static_cast<int16_t>(object);
        inst.m_position = {v[0], v[1], v[2]};
        out->m_instances.push_back(inst);
        return true;
    }

    // Anything that line() did not recognise ends here, so this is also where a misspelt word is
    // reported.
    bool instruction(const SourceLine& w) {
        const StdOpInfo* m = findStdOpByName(w[0]);
        if (m == nullptr) {
            return fail("unknown word: " + w[0]);
        }
        StdInstr ins;
        ins.m_time = time;
        ins.m_opcode = static_cast<int16_t>(m->op);
        const std::string_view types = m->args;
        std::vector<std::string> args;
        for (size_t i = 1; i < w.size(); ++i) {
            args.push_back(w[i]);
        }
        // The mark cannot be looked up yet, so it is noted and zeros stand in for the offset and a
        // missing time. That lets the jump go through the same argument checks as the other
        // instructions.
        if (m->op == StdOp::Jump) {
            if (args.empty() || args[0].size() < 2 || args[0][0] != '@' || args.size() > 2) {
                return fail("jump @MARK [TIME]");
            }
            jumps.push_back({out->m_script.size(), args[0].substr(1), args.size() == 2, w.number});
            args[0] = "0";
            if (args.size() == 1) {
                args.push_back("0");
            }
        }
        // The table's type string has one letter per argument, so its length is the count required
        // and types[i] below stays in range.
        if (args.size() != types.size()) {
            return fail(w[0] + " takes " + std::to_string(types.size()) + " arguments");
        }
        for (size_t i = 0; i < args.size(); ++i) {
            if (types[i] == 'i') {
                auto v = parseInteger(args[i]);
                if (!v) {
                    return fail("not an integer: " + args[i]);
                }
                // Arguments are stored as raw 32 bit words. An integer keeps its low 32 bits, so
                // -1 becomes 0xffffffff, and a float keeps its bit pattern, so 1.0 becomes
                // 0x3f800000.
                ins.m_args[i] = static_cast<uint32_t>(*v);
            } else {
                auto v = parseFloat(args[i]);
                if (!v) {
                    return fail("not a number: " + args[i]);
                }
                ins.m_args[i] = std::bit_cast<uint32_t>(*v);
            }
        }
        ins.m_size = static_cast<int16_t>(instrSize(ins));
        ins.m_offset = offset;
        offset += static_cast<uint32_t>(ins.m_size);
        out->m_script.push_back(ins);
        return true;
    }

    // "30:" sets the time of what follows, "+30:" adds to it.
    bool timeLine(std::string_view word) {
        const bool add = word[0] == '+';
        auto t = parseInteger(word.substr(add ? 1 : 0), 0, INT32_MAX);
        // An added time is compared with the room left before the sum is made, so the addition
        // cannot overflow. "30:" followed by "+30:" gives 60.
        if (!t || (add && *t > INT32_MAX - time)) {
            return fail("bad time: " + std::string(word) + ":");
        }
        time = add ? time + static_cast<int32_t>(*t) : static_cast<int32_t>(*t);
        return true;
    }

    bool line(const SourceLine& w) {
        const std::string& first = w[0];
        if (auto t = labelDefinition(w)) {
            return timeLine(*t);
        }
        if (first[0] == '@' && w.size() == 1 && first.size() > 1) {
            // A mark holds the index that the next instruction will get. After the last
            // instruction that is the index of the terminator added by parseStdSource.
            if (!marks.define(first.substr(1),
                              std::pair{static_cast<uint32_t>(out->m_script.size()), time})) {
                return fail("mark defined twice: " + first);
            }
            return true;
        }
        if (first == "anm") {
            // The name must be shorter than its fixed field, so at least one byte of the field is
            // left after it.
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

    // Runs once all lines are read. "jump @loop" with the mark at index 4 and time 30 gets target
    // 4 and time 30; a time written in the jump itself is kept.
    bool resolveJumps() {
        for (const PendingJump& j : jumps) {
            const auto* mark = marks.find(j.mark);
            if (mark == nullptr) {
                // Reading has moved past the jump by now, so its remembered line is named instead
                // of the current one.
                return src->failAt(j.line, "no mark @" + j.mark);
            }
            StdInstr& ins = out->m_script[j.instr];
            ins.m_target = mark->first;
            if (!j.hasTime) {
                ins.m_args[1] = static_cast<uint32_t>(mark->second);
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
    // The places of the two section offsets are remembered and zeros written for now; they are
    // patched when the sections begin.
    const size_t instanceAt = w.size();
    w.u32(0);
    const size_t scriptAt = w.size();
    w.u32(0);
    w.zeros(4);
    w.fixedString(stage.m_anmName, kStdAnmNameSize);
    const size_t tableAt = w.size();
    // One offset slot for each object, filled in below as the object's record is reached.
    w.zeros(4 * objectCount);

    for (size_t i = 0; i < objectCount; ++i) {
        const StdObject& o = stage.m_objects[i];
        w.patchU32(tableAt + 4 * i, static_cast<uint32_t>(w.size()));
        w.i16(o.m_id);
        w.i8(o.m_layer);
        w.u8(o.m_flags);
        writeVec3(w, o.m_position);
        writeVec3(w, o.m_size);
        // The second condition stops at the end of the shared list when a record claims more quads
        // than there are.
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
            // A quad stored with a larger size is filled up with zeros, so the record is as long
            // as its size field says.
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
    // The instance list ends with a whole record whose object index is -1.
    w.i16(-1);
    w.zeros(kStdInstanceSize - 2);

    const size_t scriptStart = w.size();
    w.patchU32(scriptAt, static_cast<uint32_t>(scriptStart));
    // Byte offsets of the instructions, worked out before any is written because a jump may point
    // forward. Two instructions of one argument take 12 bytes each, so the offsets are 0 and 12
    // and the terminator's is 24.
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
        // A negative time ends the script, and records after it are not written. The time is kept,
        // but the opcode is written as 0 and the size as a bare header.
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
            if (ins.op() == StdOp::Jump && i == 0) {
                // A target past the known instructions becomes the offset of the script's end,
                // where the terminator stands.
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

namespace {

bool parseStdSource(TextSource* src, StdFileInf* out) {
    *out = StdFileInf{};
    Parser p(src);
    p.out = out;
    SourceLine line;
    while (src->next(&line)) {
        if (!p.line(line)) {
            return false;
        }
    }
    if (src->failed()) {
        return false;
    }
    // Checked after the last line because the anm line may stand anywhere in the text.
    if (out->m_anmName.empty()) {
        return src->failWhole("no anm line");
    }
    if (!p.resolveJumps()) {
        return false;
    }
    // The terminator, so that jumps may land on the end.
    StdInstr end;
    // The negative time is what writeStd recognises as the end, so it adds no second terminator.
    end.m_time = -1;
    end.m_offset = p.offset;
    out->m_script.push_back(end);
    out->m_objectCount = static_cast<uint16_t>(out->m_objects.size());
    out->m_quadCount = static_cast<uint16_t>(out->m_quads.size());
    return true;
}

} // namespace

bool parseStdText(std::string_view text, StdFileInf* out, std::string* error,
                  std::string_view sourceName) {
    TextSource src(sourceName, text);
    if (parseStdSource(&src, out)) {
        return true;
    }
    if (error != nullptr) {
        *error = src.error();
    }
    return false;
}

bool assembleStd(std::string_view text, std::vector<uint8_t>* out, std::string* error,
                 std::string_view sourceName) {
    TextSource src(sourceName, text);
    StdFileInf stage;
    bool ok = parseStdSource(&src, &stage);
    // What the game would refuse is refused here too.
    for (const StdInstr& ins : stage.m_script) {
        // The terminator is skipped by its time, since it is no instruction. After the first
        // failure ok stays false and the other instructions are passed over, which also covers a
        // text that did not parse.
        if (ok && ins.m_time >= 0 && ins.op() == StdOp::ScriptSprite &&
            (ins.intArg(0) < 0 || ins.intArg(0) >= kStdScriptSpriteCount)) {
            ok = src.failWhole("script sprite index out of range");
        }
    }
    if (!ok) {
        if (error != nullptr) {
            *error = src.error();
        }
        return false;
    }
    *out = writeStd(stage);
    return true;
}

int stdCommand(const std::vector<std::string>& args) {
    return textToFileCommand("std", assembleStd, args);
}

} // namespace datakit

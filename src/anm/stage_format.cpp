/*
 * Turns the bytes of a stage file into a StdFileInf, or gives nothing and a reason. parseStdFile
 * reads the header, then readObjects follows the offset table while readQuads appends the quads of
 * each object to one shared list. readInstances checks its indices against the header's object
 * count, and readScript decodes the instructions and resolves their jumps. One ByteReader is
 * handed through all of them, and each step seeks to its own offset, so none depends on where the
 * one before stopped. A failure at any step drops the partly filled result.
 */
#include "anm/stage_format.h"

#include <algorithm>

#include "core/files/bytes.h"

namespace {

Vec3 readVec3(ByteReader& r) {
    Vec3 v;
    v.x = r.f32();
    v.y = r.f32();
    v.z = r.f32();
    return v;
}

// Returns false in all cases so that a reader can report and leave in one statement; a null why
// just loses the text.
bool fail(std::string* why, std::string text) {
    if (why != nullptr) {
        *why = std::move(text);
    }
    return false;
}

bool readQuads(ByteReader& r, uint32_t at, StdFileInf* out, StdObject* object, std::string* why) {
    object->m_firstQuad = static_cast<uint32_t>(out->m_quads.size());
    // Every quad moves on by at least its own size, so the walk ends within the file.
    for (;;) {
        if (!r.seek(at) || !r.has(2)) {
            return fail(why, "quad list runs past the end of the file");
        }
        const int16_t type = r.i16();
        if (type < 0) {
            break;
        }
        // The two bytes of the type are already read, so 26 of the record's 28 must remain. The
        // terminator is a negative type alone and needs no more than its two bytes.
        if (!r.has(kStdQuadSize - 2)) {
            return fail(why, "quad runs past the end of the file");
        }
        StdQuad q;
        q.m_type = type;
        q.m_size = r.i16();
        q.m_script = r.i16();
        q.m_spriteIndex = r.i16();
        q.m_position = readVec3(r);
        q.m_width = r.f32();
        q.m_height = r.f32();
        // A record may be longer than the fields read here: with a size of 32 the last 4 bytes are
        // stepped over. Sizes below 28, negative ones included, are refused.
        if (q.m_size < static_cast<int16_t>(kStdQuadSize) ||
            at + static_cast<uint32_t>(q.m_size) > r.size()) {
            return fail(why, "quad record size out of range");
        }
        // Objects that point at the same quad list each get their own copy, and every copy counts
        // towards this limit. Fewer quads than the header gives are accepted.
        if (out->m_quads.size() >= out->m_quadCount) {
            return fail(why, "more quads than the header counts");
        }
        out->m_quads.push_back(q);
        at += static_cast<uint32_t>(q.m_size);
    }
    object->m_quadCount = static_cast<uint32_t>(out->m_quads.size()) - object->m_firstQuad;
    return true;
}

bool readObjects(ByteReader& r, StdFileInf* out, std::string* why) {
    std::vector<uint32_t> offsets(out->m_objectCount);
    r.seek(kStdHeaderSize);
    for (uint32_t& o : offsets) {
        o = r.u32();
    }
    if (!r.ok()) {
        return fail(why, "object table runs past the end of the file");
    }
    out->m_objects.reserve(offsets.size());
    for (uint32_t offset : offsets) {
        // The first test keeps the unsigned subtraction from wrapping: in a file of 100 bytes, 100
        // - 120 would come out as a huge number and pass the second.
        if (offset > r.size() || r.size() - offset < kStdObjectHeadSize) {
            return fail(why, "object offset out of range");
        }
        r.seek(offset);
        StdObject object;
        object.m_id = r.i16();
        object.m_layer = r.i8();
        object.m_flags = r.u8();
        object.m_position = readVec3(r);
        object.m_size = readVec3(r);
        if (!readQuads(r, offset + kStdObjectHeadSize, out, &object, why)) {
            return false;
        }
        out->m_objects.push_back(object);
    }
    return true;
}

bool readInstances(ByteReader& r, uint32_t at, StdFileInf* out, std::string* why) {
    for (;;) {
        if (!r.seek(at) || !r.has(2)) {
            return fail(why, "instance list runs past the end of the file");
        }
        StdInstance inst;
        inst.m_objectIndex = r.i16();
        // A negative index ends the list, and only those two bytes of the closing record are read.
        if (inst.m_objectIndex < 0) {
            return true;
        }
        inst.m_flags = r.i16();
        inst.m_position = readVec3(r);
        if (!r.ok()) {
            return fail(why, "instance runs past the end of the file");
        }
        if (inst.m_objectIndex >= out->m_objectCount) {
            return fail(why, "instance names an object that does not exist");
        }
        out->m_instances.push_back(inst);
        at += kStdInstanceSize;
    }
}

// Works in two passes, since a jump may go forward to an instruction that is not decoded yet.
bool readScript(ByteReader& r, uint32_t start, StdFileInf* out, std::string* why) {
    uint32_t at = start;
    for (;;) {
        if (!r.seek(at) || !r.has(4)) {
            return fail(why, "script runs past the end of the file without its end");
        }
        StdInstr ins;
        ins.m_offset = at - start;
        ins.m_time = r.i32();
        // The end record is a negative time with nothing after it. It is stored as well, so that a
        // jump may land on it.
        if (ins.m_time < 0) {
            out->m_script.push_back(ins);
            break;
        }
        ins.m_opcode = r.i16();
        ins.m_size = r.i16();
        if (!r.ok()) {
            return fail(why, "instruction runs past the end of the file");
        }
        const int32_t argCount = stdOpcodeArgCount(ins.m_opcode);
        // An instruction with 3 arguments needs 8 + 12 = 20 bytes, and a longer one has its rest
        // skipped. The minimum of 8 also keeps the walk moving forward.
        const int32_t need = static_cast<int32_t>(kStdInstrHeaderSize) + 4 * argCount;
        if (ins.m_size < need || at + static_cast<uint32_t>(ins.m_size) > r.size()) {
            return fail(why, "instruction size out of range");
        }
        // m_args holds kStdMaxArgs words, so a table row with more arguments than that needs the
        // constant raised first.
        for (int32_t i = 0; i < argCount; ++i) {
            ins.m_args[i] = r.u32();
        }
        if (ins.op() == StdOp::ScriptSprite &&
            (ins.intArg(0) < 0 || ins.intArg(0) >= kStdScriptSpriteCount)) {
            return fail(why, "script sprite index out of range");
        }
        out->m_script.push_back(ins);
        at += static_cast<uint32_t>(ins.m_size);
    }
    // Jumps must land on an instruction (the end included).
    for (StdInstr& ins : out->m_script) {
        if (ins.m_time < 0 || ins.op() != StdOp::Jump) {
            continue;
        }
        const uint32_t target = static_cast<uint32_t>(ins.intArg(0));
        // The binary search works because offsets rise through the list. With offsets 0, 20 and
        // 36, target 20 gives index 1, while 24 finds 36 and is refused.
        auto it = std::lower_bound(
            out->m_script.begin(), out->m_script.end(), target,
            [](const StdInstr& a, uint32_t offset) { return a.m_offset < offset; });
        if (ins.intArg(0) < 0 || it == out->m_script.end() || it->m_offset != target) {
            return fail(why, "jump does not land on an instruction");
        }
        ins.m_target = static_cast<uint32_t>(it - out->m_script.begin());
    }
    return true;
}

} // namespace

std::optional<StdFileInf> parseStdFile(std::span<const uint8_t> image, std::string* why) {
    ByteReader r(image);
    StdFileInf out;
    out.m_objectCount = r.u16();
    out.m_quadCount = r.u16();
    const uint32_t instanceOffset = r.u32();
    const uint32_t scriptOffset = r.u32();
    r.skip(4);
    // The fields so far take 16 bytes and the name 128, which makes the 144 of kStdHeaderSize
    // where the object table starts.
    auto name = r.span(kStdAnmNameSize);
    if (!r.ok()) {
        fail(why, "header runs past the end of the file");
        return std::nullopt;
    }
    auto nul = std::find(name.begin(), name.end(), uint8_t{0});
    if (nul == name.end() || nul == name.begin()) {
        fail(why, "animation file name empty or not terminated");
        return std::nullopt;
    }
    out.m_anmName.assign(name.begin(), nul);
    // The reservation is bounded by what the file could hold: an image of 2800 bytes reserves at
    // most 100 quads, even if the header claims 65535.
    out.m_quads.reserve(std::min<size_t>(out.m_quadCount, image.size() / kStdQuadSize));
    if (!readObjects(r, &out, why) || !readInstances(r, instanceOffset, &out, why) ||
        !readScript(r, scriptOffset, &out, why)) {
        return std::nullopt;
    }
    return out;
}

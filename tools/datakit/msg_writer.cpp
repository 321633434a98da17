/*
 * Turns the text form of dialogue and ending scripts into the bytes of a message file, in two
 * stages. Parsing makes scripts of instructions whose arguments are already encoded as bytes, with
 * the dialect choosing the opcode table; writing lays them out behind a count and an offset table.
 * Scripts built in code with the small instruction builders can enter at the writing stage, which
 * therefore checks argument lengths itself. The parsing helpers report errors through the shared
 * text source, and the parser copies the error out at the end.
 */
#include "datakit/msg_writer.h"

#include <bit>
#include <cstring>
#include <span>

#include "core/files/bytes.h"
#include "core/files/cp932.h"
#include "datakit/host_file.h"
#include "front/ending_format.h"
#include "game/msg/msg_format.h"

namespace datakit {

namespace {

// Appends the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void putWord(std::vector<uint8_t>* args, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        args->push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The dialogue and the ending read the same file form through opcode tables of their own.
std::span<const MsgOpInfo> opRows(MsgDialect dialect) {
    if (dialect == MsgDialect::Ending) {
        return kEndingOps;
    }
    return kMsgOps;
}

// The match is exact, including case. The row returned belongs to the opcode table and is not to
// be freed; nullptr means the dialect has no such mnemonic.
const MsgOpInfo* findOp(MsgDialect dialect, std::string_view mnemonic) {
    for (const auto& row : opRows(dialect)) {
        if (mnemonic == row.mnemonic) {
            return &row;
        }
    }
    return nullptr;
}

// Encodes the tokens from first on, one signature letter each: t is scrambled text, s is plain
// text with a zero byte after it, f is a float, and anything else is an integer. Bytes are
// appended to instr->args, so the caller passes an instruction whose args are still empty.
bool parseArgs(TextSource& src, const SourceLine& line, size_t first, std::string_view signature,
               MsgInstrSpec* instr) {
    // The subtraction is unsigned, so first must not exceed the token count. Both calls in
    // parseInstr check the line length beforehand.
    if (line.size() - first != signature.size()) {
        return src.fail("expected " + std::to_string(signature.size()) + " arguments");
    }
    for (size_t i = 0; i < signature.size(); ++i) {
        const SourceToken& tok = line.tokens[first + i];
        if (signature[i] == 't' || signature[i] == 's') {
            if (!tok.quoted) {
                return src.fail("a text argument is written in quotes");
            }
            // Conversion comes before scrambling and measuring, so the limit below counts stored
            // CP932 bytes and not the UTF-8 bytes of the source.
            const std::string text = toCp932(tok.text);
            std::vector<uint8_t> stored = signature[i] == 't'
                                              ? scrambleMsgText(text)
                                              : std::vector<uint8_t>(text.begin(), text.end());
            if (signature[i] == 's') {
                stored.push_back(0);
            }
            instr->args.insert(instr->args.end(), stored.begin(), stored.end());
            // The length is stored in a single byte. Testing it here ties the error to a source
            // line; words added after the last text are left to the check in writeMsg.
            if (instr->args.size() > 255) {
                return src.fail("the arguments are longer than 255 bytes");
            }
        } else if (signature[i] == 'f') {
            auto v = parseFloat(tok.text);
            if (!v) {
                return src.fail("not a number: " + tok.text);
            }
            putWord(&instr->args, std::bit_cast<uint32_t>(*v));
        } else {
            auto v = parseInteger(tok.text);
            if (!v) {
                return src.fail("not an integer: " + tok.text);
            }
            putWord(&instr->args, static_cast<uint32_t>(*v));
        }
    }
    return true;
}

bool parseInstr(TextSource& src, const SourceLine& line, MsgDialect dialect, MsgInstrSpec* instr) {
    // The range given to parseInteger makes the narrowing cast below lossless; 65536 is refused
    // and does not wrap to 0.
    auto time = parseInteger(line[0], 0, UINT16_MAX);
    if (!time || line.size() < 2) {
        return src.fail("expected TIME MNEMONIC ARGUMENTS");
    }
    instr->time = static_cast<uint16_t>(*time);
    if (line[1] == "op") {
        auto op = line.size() >= 3 ? parseInteger(line[2], 0, 255) : std::nullopt;
        if (!op) {
            return src.fail("op takes a number from 0 to 255");
        }
        instr->op = static_cast<uint8_t>(*op);
        // With no table row to consult, the signature is made to fit the line: "60 op 5 1 2" has
        // five tokens, so it gets "ii" and stores 8 bytes of arguments.
        return parseArgs(src, line, 3, std::string(line.size() - 3, 'i'), instr);
    }
    const MsgOpInfo* row = findOp(dialect, line[1]);
    if (row == nullptr) {
        return src.fail("unknown instruction " + line[1]);
    }
    instr->op = row->op;
    return parseArgs(src, line, 2, row->signature, instr);
}

} // namespace

// Negative words keep their two's complement bits, so -1 is stored as four FF bytes. The length is
// not checked until writeMsg.
MsgInstrSpec msgInstr(uint16_t time, uint8_t op, std::vector<int32_t> words) {
    MsgInstrSpec out{time, op, {}};
    for (int32_t w : words) {
        putWord(&out.args, static_cast<uint32_t>(w));
    }
    return out;
}

MsgInstrSpec msgInstrF(uint16_t time, uint8_t op, std::vector<float> words) {
    MsgInstrSpec out{time, op, {}};
    for (float w : words) {
        putWord(&out.args, std::bit_cast<uint32_t>(w));
    }
    return out;
}

// The text must already be CP932, because no conversion from UTF-8 happens here as it does in
// parseArgs.
MsgInstrSpec msgText(uint16_t time, uint8_t op, std::string_view cp932) {
    return {time, op, scrambleMsgText(cp932)};
}

bool writeMsg(const std::vector<MsgScriptSpec>& scripts, std::vector<uint8_t>* out) {
    ByteWriter body;
    std::vector<uint32_t> offsets;
    // Offsets count from the start of the file, so the constants must agree with what is written
    // below: a count of 4 bytes and 8 bytes per script, or 20 bytes ahead of the body for two
    // scripts.
    const size_t start = kMsgHeaderSize + kMsgEntrySize * scripts.size();
    for (const auto& script : scripts) {
        offsets.push_back(static_cast<uint32_t>(start + body.size()));
        for (const auto& in : script) {
            // 63 words take 252 bytes and pass, while 64 take 256 and are refused. Returning here
            // leaves *out as it was.
            if (in.args.size() > 255) {
                return false;
            }
            body.u16(in.time);
            body.u8(in.op);
            body.u8(static_cast<uint8_t>(in.args.size()));
            body.bytes(in.args.data(), in.args.size());
        }
    }
    ByteWriter file;
    file.u32(static_cast<uint32_t>(scripts.size()));
    for (uint32_t offset : offsets) {
        file.u32(offset);
        file.u32(0);
    }
    file.bytes(body.bytes().data(), body.size());
    *out = file.take();
    return true;
}

// Clears out first and fills it as it reads, so after a failure it may hold the scripts parsed so
// far. A script line must stand alone; with more tokens it is taken for an instruction and fails.
bool parseMsgText(std::string_view text, std::vector<MsgScriptSpec>* out, std::string* error,
                  std::string_view sourceName, MsgDialect dialect) {
    TextSource src(sourceName, text);
    out->clear();
    SourceLine line;
    while (src.next(&line)) {
        if (line.size() == 1 && line[0] == "script") {
            out->emplace_back();
            continue;
        }
        if (out->empty()) {
            src.fail("an instruction before the first script line");
            break;
        }
        MsgInstrSpec instr;
        if (!parseInstr(src, line, dialect, &instr)) {
            break;
        }
        out->back().push_back(std::move(instr));
    }
    // A script without instructions is accepted, but a source without a script line is not.
    // Testing failed() first keeps an earlier error from being replaced by this one.
    if (!src.failed() && out->empty()) {
        src.failWhole("no script");
    }
    if (src.failed()) {
        *error = src.error();
        return false;
    }
    return true;
}

namespace {

bool assembleDialect(std::string_view text, std::vector<uint8_t>* out, std::string* error,
                     std::string_view sourceName, MsgDialect dialect) {
    std::vector<MsgScriptSpec> scripts;
    if (!parseMsgText(text, &scripts, error, sourceName, dialect)) {
        return false;
    }
    // The writer does not say which instruction was too long, so this error names the source
    // without a line.
    if (!writeMsg(scripts, out)) {
        *error = std::string(sourceName) + ": an argument is longer than 255 bytes";
        return false;
    }
    return true;
}

} // namespace

bool assembleMsg(std::string_view text, std::vector<uint8_t>* out, std::string* error,
                 std::string_view sourceName) {
    return assembleDialect(text, out, error, sourceName, MsgDialect::Dialogue);
}

bool assembleEnding(std::string_view text, std::vector<uint8_t>* out, std::string* error,
                    std::string_view sourceName) {
    return assembleDialect(text, out, error, sourceName, MsgDialect::Ending);
}

int msgCommand(const std::vector<std::string>& args) {
    // The assembler's four parameters select the SourceAssembler overload, which hands it the
    // source path for its errors.
    return textToFileCommand("msg", assembleMsg, args);
}

int endingCommand(const std::vector<std::string>& args) {
    return textToFileCommand("ending", assembleEnding, args);
}

} // namespace datakit

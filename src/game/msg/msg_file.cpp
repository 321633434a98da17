/*
 * Reads a dialogue image in stages. Loading checks that the script table fits and takes ownership
 * of the image; a script number is then turned into an offset, and instructions are decoded from
 * offsets. Arguments are views into the image, so the file must outlive them. Plain text goes
 * through one static buffer, which the next unscrambling overwrites.
 */
#include "game/msg/msg_file.h"

#include <algorithm>
#include <bit>

#include "core/files/bytes.h"
#include "core/files/cp932.h"
#include "core/log/log.h"

namespace {

char g_msgText[kMsgTextSize];

} // namespace

int32_t MsgInstrInf::argInt(size_t k) const {
    const size_t at = k * 4;
    // An argument size of 4 covers word 0 only: for k = 1, 4 + 4 exceeds 4 and the result is 0.
    if (at + 4 > m_args.size()) {
        return 0;
    }
    return static_cast<int32_t>(*readU32At(m_args, at));
}

float MsgInstrInf::argFloat(size_t k) const {
    return std::bit_cast<float>(argInt(k));
}

bool loadMsgFile(FileBuffer image, const char* name, MsgFileInf* out) {
    ByteReader r(image.bytes());
    const uint32_t count = r.u32();
    // The ok() test comes first because the unsigned subtraction would wrap on a shorter image.
    // With 20 bytes, (20 - 4) / 8 allows two scripts.
    if (!r.ok() || count > (r.size() - kMsgHeaderSize) / kMsgEntrySize) {
        logErrorPrintf(&g_log, "error : %s is not a dialogue file\r\n", name);
        return false;
    }
    out->m_image = std::move(image);
    out->m_scriptCount = count;
    out->m_name = name;
    return true;
}

std::optional<uint32_t> msgScriptStart(const MsgFileInf& file, uint32_t n) {
    if (n >= file.m_scriptCount) {
        return std::nullopt;
    }
    const auto offset = readU32At(file.bytes(), kMsgHeaderSize + kMsgEntrySize * n);
    if (!offset || *offset >= file.bytes().size()) {
        return std::nullopt;
    }
    return offset;
}

std::optional<uint32_t> msgScriptOffset(const MsgFileInf& file, int32_t n) {
    if (n < 0 || static_cast<uint32_t>(n) >= file.m_scriptCount) {
        logErrorPrintf(&g_log, "error : %s has no dialogue %d\r\n", file.m_name.c_str(), n);
        return std::nullopt;
    }
    const auto offset = msgScriptStart(file, uint32_t(n));
    if (!offset) {
        logErrorPrintf(&g_log, "error : %s: dialogue %d starts past the end\r\n",
                       file.m_name.c_str(), n);
        return std::nullopt;
    }
    return offset;
}

bool readMsgInstr(const MsgFileInf& file, uint32_t offset, MsgInstrInf* out) {
    ByteReader r(file.bytes());
    r.seek(offset);
    out->m_time = r.u16();
    out->m_op = r.u8();
    out->m_size = r.u8();
    out->m_args = r.span(out->m_size);
    // The fields of out are overwritten even on failure, so use them only after true.
    return r.ok();
}

const char* unscrambleText(std::span<const uint8_t> stored) {
    const size_t limit = std::min(stored.size(), kMsgTextSize - 1);
    uint8_t plain[kMsgTextSize] = {};
    scrambleMsgBytes(stored.data(), plain, limit);
    size_t n = 0;
    while (n < limit && plain[n] != 0) {
        ++n;
    }
    std::copy(plain, plain + n, g_msgText);
    g_msgText[n] = '\0';
    const std::string_view text(g_msgText, n);
    for (size_t i = 0; i < n;) {
        // A double-byte character is stepped over whole, since its second byte can equal '_'.
        const size_t step = cp932CharSize(text, i);
        if (step == 1 && g_msgText[i] == '_') {
            g_msgText[i] = ' ';
        }
        i += std::max<size_t>(step, 1);
    }
    return g_msgText;
}

// The dialogue file reader on arbitrary bytes: a file it takes is walked script by script as
// the runner walks it, one instruction after another up to the end or the first one that does
// not fit, and every text line is unscrambled. What was read must lie inside the image.
// With QX_FUZZ_SEEDS set to a folder, writes seeds made by the data toolkit there (the sample
// dialogue, when run from the repository, and a few of its own) and stops.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "datakit/msg_writer.h"
#include "fuzz_seeds.h"
#include "game/msg/msg_file.h"

namespace {

const char* const kSeeds[] = {
    "script\n0 skippable 1\n0 playerportrait 0\n0 playerspeaks\n10 line \"a line_with blanks\"\n"
    "10 wait 300\n10 enemyface 1 0\n20 bubblepos 1.5 -2\n20 musicfadeto 0.5\n30 end\n",
    "script\n0 text1 \"one\"\n0 text2 \"two\"\n0 end\nscript\n5 bossname 1\n5 release\n6 end\n",
};

std::vector<std::vector<uint8_t>> makeSeeds() {
    return assembledSeeds(
        {std::begin(kSeeds), std::end(kSeeds)}, "data/msg",
        [](const std::string& text, std::vector<uint8_t>* out, std::string* error) {
            return datakit::assembleMsg(text, out, error);
        });
}

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool isText(uint8_t op) {
    return op == static_cast<uint8_t>(MsgOp::Text1) || op == static_cast<uint8_t>(MsgOp::Text2) ||
           op == static_cast<uint8_t>(MsgOp::Line);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writeSeedsWhenAsked(makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FileBuffer image;
    image.data = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
    image.size = static_cast<uint32_t>(size);
    if (size != 0) {
        std::memcpy(image.data.get(), data, size);
    }
    MsgFileInf file;
    if (loadMsgFile(std::move(image), "fuzz.msg", &file)) {
        const std::span<const uint8_t> bytes = file.bytes();
        // The table's scripts, and one on each side of it, which must be refused.
        for (int32_t n = -1; n <= static_cast<int32_t>(file.m_scriptCount); ++n) {
            const std::optional<uint32_t> start = msgScriptOffset(file, n);
            check(!start || (n >= 0 && n < static_cast<int32_t>(file.m_scriptCount)));
            if (!start) {
                continue;
            }
            uint32_t offset = *start;
            MsgInstrInf in;
            // Each instruction is at least its header long, so the walk ends within the image.
            while (readMsgInstr(file, offset, &in)) {
                check(in.m_args.data() >= bytes.data() &&
                      in.m_args.data() + in.m_args.size() <= bytes.data() + bytes.size());
                (void)in.argInt(0);
                (void)in.argFloat(1);
                if (isText(in.m_op)) {
                    const char* text = unscrambleText(in.m_args);
                    check(std::strlen(text) < kMsgTextSize);
                }
                if (in.m_op == static_cast<uint8_t>(MsgOp::End)) {
                    break;
                }
                offset += static_cast<uint32_t>(kMsgInstrHeaderSize + in.m_size);
            }
        }
    }
    resetLogForTest();
    return 0;
}

// Reads valgrind lackey's memory trace on standard input and keeps, for each window between two
// stores to the marker word (its address read from the file given, which the traced program
// writes first), the distinct 64-byte lines read, written and fetched as code. Writes
// OUT/window<N> ("line flags", flags 1 read, 2 written, 4 code), one file a window.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Returns 0 when the file is missing or does not start with a hexadecimal number; the caller takes
// 0 as "not known yet" and tries again.
uint64_t readMark(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        return 0;
    }
    unsigned long long v = 0;
    const int got = std::fscanf(f, "%llx", &v);
    std::fclose(f);
    return got == 1 ? v : 0;
}

void writeWindow(const std::string& out, int n,
                 const std::unordered_map<uint64_t, uint8_t>& lines) {
    // The map has no order of its own, so the entries are sorted by line number to make the output
    // ascend.
    std::vector<std::pair<uint64_t, uint8_t>> sorted(lines.begin(), lines.end());
    std::sort(sorted.begin(), sorted.end());
    const std::string path = out + "/window" + std::to_string(n);
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    for (const auto& [line, flags] : sorted) {
        std::fprintf(f, "%llx %u\n", static_cast<unsigned long long>(line << 6), flags);
    }
    std::fclose(f);
    std::fprintf(stderr, "trace_filter: window %d, %zu lines\n", n, sorted.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: trace_filter MARKFILE OUTDIR < lackey-trace\n");
        return 2;
    }
    uint64_t mark = 0;
    int marks = 0;
    bool inside = false;
    std::unordered_map<uint64_t, uint8_t> lines;
    lines.reserve(1 << 20);
    std::vector<char> buf(1 << 20);
    uint64_t count = 0;
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), stdin) != nullptr) {
        const char* s = buf.data();
        // Until the address is known, the file is tried once every 0x100000 (1,048,576) trace
        // lines; stores to the marker before that are not counted.
        if ((++count & 0xfffff) == 0 && mark == 0) {
            mark = readMark(argv[1]);
        }
        uint8_t flag;
        if (s[0] == 'I' && s[1] == ' ') {
            flag = 4;
        } else if (s[0] == ' ' && s[2] == ' ' && (s[1] == 'L' || s[1] == 'S' || s[1] == 'M')) {
            // M both loads and stores, so it sets both bits: 1 + 2 = 3.
            flag = s[1] == 'L' ? 1 : s[1] == 'S' ? 2 : 3;
        } else {
            continue;
        }
        char* end = nullptr;
        const uint64_t addr = std::strtoull(s + 3, &end, 16);
        const uint64_t size = *end == ',' ? std::strtoull(end + 1, nullptr, 10) : 1;
        // Only a plain store at exactly the marker's address counts. The test against 0 keeps a
        // store to address 0 from matching while the marker is unknown.
        if (flag == 2 && addr == mark && mark != 0) {
            ++marks;
            // Odd marks open a window and even ones close it, so the fourth mark writes window 2.
            // The marker stores themselves are not recorded.
            if (marks % 2 == 1) {
                inside = true;
                lines.clear();
            } else {
                inside = false;
                writeWindow(argv[2], marks / 2, lines);
            }
            continue;
        }
        if (!inside) {
            continue;
        }
        for (uint64_t l = addr >> 6; l <= (addr + (size > 0 ? size - 1 : 0)) >> 6; ++l) {
            lines[l] |= flag;
        }
    }
    std::fprintf(stderr, "trace_filter: %llu trace lines, %d marks\n",
                 static_cast<unsigned long long>(count), marks);
    // Success needs at least one closed window.
    return marks >= 2 ? 0 : 1;
}

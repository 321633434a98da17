/*
 * Times two costs of an archive on disk: opening and closing it, and doing so with a read of every
 * entry between. A fixture writes generated entries to a temporary file and keeps their names and
 * total size. The read benchmark looks entries up by those names and derives its throughput from
 * that size.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench_data.h"
#include "core/files/archive.h"
#include "datakit/archive_writer.h"

namespace {

// 200 entries of 1 to 64 KiB, written once to a temporary file.
struct Fixture {
    std::string path;
    std::vector<std::string> names;
    size_t bytes = 0;

    Fixture() {
        path = (std::filesystem::temp_directory_path() /
                ("qx_bench_archive_" + std::to_string(::getpid()) + ".dat"))
                   .string();
        std::vector<datakit::ArchiveFile> files;
        for (uint32_t i = 0; i < 200; ++i) {
            std::string name = "entry" + std::to_string(i) + (i % 2 ? ".anm" : ".wav");
            // Sizes scatter but repeat between runs: entry 1 gets 1024 + 7919 = 8943 bytes, entry
            // 9 wraps to 1024 + 6759 = 7783.
            files.push_back({name, mixedContent(1024 + (i * 7919) % (63 * 1024), i + 1)});
            names.push_back(name);
            bytes += files.back().data.size();
        }
        if (!datakit::writeArchive(path, files, nullptr)) {
            // An empty path marks the failed write, so the destructor removes nothing.
            path.clear();
        }
    }
    ~Fixture() {
        if (!path.empty()) {
            // Both benchmarks' fixtures name the same file; a second remove just returns false.
            std::filesystem::remove(path);
        }
    }
};

void BM_OpenArchiveAndReadEveryEntry(benchmark::State& state) {
    // Static, because the library may call this function repeatedly while choosing an iteration
    // count.
    static Fixture fixture;
    if (fixture.path.empty()) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    ArchiveInf archive;
    for (auto _ : state) {
        if (!openArchive(&archive, fixture.path.c_str())) {
            state.SkipWithError("cannot open the archive");
            return;
        }
        for (const auto& name : fixture.names) {
            FileBuffer entry = readArchiveEntry(&archive, name);
            benchmark::DoNotOptimize(entry.data.get());
        }
        closeArchive(&archive);
    }
    // Counts content bytes as given to the writer, not the archive's size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.bytes));
    state.counters["entries"] = static_cast<double>(fixture.names.size());
}
BENCHMARK(BM_OpenArchiveAndReadEveryEntry)->Unit(benchmark::kMillisecond);

void BM_OpenArchiveOnly(benchmark::State& state) {
    static Fixture fixture;
    ArchiveInf archive;
    for (auto _ : state) {
        benchmark::DoNotOptimize(openArchive(&archive, fixture.path.c_str()));
        closeArchive(&archive);
    }
}
BENCHMARK(BM_OpenArchiveOnly)->Unit(benchmark::kMicrosecond);

} // namespace

/*
 * Builds archives in memory, writes them to a temporary folder and reads them back through the
 * archive reader, checking both what opens and what is refused. Sound archives come from
 * datakit::buildArchive; damaged ones start as the pieces of a good image, which a case edits
 * before image() joins them. The fixture holds the folder and the one m_archive that its tests
 * open, read and close. Damage to the header or table has to stop the archive from opening, while
 * damage to a single entry shows only when that entry is read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/files/archive.h"
#include "core/files/archive_format.h"
#include "core/files/bytes.h"
#include "core/files/codec.h"
#include "core/test_bytes.h"
#include "datakit/archive_writer.h"

namespace af = archive_format;
using datakit::ArchiveFile;
using datakit::ArchiveRecord;

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

// Gives each test a folder and an archive of its own. A test may leave the archive open or never
// open it, since TearDown closes it in either case.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes that run side by side out of each
        // other's folders.
        m_dir = std::filesystem::temp_directory_path() /
                ("qx_archive_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        // The source set by a test points at m_archive, which dies with the fixture, so it is
        // unset before the archive is closed.
        setArchiveSource(nullptr);
        closeArchive(&m_archive);
        std::filesystem::remove_all(m_dir);
    }

    // Replaces the same qx09.dat on every call, so a loop over cases opens a fresh image each
    // time. The write is checked with EXPECT because a failed ASSERT returns without a value,
    // which a function returning bool does not allow.
    bool openImage(const std::vector<uint8_t>& image) {
        std::string path = (m_dir / "qx09.dat").string();
        EXPECT_EQ(os::replaceFileAtomically(path, image), os::WriteResult::Written);
        return openArchive(&m_archive, path.c_str());
    }
    // A failed ASSERT in here leaves only this helper: the failure is recorded, but the calling
    // test runs on.
    void openFiles(const std::vector<ArchiveFile>& files) {
        std::string error;
        auto image = datakit::buildArchive(files, &error);
        ASSERT_FALSE(image.empty()) << error;
        ASSERT_TRUE(openImage(image));
    }

    std::filesystem::path m_dir;
    ArchiveInf m_archive;
};

TEST_F(ArchiveTest, EveryEntryReadsBackByteForByte) {
    std::vector<uint8_t> odd(12345);
    for (size_t i = 0; i < odd.size(); ++i) {
        odd[i] = static_cast<uint8_t>(i * i / 7);
    }
    std::vector<uint8_t> big = randomBytes(1 << 20, 5);
    // Every 4096-byte page starts with 2048 equal bytes and stays noise after them, so the packer
    // meets runs and incompressible data by turns; i >> 12 is the page number, 0 to 255 across the
    // 1 MiB.
    for (size_t i = 0; i < big.size(); i += 4096) {
        std::fill_n(big.begin() + i, 2048, static_cast<uint8_t>(i >> 12));
    }
    // The order counts further down: Front.ANM and noise.wav each need an entry after them, whose
    // offset marks where their stored bytes end.
    std::vector<ArchiveFile> files = {
        {"empty.txt", {}},
        {"one.bin", {0x7F}},
        {"Front.ANM", std::vector<uint8_t>(5000, 'z')},
        {"noise.wav", randomBytes(65537, 9)},
        {"stage1.std", big},
        {"odd_len.msg", odd},
        {"qx09_0100b.ver", bytesOf("v")},
    };
    openFiles(files);
    ASSERT_EQ(m_archive.m_count, files.size());
    for (const auto& f : files) {
        FileBuffer got = readArchiveEntry(&m_archive, f.name);
        // The empty entry has to pass here too: a buffer of size zero counts as true when its
        // entry was found.
        ASSERT_TRUE(got) << f.name;
        EXPECT_EQ(std::vector<uint8_t>(got.data.get(), got.data.get() + got.size), f.data)
            << f.name;
        // This overload fills the caller's buffer, which must already have the entry's exact size.
        std::vector<uint8_t> given(f.data.size());
        ASSERT_TRUE(readArchiveEntry(&m_archive, f.name, given)) << f.name;
        EXPECT_EQ(given, f.data) << f.name;
    }
    // Incompressible data is stored as it is and is only unscrambled on the way back.
    const ArchiveEntry* noise = findArchiveEntry(&m_archive, "noise.wav");
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ((noise + 1)->m_offset - noise->m_offset, noise->m_size);
    // 5000 equal bytes have to pack into fewer than 1250, and the lower-case lookup has to find
    // the entry added as Front.ANM.
    const ArchiveEntry* front = findArchiveEntry(&m_archive, "front.anm");
    EXPECT_LT((front + 1)->m_offset - front->m_offset, front->m_size / 4);
}

TEST_F(ArchiveTest, ReadFileWholeFindsEntriesByBareNameInAnyCase) {
    // To a lookup that ignores case, sig.anm and SIG.ANM are one name; the first one added wins.
    openFiles({{"sig.anm", bytesOf("signature")},
               {"Text.Anm", bytesOf("text")},
               {"SIG.ANM", bytesOf("second of the same name")},
               {"empty.dat", {}}});
    setArchiveSource(&m_archive);
    // Only the part after the last separator counts, be it a slash or a backslash, so the folders
    // in these paths need not exist.
    for (const char* path : {"sig.anm", "SIG.ANM", "data\\anm/Sig.Anm", "a/b\\sig.anm"}) {
        // No entry is 99 bytes long, so a call that left size alone would be noticed.
        uint32_t size = 99;
        FileBuffer got = readFileWhole(path, &size, 0);
        ASSERT_TRUE(got) << path;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(got.data.get()), size), "signature");
    }
    uint32_t size = 99;
    EXPECT_TRUE(readFileWhole("../../TEXT.anm", &size, 0));
    EXPECT_EQ(size, 4u);
    EXPECT_FALSE(readFileWhole("missing.anm", &size, 0));
    // An empty entry counts as a failure here, unlike in readArchiveEntry, and size must end at 0
    // rather than keep the 4 read earlier.
    EXPECT_FALSE(readFileWhole("empty.dat", &size, 0));
    EXPECT_EQ(size, 0u);

    // The closed archive is still set as the source, so lookups have to find nothing in it.
    closeArchive(&m_archive);
    EXPECT_FALSE(readFileWhole("sig.anm", &size, 0));
    EXPECT_FALSE(readArchiveEntry(&m_archive, "sig.anm"));
}

TEST_F(ArchiveTest, AWrongSizedBufferIsRefused) {
    openFiles({{"a.bin", bytesOf("abcdef")}});
    // The entry holds six bytes; one too few and one too many are both refused, so the size must
    // match exactly.
    std::vector<uint8_t> small(5), large(7);
    EXPECT_FALSE(readArchiveEntry(&m_archive, "a.bin", small));
    EXPECT_FALSE(readArchiveEntry(&m_archive, "a.bin", large));
}

TEST_F(ArchiveTest, MissingFileDoesNotOpen) {
    EXPECT_FALSE(openArchive(&m_archive, (m_dir / "none.dat").string().c_str()));
    EXPECT_EQ(m_archive.m_count, 0u);
    EXPECT_FALSE(readArchiveEntry(&m_archive, "x"));
}

// A file of 4 GiB and a few bytes would read as a small archive if its size were cut to 32 bits;
// the tail past 4 GiB is a hole, so the test costs no disk.
TEST_F(ArchiveTest, AFilePastFourGibibytesIsRefusedBySize) {
    std::string error;
    const std::vector<ArchiveFile> files = {{"a.bin", bytesOf("abcdef")}};
    auto image = datakit::buildArchive(files, &error);
    ASSERT_FALSE(image.empty()) << error;
    std::string path = (m_dir / "qx09.dat").string();
    ASSERT_EQ(os::replaceFileAtomically(path, image), os::WriteResult::Written);
    // Opening the untouched file first shows that the image is good, so the refusal below comes
    // from the new size.
    ASSERT_TRUE(openArchive(&m_archive, path.c_str()));
    closeArchive(&m_archive);
    // Cut to 32 bits, the new size is image.size(), the very length that opened above.
    std::filesystem::resize_file(path, (uint64_t{1} << 32) + image.size());
    EXPECT_FALSE(openArchive(&m_archive, path.c_str()));
    EXPECT_EQ(m_archive.m_count, 0u);
}

// The pieces of an archive image, each of which a damaged case may change before assembly.
struct ArchivePieces {
    std::vector<uint8_t> body;  // entry data, from offset 16
    std::vector<uint8_t> table; // unpacked
    // Goes into the header without being compared with the table, so a case can make the two
    // disagree.
    uint32_t count = 0;
    std::function<void(uint32_t& magic, uint32_t& tableSize, uint32_t& storedSize, uint32_t& count)>
        header;
    std::function<void(std::vector<uint8_t>& stored)> storedTable;
    size_t cut = 0; // bytes cut off the end

    // Joins header, body and stored table in that order. The four 32-bit header fields take 16
    // bytes, which is why entry offsets start at 16. It works on copies, so an edit can call it
    // just to learn the image's length.
    std::vector<uint8_t> image() const {
        std::vector<uint8_t> stored = datakit::storeArchiveTable(table);
        // This hook runs before the stored size is taken, so storedSize starts out as the length
        // of the changed table.
        if (storedTable) {
            storedTable(stored);
        }
        ByteWriter w;
        uint32_t magic = af::kMagic, tableSize = static_cast<uint32_t>(table.size()),
                 storedSize = static_cast<uint32_t>(stored.size()), n = count;
        if (header) {
            // The hook sees the plain values; the biases are added afterwards, with unsigned
            // wraparound.
            header(magic, tableSize, storedSize, n);
        }
        w.u32(magic);
        w.u32(tableSize + af::kTableSizeBias);
        w.u32(storedSize + af::kStoredSizeBias);
        w.u32(n + af::kCountBias);
        std::vector<uint8_t> out = w.take();
        const auto& p = af::kHeaderParams;
        // Scrambling comes before the inserts, so that it covers the 16 header bytes alone.
        scrambleData(out, p.key, p.step, p.blockSize, p.limit);
        out.insert(out.end(), body.begin(), body.end());
        out.insert(out.end(), stored.begin(), stored.end());
        // Clamped because the subtraction is unsigned: a cut of 1 << 20 is longer than these
        // images and leaves an empty file, while a cut of the length less 10 leaves 10 bytes of
        // the 16-byte header.
        out.resize(out.size() - std::min(cut, out.size()));
        return out;
    }
};

// Two good entries, "a.txt" and "b.txt", with their table.
ArchivePieces goodPieces() {
    ArchivePieces p;
    auto a = datakit::storeArchiveEntry("a.txt", bytesOf(std::string(100, 'a')));
    auto b = datakit::storeArchiveEntry("b.txt", bytesOf("bee"));
    p.body = a;
    p.body.insert(p.body.end(), b.begin(), b.end());
    // A record gives name, offset and unpacked size. The stored length of a.txt follows from where
    // b.txt starts, at 16 + a.size().
    p.table = datakit::encodeArchiveTable(std::vector<ArchiveRecord>{
        {"a.txt", 16, 100}, {"b.txt", static_cast<uint32_t>(16 + a.size()), 3}});
    p.count = 2;
    return p;
}

// The control for the damaged cases: unless the unedited pieces open, a refusal there would prove
// nothing about the edit.
TEST_F(ArchiveTest, TheAssembledGoodImageOpens) {
    ArchivePieces p = goodPieces();
    ASSERT_TRUE(openImage(p.image()));
    FileBuffer b = readArchiveEntry(&m_archive, "B.TXT");
    ASSERT_TRUE(b);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data.get()), b.size), "bee");
}

TEST_F(ArchiveTest, DamagedArchivesDoNotOpen) {
    using Edit = std::function<void(ArchivePieces&)>;
    auto records = [](std::vector<ArchiveRecord> r) { return datakit::encodeArchiveTable(r); };
    struct Case {
        const char* name;
        Edit edit;
    } cases[] = {
        {"empty file", [](ArchivePieces& p) { p.cut = 1 << 20; }},
        {"truncated header", [](ArchivePieces& p) { p.cut = p.image().size() - 10; }},
        {"bad magic",
         [](ArchivePieces& p) { p.header = [](uint32_t& m, auto&, auto&, auto&) { m ^= 1; }; }},
        {"size field below its bias",
         [](ArchivePieces& p) {
             // image() adds the bias back, so the field itself holds 5 before scrambling.
             p.header = [](auto&, auto&, uint32_t& s, auto&) { s = 5u - af::kStoredSizeBias; };
         }},
        {"entry table past the end of the file",
         [](ArchivePieces& p) { p.header = [](auto&, auto&, uint32_t& s, auto&) { s += 1000; }; }},
        {"table stored size zero",
         [](ArchivePieces& p) { p.header = [](auto&, auto&, uint32_t& s, auto&) { s = 0; }; }},
        {"file cut inside the table", [](ArchivePieces& p) { p.cut = 3; }},
        {"table unpacks short",
         [](ArchivePieces& p) { p.header = [](auto&, uint32_t& t, auto&, auto&) { t += 16; }; }},
        {"huge unpacked table",
         [](ArchivePieces& p) {
             // Just under 2 GiB, so it is still positive as a signed 32-bit number, while the real
             // table is tiny.
             p.header = [](auto&, uint32_t& t, auto&, auto&) { t = 0x7FFFFFF0; };
         }},
        {"packed table ends early",
         [](ArchivePieces& p) {
             p.storedTable = [](std::vector<uint8_t>& s) { s.resize(s.size() / 2); };
             p.header = [](auto&, auto&, uint32_t& s, auto&) { s = s / 2; };
         }},
        {"zero entries", [](ArchivePieces& p) { p.count = 0; }},
        {"more entries than records",
         [&](ArchivePieces& p) {
             // Two records under a count of three. The long names make the table large for two
             // records, so its size alone says little about the count.
             std::string longName(40, 'n');
             p.table = records({{longName, 16, 100}, {longName + "2", 20, 3}});
             p.count = 3;
         }},
        {"count too large for the table", [](ArchivePieces& p) { p.count = 0x10000000; }},
        {"name without its terminator",
         [](ArchivePieces& p) {
             // 24 letters without a zero byte, written past the encoder; the search for the name's
             // end has to stop where the table does.
             p.table = bytesOf("abcdefghijklmnopqrstuvwx");
             p.count = 1;
         }},
        {"empty name",
         [&](ArchivePieces& p) {
             p.table = records({{"", 16, 1}});
             p.count = 1;
         }},
        {"descending offsets",
         [&](ArchivePieces& p) {
             // The count stays 2. The stored length of a.txt would be 18 - 20, which wraps to a
             // huge number when unsigned.
             p.table = records({{"a.txt", 20, 100}, {"b.txt", 18, 3}});
         }},
        {"offset before the entry data",
         [&](ArchivePieces& p) {
             // Offset 4 lies inside the 16-byte header.
             p.table = records({{"a.txt", 4, 100}, {"b.txt", 20, 3}});
         }},
        {"offset past the table's start",
         [&](ArchivePieces& p) {
             p.table = records({{"a.txt", 16, 100}, {"b.txt", 0x7FFFFFFF, 3}});
         }},
        {"huge entry size",
         [&](ArchivePieces& p) {
             // The largest 32-bit size claimed for 20 - 16 = 4 stored bytes is refused on opening,
             // whereas a size of 300 for too short a stream is found only on reading.
             p.table = records({{"a.txt", 16, 0xFFFFFFFF}, {"b.txt", 20, 3}});
         }},
    };
    for (const auto& c : cases) {
        // Each case edits fresh pieces, so no damage carries over into the next one.
        ArchivePieces p = goodPieces();
        c.edit(p);
        EXPECT_FALSE(openImage(p.image())) << c.name;
        EXPECT_EQ(m_archive.m_count, 0u) << c.name;
        // A refused archive must not keep entries parsed before the fault was found.
        EXPECT_TRUE(m_archive.m_entries.empty()) << c.name;
        EXPECT_FALSE(readArchiveEntry(&m_archive, "a.txt")) << c.name;
    }
}

TEST_F(ArchiveTest, DamagedEntriesReadAsNull) {
    using Edit = std::function<void(ArchivePieces&)>;
    struct Case {
        const char* name;
        Edit edit;
    } cases[] = {
        // Stored length 4 for an unpacked size of 100: its stream gives far fewer bytes.
        {"packed data ends early",
         [](ArchivePieces& p) {
             p.table = datakit::encodeArchiveTable(
                 std::vector<ArchiveRecord>{{"a.txt", 16, 100}, {"b.txt", 20, 3}});
         }},
        // The stream of 100 'a' read as if it were 300 long.
        {"packed data decodes to the wrong size",
         [](ArchivePieces& p) {
             // Stored again only for its length, which keeps b.txt at its true offset; the body is
             // unchanged.
             auto a = datakit::storeArchiveEntry("a.txt", bytesOf(std::string(100, 'a')));
             p.table = datakit::encodeArchiveTable(std::vector<ArchiveRecord>{
                 {"a.txt", 16, 300}, {"b.txt", static_cast<uint32_t>(16 + a.size()), 3}});
         }},
    };
    for (const auto& c : cases) {
        ArchivePieces p = goodPieces();
        c.edit(p);
        // The offsets and sizes are plausible, so opening succeeds and the damage is left for the
        // read to find.
        ASSERT_TRUE(openImage(p.image())) << c.name;
        EXPECT_FALSE(readArchiveEntry(&m_archive, "a.txt")) << c.name;
        const ArchiveEntry* a = findArchiveEntry(&m_archive, "a.txt");
        ASSERT_NE(a, nullptr);
        // Sized as the table claims, so the exact-size check passes and the refusal comes from
        // unpacking.
        std::vector<uint8_t> given(a->m_size);
        EXPECT_FALSE(readArchiveEntry(&m_archive, "a.txt", given)) << c.name;
    }
}

TEST(ArchiveWriter, RefusesWhatTheReaderCouldNotFind) {
    std::string error;
    EXPECT_TRUE(datakit::buildArchive({}, &error).empty());
    EXPECT_FALSE(error.empty());
    // readFileWhole looks up only what follows the last separator, so a name holding one could not
    // be found. The explicit length 3 keeps the zero byte in the string, which would otherwise end
    // at the a.
    for (std::string name : {std::string(), std::string("a\0b", 3), std::string(256, 'n'),
                             std::string("bgm\\a.wav"), std::string("bgm/a.wav")}) {
        std::vector<ArchiveFile> files = {{name, {1, 2, 3}}};
        EXPECT_TRUE(datakit::buildArchive(files, &error).empty());
    }
}

TEST(ArchiveObject, ConstructedArchiveIsEmptyAndClosesOnDestruction) {
    std::unique_ptr<ArchiveInf> archive = constructArchive();
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->m_count, 0u);
    EXPECT_TRUE(archive->m_fileName.empty());
    EXPECT_FALSE(archive->entrySize("x"));
    // Destroys an archive that never opened a file, which the destructor has to allow.
    archive.reset();
}

} // namespace

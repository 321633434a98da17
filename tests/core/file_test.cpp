/*
 * Exercises the file functions on real files in a scratch folder, with contents set up through
 * standard streams. The functions under test get names relative to the executable, while the
 * tests' own helpers use the full path. The one open file, the archive source and the lock switch
 * are shared by the whole process, so teardown closes a file left open and drops the archive
 * before it deletes the folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/app/thread.h"
#include "core/files/file.h"
#include "core/log/log.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string text(const FileBuffer& b) {
    return {reinterpret_cast<const char*>(b.data.get()), b.size};
}

// A scratch folder beside the test program; names given to the file functions are relative
// to it, as the game's are to the executable.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_rel = "file_test_" + std::to_string(getpid()) + "/";
        m_dir = fs::path(os::exeFolder()) / m_rel;
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        (void)closeOpenFile();
        // An archive is a local of the test body and is already destroyed here, so the pointer
        // must not outlive the test.
        setArchiveSource(nullptr);
        fs::remove_all(m_dir);
    }
    std::string rel(const std::string& name) const { return m_rel + name; }

    std::string m_rel;
    fs::path m_dir;
};

TEST_F(FileTest, OpenModesAreDecidedByTheFirstOfRWA) {
    struct Case {
        const char* mode;
        bool opens;
        bool writes;
        std::string after;
    };
    // The letter that comes first counts: "r+w" contains a w but opens for reading, so the write
    // is refused and "old" stays. A mode without r, w or a opens nothing.
    const Case cases[] = {
        {"w", true, true, "new"},     {"wb", true, true, "new"},   {"a", true, true, "oldnew"},
        {"ab", true, true, "oldnew"}, {"rb+", true, false, "old"}, {"r+w", true, false, "old"},
        {"x", false, false, "old"},   {"", false, false, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        spit(m_dir / "f.txt", "old");
        Kfs::File f;
        ASSERT_EQ(f.open(rel("f.txt").c_str(), c.mode), c.opens);
        EXPECT_EQ(f.write("new", 3), c.writes);
        if (c.opens && !c.writes) {
            char buf[8] = {};
            EXPECT_EQ(f.read(buf, sizeof buf), 3u);
            EXPECT_STREQ(buf, "old");
        }
        f.close();
        EXPECT_EQ(slurp(m_dir / "f.txt"), c.after);
    }
    Kfs::File created;
    EXPECT_TRUE(created.open(rel("fresh.txt").c_str(), "a"));
    EXPECT_TRUE(created.write("x", 1));
    created.close();
    EXPECT_EQ(slurp(m_dir / "fresh.txt"), "x");
}

TEST_F(FileTest, RelativePathsStartAtTheExecutablesFolderNotTheWorkingFolder) {
    spit(m_dir / "where.txt", "exe");
    const fs::path elsewhere = m_dir / "cwd";
    fs::create_directories(elsewhere / m_rel);
    spit(elsewhere / m_rel / "where.txt", "cwd");
    const fs::path was = fs::current_path();
    fs::current_path(elsewhere);
    Kfs::File f;
    const bool opened = f.open(rel("where.txt").c_str(), "r");
    // The last argument picks the source: 1 reads from disk, 0 from the archive given to
    // setArchiveSource(). The size pointer may be null.
    FileBuffer whole = readFileWhole(rel("where.txt").c_str(), nullptr, 1);
    const bool exists = fileExists(rel("where.txt").c_str());
    // Put back before the first ASSERT, which could leave the test: the working folder belongs to
    // the whole process, and teardown deletes this one.
    fs::current_path(was);
    ASSERT_TRUE(opened);
    char buf[4] = {};
    EXPECT_EQ(f.read(buf, 3), 3u);
    EXPECT_STREQ(buf, "exe");
    EXPECT_EQ(text(whole), "exe");
    EXPECT_TRUE(exists);
    // The game's backslashes work too.
    EXPECT_EQ(text(readFileWhole((m_rel + "cwd\\" + rel("where.txt")).c_str(), nullptr, 1)), "cwd");
}

TEST_F(FileTest, ReadAllHonoursItsMaximumAndKeepsThePosition) {
    spit(m_dir / "ten.bin", "0123456789");
    Kfs::File f;
    ASSERT_TRUE(f.open(rel("ten.bin").c_str(), "rb"));
    EXPECT_EQ(f.size(), 10u);
    ASSERT_TRUE(f.seek(3, Kfs::SEEK_ORIGIN_BEGIN));
    // Nine is one less than the file holds, so nothing is returned instead of a shortened copy.
    // Ten is enough, as the maximum is inclusive, and neither call moves the position from 3.
    EXPECT_FALSE(f.readAll(9));
    EXPECT_EQ(f.tell(), 3u);
    FileBuffer all = f.readAll(10);
    EXPECT_EQ(text(all), "0123456789");
    EXPECT_EQ(f.tell(), 3u);
    // Lands on offset 8 with two bytes left, so a request for five returns 2 and the third byte of
    // buf stays the terminator.
    ASSERT_TRUE(f.seek(-2, Kfs::SEEK_ORIGIN_END));
    char buf[3] = {};
    EXPECT_EQ(f.read(buf, 5), 2u);
    EXPECT_STREQ(buf, "89");
}

TEST_F(FileTest, WholeFileWritesReplaceOrKeepTheOldFile) {
    const std::string data = "new contents";
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    spit(m_dir / "w.dat", "old");
    EXPECT_EQ(writeFileWhole(rel("w.dat").c_str(), bytes, data.size()), 0);
    uint32_t size = 0;
    FileBuffer back = readFileWhole(rel("w.dat").c_str(), &size, 1);
    EXPECT_EQ(size, data.size());
    EXPECT_EQ(text(back), data);

    // -1 means that no file could be created, here for want of the folder; -2 below means that the
    // data was not written in full.
    EXPECT_EQ(writeFileWhole(rel("missing/w.dat").c_str(), bytes, data.size()), -1);
    EXPECT_FALSE(readFileWhole(rel("missing.dat").c_str(), &size, 1));
    EXPECT_EQ(size, 0u);

    // A write that falls short (the file size limit) leaves the old file whole.
    const std::string big(64 * 1024, 'z');
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    rlimit small = was;
    // Lowers the soft limit alone, since raising a lowered hard limit again needs privileges.
    small.rlim_cur = 4096;
    // Passing the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
    // write fail with an error that the code can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t result = writeFileWhole(rel("w.dat").c_str(),
                                          reinterpret_cast<const uint8_t*>(big.data()), big.size());
    // Undone before the checks, because the limit covers every file the process writes, a
    // redirected test log included.
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, -2);
    EXPECT_EQ(slurp(m_dir / "w.dat"), data);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir)) {
        ++files;
    }
    EXPECT_EQ(files, 1u); // no temporary left behind
}

// A FIFO or a folder where a file is expected is no file: every way in refuses it at once,
// instead of waiting in open() for a writer or a reader that never comes.
TEST_F(FileTest, NonRegularFilesAreRefusedWithoutWaiting) {
    const fs::path fifo = m_dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(m_dir / "folder");
    // The opens run on their own thread, so one that blocks shows up as done staying false past
    // the deadline instead of hanging the test.
    std::atomic<bool> done{false};
    std::thread opens([&] {
        for (const char* name : {"fifo", "folder"}) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(fileExists(rel(name).c_str()));
            uint32_t size = 1;
            EXPECT_FALSE(readFileWhole(rel(name).c_str(), &size, 1));
            EXPECT_EQ(size, 0u);
            Kfs::File f;
            EXPECT_FALSE(f.open(rel(name).c_str(), "r"));
            EXPECT_FALSE(f.open(rel(name).c_str(), "a"));
        }
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(done) << "an open waited on the FIFO";
    // Lets a waiting open go, so that a failure ends.
    while (!done) {
        // Opening the read end without blocking succeeds at once and frees a waiting writer;
        // opening the write end fails unless a reader is there, and then frees it. The loop
        // repeats because the thread may go on to wait in a later open.
        for (int mode : {O_RDONLY, O_WRONLY}) {
            const int fd = ::open(fifo.c_str(), mode | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    opens.join();
}

// What a save killed before its rename leaves is removed; nothing else, whatever its name.
TEST_F(FileTest, OnlyTheTemporaryFilesOfSavesAreRemovedAsStale) {
    // A stale name is some text, then ".tmp", digits, an underscore and digits up to the end.
    // "qx09.cfg.tmp4242_0" fits; "qx09.cfg.tmp1_2.txt" goes on after the digits, and ".tmp1_2" has
    // nothing in front.
    struct Case {
        const char* name;
        bool removed;
    } cases[] = {
        {"qx09.cfg.tmp4242_0", true}, {"scoreqx09.dat.tmp7_15", true}, {"qx09.cfg", false},
        {"notes.tmp", false},         {"qx09.cfg.tmp", false},         {"qx09.cfg.tmp12_", false},
        {"qx09.cfg.tmp_3", false},    {"qx09.cfg.tmp1_2.txt", false},  {"qx09.cfg.tmp1x_2", false},
        {".tmp1_2", false},
    };
    for (const Case& c : cases) {
        spit(m_dir / c.name, "x");
    }
    // Fits the naming pattern, so its survival shows that the kind of entry counts as well as the
    // name.
    fs::create_directory(m_dir / "folder.tmp1_1");
    const std::vector<std::string> removed = os::removeStaleTempFiles(m_dir.string());
    EXPECT_EQ(removed.size(), 2u);
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(m_dir / c.name), !c.removed) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(m_dir / "folder.tmp1_1"));
}

// Links planted at the names of the temporary files point outside the folder: no save goes
// through them, the target never becomes a link, and a save that finds no free name says so.
TEST_F(FileTest, SavesNeverWriteThroughLinksPlantedAtTheirTemporaryNames) {
    const fs::path outside = m_dir / "outside";
    fs::create_directory(outside);
    spit(outside / "victim", "precious");
    spit(m_dir / "s.dat", "old");
    const std::string pid = std::to_string(getpid());
    const auto plant = [&](const std::string& target) {
        // Takes the numbers 0 to 4095 for this process id, such as s.dat.tmp4242_0 for process
        // 4242. The range has to cover the numbers a save tries; with one left free, the saves
        // below would succeed and the checks for -1 fail.
        for (int n = 0; n < 4096; ++n) {
            fs::create_symlink(outside / "victim",
                               m_dir / (target + ".tmp" + pid + "_" + std::to_string(n)));
        }
    };
    plant("s.dat");
    plant("w.dat");
    resetLogForTest();
    const std::string data = "new contents";
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    EXPECT_EQ(writeFileWhole(rel("s.dat").c_str(), bytes, data.size()), -1);
    EXPECT_NE(std::string(g_log.m_text, g_log.length()).find("s.dat write error"),
              std::string::npos)
        << g_log.m_text;
    EXPECT_EQ(openWriteFile(rel("w.dat").c_str()), -1);
    EXPECT_EQ(slurp(outside / "victim"), "precious");
    EXPECT_EQ(slurp(m_dir / "s.dat"), "old");
    EXPECT_FALSE(fs::is_symlink(m_dir / "s.dat"));
    EXPECT_FALSE(fs::exists(m_dir / "w.dat"));

    // The start-up cleanup takes the links away, not what they point at; saves then work.
    EXPECT_EQ(os::removeStaleTempFiles(m_dir.string()).size(), 2u * 4096u);
    EXPECT_EQ(slurp(outside / "victim"), "precious");
    EXPECT_EQ(writeFileWhole(rel("s.dat").c_str(), bytes, data.size()), 0);
    EXPECT_EQ(slurp(m_dir / "s.dat"), data);
    EXPECT_FALSE(fs::is_symlink(m_dir / "s.dat"));
}

TEST_F(FileTest, OpenFileReadsRefuseCountsPastTheEnd) {
    spit(m_dir / "r.dat", "abcdef");
    EXPECT_FALSE(readOpenFile(1)); // nothing open
    ASSERT_EQ(openReadFile(rel("r.dat").c_str()), 0);
    EXPECT_EQ(text(readOpenFile(4)), "abcd");
    // Two bytes are left. Asking for three returns nothing and does not move the position, so the
    // next read still gets "ef".
    EXPECT_FALSE(readOpenFile(3));
    EXPECT_EQ(text(readOpenFile(2)), "ef");
    EXPECT_EQ(closeOpenFile(), 0);
    EXPECT_EQ(openReadFile(rel("none.dat").c_str()), -1);
}

TEST_F(FileTest, OpenWriteFileReplacesItsTargetOnClose) {
    spit(m_dir / "o.dat", "old");
    ASSERT_EQ(openWriteFile(rel("o.dat").c_str()), 0);
    EXPECT_TRUE(writeOpenFile("ab", 2));
    EXPECT_TRUE(writeOpenFile("cd", 2));
    // Until the close the data sits in a temporary file, so a reader of the target still finds the
    // old contents.
    EXPECT_EQ(slurp(m_dir / "o.dat"), "old");
    EXPECT_EQ(closeOpenFile(), 0);
    EXPECT_EQ(slurp(m_dir / "o.dat"), "abcd");
    EXPECT_FALSE(writeOpenFile("x", 1));
    EXPECT_EQ(openWriteFile(rel("missing/o.dat").c_str()), -1);
}

// An archive of a few entries that matches bare names in any letter case.
class FakeArchive : public ArchiveSource {
public:
    // Keys must be in lower case: a lookup lowers the name asked for, not the key.
    std::map<std::string, std::string> entries;
    // Keeps the name as it was passed, before lowering, so a test can see that the folders were
    // cut off and the letter case was kept.
    std::string lastName;
    bool failReads = false;

    static std::string lower(std::string_view s) {
        std::string out(s);
        for (char& c : out) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    }
    std::optional<uint32_t> entrySize(std::string_view bareName) override {
        lastName = bareName;
        auto it = entries.find(lower(bareName));
        if (it == entries.end()) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(it->second.size());
    }
    bool readEntry(std::string_view bareName, std::span<uint8_t> out) override {
        auto it = entries.find(lower(bareName));
        // The caller has to size out by entrySize() first; a span of another length is refused, so
        // the copy cannot overrun it.
        if (failReads || it == entries.end() || it->second.size() != out.size()) {
            return false;
        }
        std::copy(it->second.begin(), it->second.end(), out.begin());
        return true;
    }
};

TEST_F(FileTest, ArchiveReadsGoByTheLastPathComponent) {
    FakeArchive archive;
    archive.entries["c.anm"] = "sprite";
    archive.entries["empty.txt"] = "";
    uint32_t size = 99;
    EXPECT_FALSE(readFileWhole("c.anm", &size, 0)); // no archive yet
    EXPECT_EQ(size, 0u);
    setArchiveSource(&archive);
    struct Case {
        const char* path;
        const char* bare;
    };
    for (const Case c : {Case{"a\\b/c.anm", "c.anm"}, Case{"a/b\\c.anm", "c.anm"},
                         Case{"C.ANM", "C.ANM"}, Case{"data\\C.Anm", "C.Anm"}}) {
        FileBuffer b = readFileWhole(c.path, &size, 0);
        EXPECT_EQ(archive.lastName, c.bare);
        EXPECT_EQ(text(b), "sprite") << c.path;
        EXPECT_EQ(size, 6u);
    }
    // An entry of size 0 looks to the caller like a missing one: no buffer, and size 0.
    EXPECT_FALSE(readFileWhole("empty.txt", &size, 0));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(readFileWhole("nothere.bin", &size, 0));
    // entrySize() still answers 6 here, so the read fails after the size is known, and size must
    // still end at 0.
    archive.failReads = true;
    EXPECT_FALSE(readFileWhole("c.anm", &size, 0));
    EXPECT_EQ(size, 0u);
}

TEST_F(FileTest, OpenWriteFileHoldsTheFileLockAgainstOtherThreads) {
    g_locksEnabled = true;
    spit(m_dir / "other.dat", "other");
    ASSERT_EQ(openWriteFile(rel("held.dat").c_str()), 0);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string seen;
    std::thread reader([&] {
        // Waits inside this call although it names another file: one lock covers both, held from
        // openWriteFile() to closeOpenFile().
        FileBuffer b = readFileWhole(rel("other.dat").c_str(), nullptr, 1);
        std::lock_guard lock(m);
        seen = text(b);
        done = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; }));
    }
    // The opener itself may still use the other file functions.
    EXPECT_EQ(text(readFileWhole(rel("other.dat").c_str(), nullptr, 1)), "other");
    EXPECT_EQ(closeOpenFile(), 0);
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    }
    reader.join();
    EXPECT_EQ(seen, "other");
    g_locksEnabled = false;
}

} // namespace

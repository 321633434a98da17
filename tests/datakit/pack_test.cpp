/*
 * Packs small inputs with the datakit and reads the result back through the game's archive reader,
 * so that writer and reader are checked against each other. The fixture cases write their inputs
 * under a temporary folder of their own, pack them to m_out, and then either open that file and
 * compare entries as text or check that it was not created. The build cases use the archive beside
 * the test program instead, so the game's data must have been built before they run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/files/archive.h"
#include "core/test_bytes.h"
#include "datakit/host_file.h"
#include "datakit/pack.h"

namespace fs = std::filesystem;

namespace {

// The parent folders are made first because a file stream cannot create them. Binary mode keeps
// "\r\n" as written, and the temporary stream closes at the end of its statement, so the text is
// on disk before anything packs it.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// An entry that cannot be read comes back as "<null>", so it shows as a plain text mismatch and
// the empty buffer is never dereferenced.
std::string entryText(ArchiveInf* archive, const char* name) {
    FileBuffer got = readArchiveEntry(archive, name);
    return got ? std::string(reinterpret_cast<const char*>(got.data.get()), got.size) : "<null>";
}

class PackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests running at the same time out of each
        // other's folders.
        m_dir = fs::temp_directory_path() /
                ("qx_pack_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process may have had the same id, so leftovers go first; a stale out.dat
        // would upset the checks that nothing was written.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_out = (m_dir / "out.dat").string();
    }
    void TearDown() override {
        // This also runs for tests that never opened m_archive or stopped at a failed ASSERT, so
        // closing must come before the folder is removed and must accept an unopened archive.
        closeArchive(&m_archive);
        fs::remove_all(m_dir);
    }

    fs::path m_dir;
    std::string m_out;
    ArchiveInf m_archive;
};

TEST_F(PackTest, AFolderPacksUnderBareFileNames) {
    writeText(m_dir / "in/sig.anm", "sig");
    writeText(m_dir / "in/sound/se_shot.wav", "shot");
    writeText(m_dir / "in/deep/er/Text.Anm", "text");
    std::string error;
    ASSERT_TRUE(datakit::packArchive((m_dir / "in").string(), m_out, &error)) << error;
    ASSERT_TRUE(openArchive(&m_archive, m_out.c_str()));
    EXPECT_EQ(m_archive.m_count, 3u);
    EXPECT_EQ(entryText(&m_archive, "se_shot.wav"), "shot");
    // Stored from "Text.Anm" two folders down: the folders are dropped and the lookup ignores
    // case.
    EXPECT_EQ(entryText(&m_archive, "text.anm"), "text");
    EXPECT_EQ(entryText(&m_archive, "SIG.anm"), "sig");
}

TEST_F(PackTest, AManifestNamesItsFilesRelativeToItself) {
    writeText(m_dir / "src/a.txt", "alpha");
    writeText(m_dir / "src/b.txt", "beta");
    // One manifest covers a comment, a blank line, a relative path ending in "\r\n", a renamed
    // entry with blanks around it, and an absolute path. Three entries must come of it, with
    // src/b.txt packed twice under different names.
    writeText(m_dir / "list.txt", "# the sample\n\nsrc/a.txt\r\n  renamed.bin = src/b.txt  \n" +
                                      (m_dir / "src/b.txt").string() + "\n");
    std::string error;
    ASSERT_TRUE(datakit::packArchive((m_dir / "list.txt").string(), m_out, &error)) << error;
    ASSERT_TRUE(openArchive(&m_archive, m_out.c_str()));
    ASSERT_EQ(m_archive.m_count, 3u);
    EXPECT_EQ(m_archive.m_entries[0].m_name, "a.txt");
    EXPECT_EQ(entryText(&m_archive, "renamed.bin"), "beta");
    EXPECT_EQ(entryText(&m_archive, "b.txt"), "beta");
}

TEST_F(PackTest, UnpackableInputsFailWithAReasonAndWriteNothing) {
    // Without their folders these two names differ only in case, so one lookup would match both.
    writeText(m_dir / "dup/x/Name.txt", "1");
    writeText(m_dir / "dup/y/name.TXT", "2");
    writeText(m_dir / "missing.txt", "nothere.bin\n");
    // The file on the right does exist, so only the slash in the entry name can be the reason for
    // refusal.
    writeText(m_dir / "slash.txt", "a/b = missing.txt\n");
    writeText(m_dir / "backslash.txt", "a\\b = missing.txt\n");
    // A Linux file name may hold a backslash; the game would take it for a folder.
    writeText(m_dir / "named/bgm\\a.wav", "a");
    fs::create_directories(m_dir / "empty");
    for (const char* input :
         {"dup", "missing.txt", "slash.txt", "backslash.txt", "named", "empty", "no_such_thing"}) {
        std::string error;
        EXPECT_FALSE(datakit::packArchive((m_dir / input).string(), m_out, &error)) << input;
        EXPECT_FALSE(error.empty()) << input;
        // All inputs share m_out and nothing deletes it in between, so a file left by one input
        // fails the later ones too.
        EXPECT_FALSE(fs::exists(m_out)) << input;
    }
}

TEST_F(PackTest, StoredEntriesReadBackAsPackedOnesDo) {
    const std::string text(4000, 'q');
    writeText(m_dir / "in/long.txt", text);
    const std::string stored = (m_dir / "stored.dat").string();
    ASSERT_EQ(datakit::packCommand({"-o", m_out, (m_dir / "in").string()}), 0);
    ASSERT_EQ(datakit::packCommand({"--store", "-o", stored, (m_dir / "in").string()}), 0);
    // A run of 4000 equal characters shrinks well below 1000 bytes when packed, while the stored
    // archive must be larger than the text itself. The two sizes prove that --store changes the
    // form.
    EXPECT_LT(fs::file_size(m_out), 1000u);
    EXPECT_GT(fs::file_size(stored), text.size());
    for (const std::string& path : {m_out, stored}) {
        ArchiveInf archive;
        ASSERT_TRUE(openArchive(&archive, path.c_str())) << path;
        EXPECT_EQ(entryText(&archive, "long.txt"), text) << path;
        closeArchive(&archive);
    }
}

TEST_F(PackTest, TheCommandLineChecksItsArguments) {
    writeText(m_dir / "in/a.txt", "a");
    // Exit status 2 means unusable arguments (no output, no input or two inputs), 1 means that
    // packing itself failed, and 0 means success.
    EXPECT_EQ(datakit::packCommand({}), 2);
    EXPECT_EQ(datakit::packCommand({(m_dir / "in").string()}), 2);
    EXPECT_EQ(datakit::packCommand({"-o", m_out}), 2);
    EXPECT_EQ(datakit::packCommand({"-o", m_out, "x", "y"}), 2);
    EXPECT_EQ(datakit::packCommand({"-o", m_out, (m_dir / "nope").string()}), 1);
    EXPECT_EQ(datakit::packCommand({"-o", m_out, (m_dir / "in").string()}), 0);
    EXPECT_TRUE(fs::exists(m_out));
}

// The archive that the build made beside the game holds every staged file, byte for byte.
// The test programs are built into the game's folder.
TEST(DataBuild, TheBuiltArchiveHoldsEveryStagedFile) {
    const std::string& binary = os::exeFolder();
    fs::path manifest = fs::path(binary) / "data/manifest.txt";
    std::ifstream in(manifest);
    ASSERT_TRUE(in) << manifest;

    ArchiveInf archive;
    ASSERT_TRUE(openArchive(&archive, (fs::path(binary) / "qx09.dat").c_str()));
    uint32_t count = 0;
    std::string error;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            continue;
        }
        ++count;
        std::vector<uint8_t> want;
        ASSERT_TRUE(datakit::readHostFile(line, want, &error)) << error;
        // The manifest holds a host path on each line, while the archive knows the file by its
        // bare name.
        std::string name = fs::path(line).filename().string();
        FileBuffer got = readArchiveEntry(&archive, name);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(std::vector<uint8_t>(got.data.get(), got.data.get() + got.size), want) << name;
    }
    // The loop finds staged files absent from the archive; the count finds entries that the
    // manifest does not list.
    EXPECT_EQ(archive.m_count, count);
}

TEST(DataBuild, TheGameOpensItsArchiveAndFindsTheVersionMarker) {
    // The tests run from the build folder, where the game and its archive are.
    ASSERT_TRUE(openGameArchive());
    uint32_t size = 0;
    FileBuffer marker = readFileWhole("qx09_0100b.ver", &size, 0);
    EXPECT_TRUE(marker);
    EXPECT_GT(size, 0u);
    closeGameArchive();
    // The same read must fail once the archive is closed, which shows that the marker came from
    // the archive and not from a loose file.
    EXPECT_FALSE(readFileWhole("qx09_0100b.ver", &size, 0));
    setArchiveSource(nullptr);
}

} // namespace

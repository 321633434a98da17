/*
 * Checks the achievement texts and the notice that announces a grant. Text goes through
 * parseTrophyText into a global table and comes back through getTrophyName and getTrophyLine, with
 * scrambling and descrambling of the stored fields tested separately. A grant goes through
 * unlockTrophy, which sets a flag in the score file and queues the number on one shared notice,
 * stepped by updateTrophyNotice until it ends. Table, notice, score file and sound requests are
 * globals, so the fixtures reset them around a test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../anm/anm_fixture.h"
#include "core/files/cp932.h"
#include "core/sound/sound.h"
#include "datakit/trophy_writer.h"
#include "game/scorefile.h"
#include "game/trophy/trophy.h"

namespace {

// Without QX_SOURCE_DIR the path starts at the working directory. A file that cannot be opened
// gives an empty string rather than an error here.
std::string sampleSource(const char* name) {
    const char* dir = std::getenv("QX_SOURCE_DIR");
    std::ifstream in(std::string(dir != nullptr ? dir : ".") + "/data/anm/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A view that owns nothing: a temporary string passed in lives only to the end of the calling
// statement, so the span must not be kept.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The marker keeps a missing record apart from one whose name is an empty string, which the parse
// cases tell apart.
std::string nameOf(int32_t n) {
    const char* name = getTrophyName(n);
    return name != nullptr ? name : "(absent)";
}

// Group 0 holds the three hint lines and group 1 the three earned lines, with line from 0 to 2.
std::string lineOf(int32_t n, int32_t group, int32_t line) {
    const char* text = getTrophyLine(n, group, line);
    return text != nullptr ? text : "(absent)";
}

// Scrambled into a field and back.
std::string roundTrip(const std::string& plain) {
    // plain must be shorter than kTrophyTextSize, as memcpy does not check; the zeros behind it
    // then terminate the text. The result is returned as a copy because descrambling writes into
    // one shared buffer.
    char field[kTrophyTextSize] = {};
    std::memcpy(field, plain.data(), plain.size());
    scrambleTrophyText(field);
    return descrambleTrophyText(field);
}

// The cases run from the empty string to 255 characters, the longest text a field holds, and take
// in all bytes from 0x80 to 0xff as well as double-byte CP932 text.
TEST(TrophyText, ScramblingRoundTrips) {
    std::string highBytes;
    for (int b = 0x80; b <= 0xff; ++b) {
        highBytes += static_cast<char>(b);
    }
    const std::string cases[] = {"", "a", std::string(255, 'x'), highBytes,
                                 toCp932("『月の井戸』の実績")};
    for (const std::string& plain : cases) {
        EXPECT_EQ(roundTrip(plain), plain) << plain.size();
    }
    // Kept scrambled: the plain text is not in the field.
    char field[kTrophyTextSize] = "Lantern Bearer";
    scrambleTrophyText(field);
    // The view is given the 14 characters of the name as its length, since a scrambled field need
    // not end where the text did.
    EXPECT_EQ(std::string_view(field, 14).find("Lantern"), std::string_view::npos);
}

// strnlen returns kTrophyTextSize if it finds no terminator, so a result of at most one less
// proves that the output is terminated even when the input is not.
TEST(TrophyText, DescramblingStaysInsideItsBuffer) {
    // A field of filler with no scrambled terminator anywhere in it.
    for (int fill : {0x00, 0x41, 0xff}) {
        char field[kTrophyTextSize];
        std::memset(field, fill, sizeof field);
        const char* plain = descrambleTrophyText(field);
        EXPECT_EQ(plain, g_trophyTextBuffer);
        EXPECT_LE(strnlen(plain, kTrophyTextSize), size_t{kTrophyTextSize - 1}) << fill;
    }
    // A fresh record's strings are empty, whatever filler they hold.
    TrophyRecord record;
    initTrophyRecord(&record);
    EXPECT_EQ(record.index, -1);
    EXPECT_STREQ(descrambleTrophyText(record.name), "");
    EXPECT_STREQ(descrambleTrophyText(record.lines[1][2]), "");
}

// A trophy.txt text and what records 3 and 5 must read as afterwards. An empty string means that
// the record exists but the text was lost.
struct ParseCase {
    const char* what;
    std::string text;
    // Record 3's name and its earned line 0, or "(absent)"; record 5's name.
    const char* name3;
    const char* earned3;
    const char* name5;
    // What the log says of a file that lost records, or nothing.
    const char* logged = nullptr;
};

class TrophyParse : public testing::TestWithParam<ParseCase> {
protected:
    void SetUp() override { resetTrophiesForTest(); }
    void TearDown() override { resetTrophiesForTest(); }
};

// A record is eight lines: @number, the name, three hints and three earned lines. One sample ends
// its lines with CR LF and the other with LF alone, so both forms are parsed.
const std::string kRecord3 = "@3\r\nIron Lullaby\r\nh0\r\nh1\r\nh2\r\ne0\r\ne1\r\ne2\r\n";
const std::string kRecord5 = "@5\nSlow Thunder\nh0\nh1\nh2\ne0\ne1\ne2\n";

TEST_P(TrophyParse, ReadsTheRecordsItHolds) {
    const ParseCase& c = GetParam();
    resetLogForTest();
    parseTrophyText(bytesOf(c.text));
    const std::string log(g_log.m_text, g_log.length());
    if (c.logged != nullptr) {
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    } else {
        // The log was reset just before parsing, so any mention of the file name comes from this
        // parse.
        EXPECT_EQ(log.find("trophy.txt"), std::string::npos) << log;
    }
    EXPECT_EQ(nameOf(3), c.name3);
    EXPECT_EQ(lineOf(3, 1, 0), c.earned3);
    EXPECT_EQ(nameOf(5), c.name5);
    for (int32_t n : {0, 39}) {
        EXPECT_EQ(getTrophyName(n), nullptr);
    }
}

// In the out-of-range case @40 takes its seven lines along: "@5" is the first of them and the six
// x lines are the rest, so record 5 stays absent. In the cut-short cases a last line without its
// line end is not kept, which is why "e0" reads back as empty there. An empty file logs nothing,
// but one with only comments is reported as holding no record.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrophyParse,
    testing::Values(
        ParseCase{"TwoRecordsWithCommentsAndBlankLines",
                  "# achievements\r\n\r\n" + kRecord3 + "\r\n# more\r\n" + kRecord5 + "\\\r\n",
                  "Iron Lullaby", "e0", "Slow Thunder"},
        ParseCase{"BackslashEndsTheData", kRecord3 + "\\\r\n" + kRecord5, "Iron Lullaby", "e0",
                  "(absent)"},
        // Numbers the table has no place for are passed over with their lines.
        ParseCase{"OutOfRangeNumbersAreIgnored",
                  "@40\n@5\nx\nx\nx\nx\nx\nx\n@-1\nn\nh\nh\nh\ne\ne\ne\n@x\na\nb\nc\nd\ne\nf\ng\n" +
                      kRecord3,
                  "Iron Lullaby", "e0", "(absent)"},
        // The strings the file no longer holds are empty, not filler.
        ParseCase{"RecordCutShort", "@3\nIron Lullaby\nh0\nh1\nh2\ne0", "Iron Lullaby", "",
                  "(absent)", "error : trophy.txt ends inside a record"},
        ParseCase{"NameWithoutLineEnd", "@3\nIron", "", "", "(absent)",
                  "error : trophy.txt ends inside a record"},
        ParseCase{"NumberWithoutLineEnd", kRecord3 + "@5", "Iron Lullaby", "e0", "(absent)",
                  "error : trophy.txt ends inside a record"},
        ParseCase{"EmptyFile", "", "(absent)", "(absent)", "(absent)"},
        ParseCase{"NoRecord", "# nothing yet\n\\\n", "(absent)", "(absent)", "(absent)",
                  "error : trophy.txt holds no record"},
        ParseCase{"LaterRecordOfTheSameNumberWins",
                  kRecord3 + "@3\nAgain\nh0\nh1\nh2\nE0\ne1\ne2\n", "Again", "E0", "(absent)"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.what); });

// Only 255 of the 300 characters are kept, and the other 45 must not spill into the next line, or
// "a" would no longer be the first hint. Numbers, groups and lines outside the table give null.
TEST(TrophyParseLines, LongLinesAreCutAndGroupsKeepTheirOrder) {
    resetTrophiesForTest();
    const std::string longName(300, 'n');
    parseTrophyText(bytesOf("@7\n" + longName + "\na\nb\nc\nd\ne\nf\n"));
    EXPECT_EQ(nameOf(7), std::string(255, 'n'));
    const char* expected[2][3] = {{"a", "b", "c"}, {"d", "e", "f"}};
    for (int32_t g = 0; g < 2; ++g) {
        for (int32_t l = 0; l < 3; ++l) {
            EXPECT_EQ(lineOf(7, g, l), expected[g][l]);
        }
    }
    EXPECT_EQ(getTrophyLine(7, 2, 0), nullptr);
    EXPECT_EQ(getTrophyLine(7, 0, 3), nullptr);
    EXPECT_EQ(getTrophyName(-1), nullptr);
    EXPECT_EQ(getTrophyName(40), nullptr);
    resetTrophiesForTest();
}

// Numbers 39 and 0 are the two ends of the table. An empty string and a left-out earned line both
// read back as a single space, and the UTF-8 name comes out in CP932.
TEST(TrophyWriter, WrittenTextReadsBack) {
    resetTrophiesForTest();
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(datakit::assembleTrophyText("# two records\n"
                                            "trophy 39 \"月の井戸\"\n"
                                            "hint \"h0\" \"\" \"h2\"\n"
                                            "earned \"e0\" \"e1\" \"e2\"\n"
                                            "trophy 0 \"First\"\n",
                                            &file, &error))
        << error;
    parseTrophyText(file);
    EXPECT_EQ(nameOf(39), toCp932("月の井戸"));
    EXPECT_EQ(lineOf(39, 0, 0), "h0");
    EXPECT_EQ(lineOf(39, 0, 1), " ");
    EXPECT_EQ(lineOf(39, 0, 2), "h2");
    EXPECT_EQ(lineOf(39, 1, 2), "e2");
    EXPECT_EQ(nameOf(0), "First");
    EXPECT_EQ(lineOf(0, 1, 0), " ");
    resetTrophiesForTest();

    // Refused are a number past 39, a hint before any trophy, a repeated number, an earned line
    // with one string instead of three, and a name without quotes.
    const char* bad[] = {"trophy 40 \"x\"\n", "hint \"a\" \"b\" \"c\"\n",
                         "trophy 1 \"x\"\ntrophy 1 \"y\"\n", "trophy 1 \"x\"\nearned \"a\"\n",
                         "trophy 1 x\n"};
    for (const char* source : bad) {
        EXPECT_FALSE(datakit::assembleTrophyText(source, &file, &error)) << source;
    }
}

// The notice on the sample trophy.anm, with a score file to record into.
class TrophyNoticeTest : public AnmTest {
protected:
    // unlockTrophy reads and sets flags in g_scoreFile, so a score file with default contents is
    // in place before a test starts.
    void SetUp() override {
        AnmTest::SetUp();
        resetSoundForTest();
        resetTrophiesForTest();
        auto score = std::make_unique<ScoreFileInf>();
        score->buildDefaults();
        g_scoreFile = std::move(score);
    }
    // The trophy state, with any notice still running, is reset before the score file goes and
    // before the base class takes its own set-up down.
    void TearDown() override {
        resetTrophiesForTest();
        g_scoreFile.reset();
        resetSoundForTest();
        AnmTest::TearDown();
    }
    // Kept out of SetUp so that a test can run without trophy.anm.
    void loadSample() {
        ASSERT_NE(load(ANM_SLOT_TROPHY, sampleSource("trophy.txt"), "trophy.anm"), nullptr);
    }
    // Frames of the notice while it lasts (at most limit); the frame of each sound 79.
    std::vector<int32_t> runNotice(int32_t limit) {
        std::vector<int32_t> sounds;
        // The notice frees itself when its queue is done, so the global is tested before every
        // update and limit only stops a notice that would never end.
        for (int32_t f = 0; f < limit && g_trophyNotice != nullptr; ++f) {
            updateTrophyNotice(g_trophyNotice.get());
            updateUi();
            for (SeRequestInf& r : g_soundManager.m_requests) {
                if (r.m_id == seNumber(SeId::Trophy)) {
                    sounds.push_back(f);
                    shown.insert(shown.end(), std::begin(g_trophyNotice->m_vms),
                                 std::end(g_trophyNotice->m_vms));
                }
            }
            // Clears the requests after every frame, so a sound is counted only in the frame that
            // asked for it.
            resetSoundForTest();
        }
        return sounds;
    }
    // The sprites of every notice shown.
    std::vector<AnmVmId> shown;
    uint8_t flag(int32_t n) const { return g_scoreFile->m_stats.m_achievements[n]; }
};

// Only record 3 has a text; 35 and 12 are shown all the same. A notice takes 240 frames and the
// next starts one frame later, which gives 0, 241 and 482.
TEST_F(TrophyNoticeTest, GrantsInOneFrameShowOneAfterAnother) {
    loadSample();
    parseTrophyText(bytesOf(kRecord3));
    TrophyNoticeInf* notice = unlockTrophy(3);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(unlockTrophy(35), notice);
    EXPECT_EQ(unlockTrophy(12), notice);
    for (int32_t n : {3, 35, 12}) {
        EXPECT_EQ(flag(n), 1) << n;
    }
    EXPECT_EQ(notice->m_queueCount, 3);
    // The first frame shows the first; each lasts 240 frames, the next on the frame after.
    const std::vector<int32_t> sounds = runNotice(2000);
    EXPECT_EQ(sounds, (std::vector<int32_t>{0, 241, 482}));
    EXPECT_EQ(g_trophyNotice, nullptr);
    // Three notices with three sprites make nine ids, and after the end none of them may still
    // lead to a live sprite.
    ASSERT_EQ(shown.size(), 9u);
    for (AnmVmId id : shown) {
        EXPECT_NE(id, 0u);
        EXPECT_EQ(getVmById(id), nullptr);
    }
}

// A flag that is already set and a number outside 0 to 39 both return null and create no notice.
TEST_F(TrophyNoticeTest, AnEarnedAchievementIsNotGrantedAgain) {
    loadSample();
    g_scoreFile->m_stats.m_achievements[4] = 1;
    EXPECT_EQ(unlockTrophy(4), nullptr);
    EXPECT_EQ(g_trophyNotice, nullptr);
    EXPECT_EQ(unlockTrophy(-1), nullptr);
    EXPECT_EQ(unlockTrophy(40), nullptr);
    EXPECT_EQ(g_trophyNotice, nullptr);
    // A second grant of the same one while its notice runs adds nothing.
    TrophyNoticeInf* notice = unlockTrophy(5);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(unlockTrophy(5), nullptr);
    EXPECT_EQ(notice->m_queueCount, 1);
}

TEST_F(TrophyNoticeTest, AFullQueueStillRecordsTheGrant) {
    loadSample();
    TrophyNoticeInf* notice = unlockTrophy(0);
    ASSERT_NE(notice, nullptr);
    // The numbers 0 to 39 are granted once each, so real grants could not fill 60 places; raising
    // the count stands in for that.
    notice->m_queueCount = notice->m_queueCapacity;
    EXPECT_EQ(notice->m_queueCapacity, 60);
    EXPECT_EQ(unlockTrophy(1), notice);
    EXPECT_EQ(flag(1), 1);
    EXPECT_EQ(notice->m_queueCount, 60);
}

// Without loadSample there is nothing to show, but the flag is set all the same, so the
// achievement is not lost.
TEST_F(TrophyNoticeTest, WithoutTrophyAnmTheGrantIsRecordedAndNothingShows) {
    EXPECT_EQ(unlockTrophy(7), nullptr);
    EXPECT_EQ(flag(7), 1);
    EXPECT_EQ(g_trophyNotice, nullptr);
    EXPECT_TRUE(logHas("画面構成データが見つかりません。"));
    EXPECT_EQ(loadTrophies(), -1);
}

TEST_F(TrophyNoticeTest, WithoutTrophyTxtEveryRecordIsAbsentAndTheNoticeStillShows) {
    loadSample();
    parseTrophyText(bytesOf(kRecord3));
    // A missing trophy.txt is no failure: the call returns 0, but the record parsed before it is
    // gone.
    EXPECT_EQ(loadTrophies(), 0);
    EXPECT_EQ(getTrophyName(3), nullptr);
    ASSERT_NE(unlockTrophy(3), nullptr);
    EXPECT_EQ(runNotice(2000), std::vector<int32_t>{0});
}

TEST_F(TrophyNoticeTest, LoadsTheTableFromTheArchive) {
    loadSample();
    // The file is put into the archive after SetUp, and loadTrophies has to find it there and fill
    // the table.
    put("trophy.txt", std::vector<uint8_t>(kRecord5.begin(), kRecord5.end()));
    EXPECT_EQ(loadTrophies(), 0);
    EXPECT_EQ(nameOf(5), "Slow Thunder");
    EXPECT_EQ(lineOf(5, 0, 2), "h2");
}

} // namespace

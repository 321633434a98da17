// The music room: musiccmt.txt as it is read, and the room on scripted system input: the list
// and its scrolling, the comment panel, the spoiler warning and the tracks played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/input/input.h"
#include "datakit/cp932_text.h"
#include "front/title.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"
#include "title_fixture.h"

namespace {

// A record: "@NAME", its title and eight comment lines, each ended by eol.
std::string record(const std::string& name, const std::string& eol = "\n") {
    // The name goes into each line, so a field that ends up in the wrong track or row shows in the
    // failed comparison where it came from.
    std::string out = "@" + name + eol + "Title " + name + eol;
    for (int32_t k = 0; k < 8; ++k) {
        out += name + " line " + std::to_string(k) + eol;
    }
    return out;
}

// The number in each name is the index the track should get: records(40) holds qx_0 to qx_39, and
// track 31 has to read qx_31.
std::string records(int32_t count) {
    std::string out;
    for (int32_t n = 0; n < count; ++n) {
        out += record("qx_" + std::to_string(n));
    }
    return out;
}

// A field of a track: -2 its name, -1 its title, 0-7 a comment line.
struct FieldIs {
    // Counts from zero, while the log message counts from one: the record at index 1 is "its track
    // 2" there.
    int32_t track;
    int32_t field;
    std::string text;
};

// Only the fields a case is about are listed; the track count is checked in each case.
struct ParseCase {
    // Becomes the last part of the gtest name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    std::string text;
    int32_t tracks;
    std::vector<FieldIs> fields;
    // What the log says of a file cut short, or nothing.
    const char* logged = nullptr;
};

// Returns a std::string so that the checks compare text and not addresses. The two negative
// numbers must be taken out first, since the last line uses the field as an index.
std::string field(const TitleInf& t, const FieldIs& f) {
    if (f.field == -2) {
        return t.m_musicNames[f.track];
    }
    if (f.field == -1) {
        return t.m_musicTitles[f.track];
    }
    return t.m_musicComments[f.track][f.field];
}

class MusicCommentParse : public testing::TestWithParam<ParseCase> {};

TEST_P(MusicCommentParse, ReadsTheRecordsAsTheRoomShowsThem) {
    const ParseCase& c = GetParam();
    auto title = std::make_unique<TitleInf>();
    // Built from the string's characters alone, so no zero byte follows the last one and the
    // parser has to stop by the size.
    const std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
    // Without this, a message left by an earlier case could satisfy the search below or fail a
    // case that expects silence.
    resetLogForTest();
    parseMusicComments(title.get(), bytes);
    const std::string log(g_log.m_text, g_log.length());
    if (c.logged != nullptr) {
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    } else {
        // Silence is checked too: a file with too many records or with comments only must not be
        // reported as cut short.
        EXPECT_EQ(log.find("musiccmt.txt"), std::string::npos) << log;
    }
    EXPECT_EQ(title->m_musicTrackCount, c.tracks);
    for (const FieldIs& f : c.fields) {
        EXPECT_EQ(field(*title, f), f.text) << "track " << f.track << " field " << f.field;
    }
}

// Longer than a title or comment field, of which 65 characters are kept in the case below; a name
// keeps 63.
const std::string kLongTitle(200, 'T');

// In the cut-off case "one" is kept and "two", which has no newline, is dropped, so comment 1
// stays empty while the track still counts. A lone "@b" without its newline starts no track, so
// the count stays 1 although the log names track 2. The over-long case has only three lines, so it
// also ends inside its record, and its 63 characters of name are counted without the "@".
INSTANTIATE_TEST_SUITE_P(
    Files, MusicCommentParse,
    testing::Values(
        ParseCase{"LineFeeds",
                  record("qx09_01"),
                  1,
                  {{0, -2, "qx09_01"}, {0, -1, "Title qx09_01"}, {0, 7, "qx09_01 line 7"}}},
        ParseCase{"CarriageReturnsAndLineFeeds",
                  record("a", "\r\n") + record("b", "\r\n"),
                  2,
                  {{1, -2, "b"}, {1, 0, "b line 0"}, {1, 7, "b line 7"}}},
        ParseCase{"CarriageReturns", record("a", "\r"), 1, {{0, 7, "a line 7"}}},
        ParseCase{"CommentsAndBlankLinesBetweenRecords",
                  "# the tracks\n\n" + record("a") + "\n\n# more\n\r\n" + record("b"),
                  2,
                  {{0, -2, "a"}, {1, -2, "b"}, {1, 7, "b line 7"}}},
        ParseCase{"OtherLinesAreSkipped",
                  "stray\n" + record("a") + "stray\n" + record("b"),
                  2,
                  {{1, -1, "Title b"}}},
        ParseCase{"ACutOffRecordKeepsWhatItReached",
                  record("a") + "@b\nTitle b\none\ntwo",
                  2,
                  {{1, -1, "Title b"}, {1, 0, "one"}, {1, 1, ""}, {1, 7, ""}},
                  "error : musiccmt.txt ends inside the record of its track 2"},
        ParseCase{"ALastLineWithoutANewlineIsNotRead",
                  record("a") + "@b",
                  1,
                  {{0, -2, "a"}},
                  "error : musiccmt.txt ends inside the record of its track 2"},
        ParseCase{"OverLongLinesAreCut",
                  "@" + std::string(100, 'n') + "\n" + kLongTitle + "\n" + kLongTitle + "\n",
                  1,
                  {{0, -2, std::string(63, 'n')},
                   {0, -1, std::string(65, 'T')},
                   {0, 0, std::string(65, 'T')}},
                  "error : musiccmt.txt ends inside the record of its track 1"},
        ParseCase{"FortyRecordsFillTheThirtyTwoOfTheTable",
                  records(40),
                  32,
                  {{31, -2, "qx_31"}, {31, 7, "qx_31 line 7"}}},
        ParseCase{"OnlyCommentsGiveNoTrack", "# one\n# two\n", 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The sample data's comments: a record for every track of the music table, each at the number
// under which the game marks that track heard, with a title and eight lines within their
// fields.
TEST(MusicCommentSample, EveryTrackSitsAtTheNumberTheGameMarksHeard) {
    // The test needs this variable to find the source tree and fails, rather than skips, when it
    // is not set.
    const char* dir = std::getenv("QX_SOURCE_DIR");
    ASSERT_NE(dir, nullptr);
    std::ifstream in(std::string(dir) + "/data/text/musiccmt.txt");
    std::stringstream source;
    source << in.rdbuf();
    std::vector<uint8_t> bytes;
    std::string error;
    // The parser takes the converted bytes, so the source text goes through the conversion first.
    ASSERT_TRUE(datakit::convertCp932Text(source.str(), &bytes, &error)) << error;
    auto title = std::make_unique<TitleInf>();
    parseMusicComments(title.get(), bytes);
    // An assertion that ends the test, because the lookups below go up to track 17 and need the
    // whole table filled.
    ASSERT_EQ(title->m_musicTrackCount, kMusicRowSprites);
    // These four numbers are fixed here; the stage records add two more each, a stage theme and a
    // boss theme. If two entries share a number, both must give the same name to pass.
    std::vector<std::pair<int32_t, std::string>> heard = {
        {0, "qx09_01"}, {15, "qx09_15"}, {16, "qx09_16"}, {17, "qx306_08"}};
    for (const StageRecordInf& r : g_stageRecords) {
        heard.emplace_back(r.m_stageThemeNumber, r.m_stageTheme);
        heard.emplace_back(r.m_bossThemeNumber, r.m_bossTheme);
    }
    for (const auto& [n, name] : heard) {
        EXPECT_EQ(std::string(title->m_musicNames[n]), name) << n;
    }
    // Each title starts as the row of a track not yet heard does, so that the rows line up,
    // and the sample's text is English throughout.
    const auto english = [](const char* text) {
        // The cast matters where char is signed: a byte from 0x80 up would be negative there and
        // pass as less than 0x80.
        return std::all_of(text, text + std::strlen(text),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    for (int32_t n = 0; n < title->m_musicTrackCount; ++n) {
        char number[32];
        // The width of two keeps the prefix at seven characters: index 0 gives "No. 1  " and index
        // 17 gives "No.18  ".
        std::snprintf(number, sizeof number, "No.%2d  ", static_cast<int>(n + 1));
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(std::string(title->m_musicTitles[n]).rfind(number, 0), 0u)
            << title->m_musicTitles[n];
        EXPECT_TRUE(english(title->m_musicTitles[n])) << n;
        for (const char* line : title->m_musicComments[n]) {
            // A record that is cut short leaves its remaining lines empty, so this also catches a
            // sample record with fewer than eight.
            EXPECT_GT(std::strlen(line), 0u) << n;
            EXPECT_TRUE(english(line)) << n;
        }
    }
}

// Tests call withTracks and hear before enterRoom, because the room reads its file while it opens.
// After that they send single frames of input and look at the title's music fields, its sprites
// and the logged commands.
class MusicRoomTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        // If the load fails, the fatal failure in SetUp keeps gtest from running the test body.
        ASSERT_NE(load(ANM_SLOT_TEXT, sampleSource("text.txt"), "text.anm"), nullptr);
    }

    void withTracks(int32_t count) {
        const std::string text = records(count);
        put("musiccmt.txt", std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The index is the track's place in the list, the same number the sample test above checks
    // against the stage records.
    static void hear(int32_t track) { g_scoreFile->m_stats.m_musicHeard[track] = 1; }

    void enterRoom() {
        pick(TITLE_MAIN_MENU, 6);
        reach(TITLE_MUSIC_ROOM, 2);
        // Both logs are emptied once the room takes input, so that a test sees only what its own
        // presses cause.
        bgmCommands.clear();
        soundLog.clear();
    }
    bool rowShown(int32_t track) {
        // Track n has its row in slot 307 + n. A sprite that is gone and one that is merely hidden
        // both count as not shown.
        const AnmVmInf* vm = getVmById(title->m_vms[307 + track]);
        return vm != nullptr && (vm->m_drawFlags & DRAW_SHOWN) != 0;
    }
    bool played(const std::string& name) const {
        for (const std::string& c : bgmCommands) {
            // The ".wav" belongs to the search: without it "qx_1" would also be found in
            // "qx_11.wav". The whole log is searched, so a test clears it before asking about a
            // later step.
            if (c.find(name + ".wav") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(MusicRoomTest, AnUnheardTrackWarnsFirstAndPlaysOnTheSecondConfirm) {
    withTracks(3);
    hear(0);
    enterRoom();
    // Moves to track 1, which is not marked heard.
    frame(INPUT_DOWN);
    frame(INPUT_SHOT);
    EXPECT_EQ(title->m_musicWarning, 1);
    EXPECT_FALSE(played("qx_1"));
    ASSERT_FALSE(bgmCommands.empty());
    EXPECT_EQ(bgmCommands.back().rfind(std::to_string(BGM_CMD_STOP), 0), 0u) << bgmCommands.back();
    // The panel already turns to the chosen track, but its lines start again from none.
    EXPECT_EQ(title->m_musicShownTrack, 1);
    EXPECT_EQ(title->m_musicLinesShown, 0);
    frame(INPUT_SHOT);
    EXPECT_TRUE(played("qx_1"));
    EXPECT_EQ(title->m_musicWarning, 0);

    // A heard track plays on the first confirm.
    bgmCommands.clear();
    // Back on track 0, the one marked heard, so no warning comes between.
    frame(INPUT_UP);
    frame(INPUT_SHOT);
    EXPECT_TRUE(played("qx_0"));
    EXPECT_EQ(title->m_musicWarning, 0);
}

// The warning stands while its lines come in; a move once all eight are shown takes it back.
TEST_F(MusicRoomTest, MovingAfterTheWholeWarningCancelsIt) {
    withTracks(3);
    enterRoom();
    // No track is marked heard here, so the first confirm on track 0 warns.
    frame(INPUT_SHOT);
    // Pressed before the lines are all in, so the warning must survive it.
    frame(INPUT_DOWN);
    EXPECT_EQ(title->m_musicWarning, 1);
    // Eight lines at one every two frames need about 16 frames, so 20 are enough.
    for (int32_t i = 0; i < 20; ++i) {
        frame();
    }
    EXPECT_EQ(title->m_musicLinesShown, 8);
    frame(INPUT_UP);
    EXPECT_EQ(title->m_musicWarning, 0);
    // A cancelled warning is forgotten: the next confirm warns afresh instead of counting as the
    // second one.
    frame(INPUT_SHOT);
    EXPECT_EQ(title->m_musicWarning, 1);
    EXPECT_FALSE(played("qx_0"));
}

TEST_F(MusicRoomTest, TheCommentPanelShowsALineEveryTwoFrames) {
    withTracks(2);
    hear(0);
    pick(TITLE_MAIN_MENU, 6);
    // Stops one step earlier than enterRoom, so that the first lines are not missed.
    reach(TITLE_MUSIC_ROOM, 1);
    std::vector<int32_t> shown;
    for (int32_t i = 0; i < 20; ++i) {
        // Recorded before the frame runs, so the first entry is the count on arrival.
        shown.push_back(title->m_musicLinesShown);
        frame();
    }
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), 8);
    // Entries two frames apart may differ by one line at most; comparing neighbours would not
    // catch a line on every frame.
    for (size_t i = 2; i < shown.size(); ++i) {
        EXPECT_LE(shown[i] - shown[i - 2], 1) << i;
    }
}

// Ten rows are shown: from track 9 to 10 the window moves down by one, and back above the top
// it follows the cursor up.
TEST_F(MusicRoomTest, TwelveTracksScrollByOneRowPastTheTenth) {
    withTracks(12);
    enterRoom();
    for (int32_t n = 0; n < 12; ++n) {
        EXPECT_EQ(rowShown(n), n < 10) << n;
    }
    // Nine moves take the cursor to track 9, the last of the ten rows, without scrolling.
    for (int32_t i = 0; i < 9; ++i) {
        frame(INPUT_DOWN);
    }
    EXPECT_EQ(title->m_musicTop, 0);
    frame(INPUT_DOWN);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 10);
    // Past the tenth row the top is the cursor less nine: 10 gives 1, which shows tracks 1 to 10,
    // and 11 gives 2.
    EXPECT_EQ(title->m_musicTop, 1);
    EXPECT_FALSE(rowShown(0));
    EXPECT_TRUE(rowShown(10));
    EXPECT_FALSE(rowShown(11));
    frame(INPUT_DOWN);
    EXPECT_EQ(title->m_musicTop, 2);
    frame(INPUT_DOWN); // wraps to the first track
    EXPECT_EQ(title->m_mainCursor.m_cursor, 0);
    EXPECT_EQ(title->m_musicTop, 0);
    EXPECT_TRUE(rowShown(0));
}

// Only the tracks that get a row sprite are listed; the slots after the rows' are not touched.
TEST_F(MusicRoomTest, TracksPastTheRowSpritesAreNotListed) {
    withTracks(25);
    enterRoom();
    // All 25 records are read, but the cursor runs over only 18 of them.
    EXPECT_EQ(title->m_musicTrackCount, 25);
    EXPECT_EQ(title->m_mainCursor.m_count, 18);
    // Moving up from the first track wraps to the last listed one, 17, and the window follows to
    // 17 - 9 = 8.
    frame(INPUT_UP);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 17);
    EXPECT_EQ(title->m_musicTop, 8);
    // The slot right after the range the room clears on leaving (307 to 334), so its id must be
    // the same after the cancel.
    const AnmVmId version = title->m_vms[335];
    frame(INPUT_BOMB);
    EXPECT_EQ(title->m_vms[335], version);
    reach(TITLE_MAIN_MENU, 2);
}

TEST_F(MusicRoomTest, AnEmptyListIgnoresMovesAndConfirm) {
    // A file that exists but holds no record still opens the room, unlike a missing one. With no
    // rows, moves and confirm must neither shift the cursor nor make a sound, while cancel still
    // leaves.
    put("musiccmt.txt", {'#', ' ', 'x', '\n'});
    enterRoom();
    EXPECT_EQ(title->m_mainCursor.m_count, 0);
    frame(INPUT_DOWN);
    frame(INPUT_SHOT);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 0);
    EXPECT_TRUE(bgmCommands.empty());
    EXPECT_TRUE(soundLog.empty());
    frame(INPUT_BOMB);
    reach(TITLE_MAIN_MENU, 2);
}

TEST_F(MusicRoomTest, AMissingFileGoesBackToTheMainMenuAtOnce) {
    // No musiccmt.txt is put in place here, so the first frame of the room has nothing to read and
    // leaves with the cancel sound.
    pick(TITLE_MAIN_MENU, 6);
    reach(TITLE_MUSIC_ROOM, 0);
    frame();
    EXPECT_EQ(title->m_subState, 3);
    EXPECT_EQ(sounds.count(seNumber(SeId::Cancel)), 1u);
    reach(TITLE_MAIN_MENU, 2);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 6);
    EXPECT_EQ(title->m_mainCursor.m_depth, 0);
}

// Leaving puts the title's own music back and every sprite of the room away.
TEST_F(MusicRoomTest, LeavingPlaysTheTitleThemeAgain) {
    withTracks(4);
    hear(2);
    enterRoom();
    frame(INPUT_DOWN);
    frame(INPUT_DOWN);
    frame(INPUT_SHOT);
    EXPECT_TRUE(played("qx_2"));
    // Cleared so that the title theme found below can only come from leaving the room.
    bgmCommands.clear();
    frame(INPUT_BOMB);
    // Waits for the menu's first sub state only, so the room must have cleaned up by the time the
    // menu begins.
    reach(TITLE_MAIN_MENU, 0);
    EXPECT_TRUE(played("qx09_01"));
    EXPECT_FALSE(title->m_musicText);
    for (int32_t slot = 307; slot < 335; ++slot) {
        EXPECT_EQ(title->m_vms[slot], 0u) << slot;
    }
    EXPECT_EQ(title->m_vms[99], 0u);
}

} // namespace

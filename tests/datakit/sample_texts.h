// Every text of the sample data the game draws into a strip with the system's fonts, gathered
// from the data's sources as the game would find it: names, lines and rows, with the strip each
// is drawn into.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_fixture.h"
#include "core/draw/gdi_text.h"
#include "datakit/cp932_text.h"
#include "datakit/host_file.h"
#include "datakit/trophy_writer.h"
#include "front/ending.h"
#include "front/title.h"
#include "front/title_slots.h"
#include "game/scorefile.h"
#include "game/spell/spell_card.h"
#include "game/trophy/trophy.h"
#include "platform/text/text.h"

namespace sample_texts {

inline std::string sourceDir() {
    const char* root = std::getenv("QX_SOURCE_DIR");
    return root != nullptr ? root : "";
}

inline std::string readSource(const std::string& relative) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(datakit::readHostFile(sourceDir() + "/" + relative, bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

enum class Place { Left, Centred, Right };

// Texts the game draws into the strip a script shows, as the game calls the drawing.
struct StripTexts {
    std::string what;
    AnmFileInf* file;
    int32_t script;
    int32_t font;
    Place place;
    std::vector<std::string> texts; // CP932
    int32_t x = 0;
};

inline std::string cp932(const std::string& utf8) {
    return text::utf8ToCp932(utf8);
}

// The spell card names of the stages' scripts, sorted.
inline std::vector<std::string> spellCardNames() {
    std::vector<std::string> names;
    static const std::regex kName(R"re(\bspell\w*\s.*~"([^"]*)")re");
    for (const auto& e : std::filesystem::directory_iterator(sourceDir() + "/data/ecl")) {
        std::istringstream in(readSource("data/ecl/" + e.path().filename().string()));
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, kName)) {
                names.push_back(cp932(m[1].str()));
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The "line" texts of the scripts in a folder of the sample data (the endings and staff rolls,
// the dialogue), unquoted.
inline std::vector<std::string> scriptLines(const std::string& folder) {
    std::vector<std::string> lines;
    static const std::regex kLine(R"re(^\s*\d+\s+line\s+"((?:[^"\\]|\\.)*)")re");
    static const std::regex kEscape(R"re(\\(.))re");
    for (const auto& e : std::filesystem::directory_iterator(sourceDir() + "/data/" + folder)) {
        std::istringstream in(readSource("data/" + folder + "/" + e.path().filename().string()));
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, kLine)) {
                lines.push_back(cp932(std::regex_replace(m[1].str(), kEscape, "$1")));
            }
        }
    }
    return lines;
}

// The table of every strip and its texts, from the sample's title, text and achievement files
// (loaded by the caller). Sets up the achievements and a score file the rows are read from.
inline void stripTexts(AnmFileInf* title, AnmFileInf* textAnm, AnmFileInf* trophyAnm,
                       std::vector<StripTexts>* table) {
    // The achievements as the list and the notice show them.
    std::vector<uint8_t> trophyText;
    std::string error;
    ASSERT_TRUE(datakit::assembleTrophyText(readSource("data/trophy/trophy.txt"), &trophyText,
                                            &error, "trophy.txt"))
        << error;
    parseTrophyText(trophyText);
    std::vector<std::string> trophyNames = {cp932("？？？？？？？？？？？？")};
    std::vector<std::string> notices;
    std::vector<std::string> trophyLines[3];
    for (int32_t n = 0; n < 40; ++n) {
        if (const char* name = getTrophyName(n)) {
            trophyNames.emplace_back(name);
            notices.push_back(cp932("『") + name + cp932("』"));
        }
        for (int32_t group = 0; group < 2; ++group) {
            for (int32_t line = 0; line < 3; ++line) {
                if (const char* t = getTrophyLine(n, group, line)) {
                    trophyLines[line].emplace_back(t);
                }
            }
        }
    }
    ASSERT_EQ(trophyNames.size(), 41u);

    // The spell card history's and spell practice's rows of every card, met with the widest
    // counts and never met.
    const std::vector<std::string> cardNames = spellCardNames();
    ASSERT_FALSE(cardNames.empty());
    g_scoreFile = std::make_unique<ScoreFileInf>();
    g_scoreFile->buildDefaults();
    std::vector<std::string> historyRows;
    std::vector<std::string> practiceRows = {" Nothing ... "};
    // A card never met shows the same marks whatever its number: a few of them stand for all.
    for (bool met : {true, false}) {
        for (int32_t id = 0; id < kSpellCardIds; id += met ? 1 : 33) {
            SpellCardRecord* totals = g_scoreFile->spellCardRecord(9, id);
            SpellCardRecord* own = g_scoreFile->spellCardRecord(0, id);
            ASSERT_TRUE(totals != nullptr && own != nullptr);
            const std::string& name = cardNames[size_t(id) % cardNames.size()];
            std::memset(totals->m_name, 0, sizeof totals->m_name);
            std::memcpy(totals->m_name, name.data(),
                        std::min(name.size(), sizeof totals->m_name - 1));
            totals->m_gameAttempts = met ? 9999 : 0;
            own->m_gameAttempts = 9999;
            own->m_gameCaptures = 9999;
            uint32_t colour = 0;
            historyRows.push_back(spellHistoryRowText(id, 0, &colour));
            practiceRows.push_back(spellRowText(id, met));
        }
    }
    // Beyond the ids the cards fill, every name once more on a row of its own.
    for (size_t i = kSpellCardIds; i < cardNames.size(); ++i) {
        SpellCardRecord* totals = g_scoreFile->spellCardRecord(9, 0);
        std::memset(totals->m_name, 0, sizeof totals->m_name);
        std::memcpy(totals->m_name, cardNames[i].data(),
                    std::min(cardNames[i].size(), sizeof totals->m_name - 1));
        totals->m_gameAttempts = 9999;
        uint32_t colour = 0;
        historyRows.push_back(spellHistoryRowText(0, 0, &colour));
    }

    // The music room's rows and comment lines.
    std::vector<uint8_t> music;
    ASSERT_TRUE(datakit::convertCp932Text(readSource("data/text/musiccmt.txt"), &music, &error))
        << error;
    auto room = std::make_unique<TitleInf>();
    parseMusicComments(room.get(), music);
    ASSERT_GT(room->m_musicTrackCount, 0);

    *table = {
        {"achievement name", title, 197, 4, Place::Centred, trophyNames},
        {"achievement line 1", title, 198, 4, Place::Centred, trophyLines[0]},
        {"achievement line 2", title, 199, 4, Place::Centred, trophyLines[1]},
        {"achievement line 3", title, 200, 4, Place::Centred, trophyLines[2]},
        {"achievement notice", trophyAnm, 4, 9, Place::Centred, notices},
        {"achievement notice", trophyAnm, 5, 9, Place::Centred, {cp932("の実績を手に入れた")}},
        {"spell card name", textAnm, 2, 0, Place::Right, cardNames},
    };
    // A list's strips, alike, share its rows out.
    const auto shareOut = [&](const char* what, int32_t firstScript, int32_t strips, Place place,
                              const std::vector<std::string>& rows) {
        for (int32_t k = 0; k < strips; ++k) {
            StripTexts share{what, textAnm, firstScript + k, 0, place, {}};
            for (size_t i = size_t(k); i < rows.size(); i += size_t(strips)) {
                share.texts.push_back(rows[i]);
            }
            table->push_back(share);
        }
    };
    shareOut("spell card history row", kTitleFirstHistoryRowScript, 10, Place::Centred,
             historyRows);
    shareOut("spell practice row", kTitleSpellRowTextScript, 5, Place::Left, practiceRows);
    const std::vector<std::string> ending = scriptLines("ending");
    ASSERT_FALSE(ending.empty());
    shareOut("ending line", kEndingTextScript, kEndingTextVms, Place::Left, ending);
    // The dialogue's lines (the sample asks for no emphasis), and the annotations ("|a,b,text")
    // from their own x in the ruby font.
    StripTexts dialogue{"dialogue line", textAnm, 0, 4, Place::Left, {}};
    for (const std::string& line : scriptLines("msg")) {
        if (line.starts_with("|")) {
            char* end = nullptr;
            const long from = std::strtol(line.c_str() + 1, &end, 10);
            const size_t text = line.find(',', line.find(',') + 1);
            table->push_back({"dialogue annotation",
                              textAnm,
                              1,
                              2,
                              Place::Left,
                              {line.substr(text == std::string::npos ? line.size() : text + 1)},
                              int32_t(from)});
        } else {
            dialogue.texts.push_back(line);
        }
    }
    ASSERT_FALSE(dialogue.texts.empty());
    table->push_back(dialogue);
    for (int32_t track = 0; track < std::min(room->m_musicTrackCount, kMusicRowSprites); ++track) {
        char unheard[64];
        std::snprintf(unheard, sizeof unheard, "No.%2d  %s", track + 1,
                      cp932("？？？？？？？？？？？").c_str());
        table->push_back({"music room row",
                          title,
                          kTitleMusicRow + track,
                          0,
                          Place::Left,
                          {room->m_musicTitles[track], unheard}});
    }
    for (int32_t line = 0; line < 8; ++line) {
        StripTexts comments{"music comment line", textAnm, kTitleMusicLineScript + line, 0,
                            Place::Left,          {}};
        for (int32_t track = 0; track < room->m_musicTrackCount; ++track) {
            comments.texts.emplace_back(room->m_musicComments[track][line]);
        }
        table->push_back(comments);
    }
}

// The sample's texts and their strips, with the system's fonts; what the tests leave set up is
// put back.
class SampleTextTest : public AnmTest {
protected:
    void TearDown() override {
        resetGdiTextForTest();
        resetTrophiesForTest();
        g_scoreFile.reset();
        AnmTest::TearDown();
    }

    AnmFileInf* loadSample(int32_t slot, const std::string& name) {
        return load(slot, readSource("data/anm/" + name + ".txt"), name + ".anm");
    }

    // False (skip) when the fonts cannot be had.
    bool loadStripTexts(std::vector<StripTexts>* table) {
        EXPECT_FALSE(sourceDir().empty()) << "QX_SOURCE_DIR is not set (ctest sets it)";
        if (sourceDir().empty() || !selectFonts()) {
            return false;
        }
        AnmFileInf* title = loadSample(ANM_SLOT_TITLE, "title");
        AnmFileInf* textAnm = loadSample(ANM_SLOT_TEXT, "text");
        AnmFileInf* trophyAnm = loadSample(ANM_SLOT_TROPHY, "trophy");
        EXPECT_TRUE(title != nullptr && textAnm != nullptr && trophyAnm != nullptr);
        if (title == nullptr || textAnm == nullptr || trophyAnm == nullptr) {
            return false;
        }
        stripTexts(title, textAnm, trophyAnm, table);
        return !testing::Test::HasFatalFailure();
    }
};

} // namespace sample_texts

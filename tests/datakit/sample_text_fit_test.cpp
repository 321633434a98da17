// Every text of the sample data, drawn again on a canvas with room to spare, must keep all its
// ink inside the strip it is drawn into: the texts the animation sources draw into their
// textures by the picture code, and the names, lines and rows the game draws into blank strips
// with the system's fonts, descenders and shadows included. A text wider or taller than its
// strip shows cut in the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "anm/anm_capture.h"
#include "anm/anm_draw_text.h"
#include "anm/anm_fixture.h"
#include "core/draw/gdi_text.h"
#include "datakit/anm_asm.h"
#include "datakit/cp932_text.h"
#include "datakit/host_file.h"
#include "datakit/text_source.h"
#include "datakit/trophy_writer.h"
#include "front/ending.h"
#include "front/title.h"
#include "front/title_slots.h"
#include "game/scorefile.h"
#include "game/spell/spell_card.h"
#include "game/trophy/trophy.h"
#include "platform/image/image.h"
#include "platform/text/text.h"

namespace {

struct Box {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0; // exclusive
    int64_t bottom = 0;

    [[nodiscard]] bool holds(int64_t x, int64_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    [[nodiscard]] int64_t area() const { return (right - left) * (bottom - top); }
};

// The box grown to hold the pixel at (x, y).
void widen(std::optional<Box>* box, int64_t x, int64_t y) {
    if (!*box) {
        *box = Box{x, y, x + 1, y + 1};
    }
    (*box)->left = std::min((*box)->left, x);
    (*box)->top = std::min((*box)->top, y);
    (*box)->right = std::max((*box)->right, x + 1);
    (*box)->bottom = std::max((*box)->bottom, y + 1);
}

struct TextLine {
    int number = 0;
    std::string raw;
    int64_t x = 0;
    int64_t y = 0;
    int64_t scale = 0;
    size_t length = 0;
    bool narrow = false;

    // A glyph's advance, as the picture code steps it.
    [[nodiscard]] int64_t advance() const {
        return 4 * scale + 2 * (narrow ? std::max<int64_t>(1, scale / 2) : scale);
    }
};

struct Picture {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<TextLine> texts;
    std::vector<Box> sprites;
};

std::optional<int64_t> integer(const std::string& s) {
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    return end != s.c_str() && *end == '\0' ? std::optional<int64_t>(v) : std::nullopt;
}

std::optional<int64_t> number(const std::string& s) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == '\0' ? std::optional<int64_t>(static_cast<int64_t>(v))
                                            : std::nullopt;
}

// The drawn textures of one source, with their text lines and the images cut from them.
std::vector<Picture> pictures(const std::string& name, const std::string& text) {
    std::vector<std::string> raw;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        raw.push_back(l);
    }
    std::vector<Picture> out;
    bool inEntry = false;
    datakit::TextSource src(name, text);
    for (datakit::SourceLine w; src.next(&w);) {
        const std::string& k = w[0];
        if (k == "entry") {
            out.emplace_back();
            inEntry = true;
        } else if (!inEntry) {
            continue;
        } else if (k == "texture" && w.size() == 4) {
            out.back().width = integer(w[1]).value_or(0);
            out.back().height = integer(w[2]).value_or(0);
        } else if ((k == "text" || k == "narrow") && w.size() >= 6) {
            TextLine t;
            t.number = w.number;
            t.raw = raw.at(static_cast<size_t>(w.number - 1));
            t.x = integer(w[1]).value_or(0);
            t.y = integer(w[2]).value_or(0);
            t.scale = integer(w[3]).value_or(0);
            t.narrow = k == "narrow";
            for (size_t i = 5; i < w.size(); ++i) {
                t.length += w[i].size() + (i + 1 < w.size() ? 1 : 0);
            }
            out.back().texts.push_back(t);
        } else if (k == "sprite" && w.size() == 5) {
            const int64_t x = number(w[1]).value_or(0);
            const int64_t y = number(w[2]).value_or(0);
            out.back().sprites.push_back(
                {x, y, x + number(w[3]).value_or(0), y + number(w[4]).value_or(0)});
        } else if (k == "sprites" && w.size() == 7) {
            const int64_t x = number(w[1]).value_or(0);
            const int64_t y = number(w[2]).value_or(0);
            const int64_t cw = number(w[3]).value_or(0);
            const int64_t ch = number(w[4]).value_or(0);
            const int64_t columns = std::max<int64_t>(1, integer(w[5]).value_or(1));
            for (int64_t i = 0; i < integer(w[6]).value_or(0); ++i) {
                const int64_t cx = x + (i % columns) * cw;
                const int64_t cy = y + (i / columns) * ch;
                out.back().sprites.push_back({cx, cy, cx + cw, cy + ch});
            }
        }
    }
    EXPECT_FALSE(src.failed()) << src.error();
    std::erase_if(out, [](const Picture& p) { return p.texts.empty(); });
    return out;
}

// The ink of one text line drawn alone, moved to a small canvas it cannot leave, in the
// texture's pixels.
std::optional<Box> inkOf(const TextLine& t, std::string* error) {
    static const std::regex kPlace(R"(^(\s*\S+\s+)(-?\d+)(\s+)(-?\d+)(.*)$)");
    std::smatch m;
    if (!std::regex_match(t.raw, m, kPlace)) {
        *error = "no place in the line";
        return std::nullopt;
    }
    const int64_t margin = t.scale;
    const std::string line =
        m[1].str() + std::to_string(margin) + m[3].str() + std::to_string(margin) + m[5].str();
    const int64_t width = margin + int64_t(t.length + 1) * t.advance();
    const int64_t height = margin + 8 * t.scale;
    const std::string source = "texture " + std::to_string(width) + " " + std::to_string(height) +
                               " 5\nfill 00000000\n" + line + "\n";
    std::vector<uint8_t> png;
    if (!datakit::drawPicture(source, &png, error)) {
        return std::nullopt;
    }
    const std::optional<img::Image> im = img::decodeImage(png);
    if (!im) {
        *error = "undecodable picture";
        return std::nullopt;
    }
    std::optional<Box> ink;
    for (int64_t y = 0; y < im->height; ++y) {
        for (int64_t x = 0; x < im->width; ++x) {
            if (im->rgba[size_t(y * im->width + x) * 4 + 3] == 0) {
                continue;
            }
            widen(&ink, x - margin + t.x, y - margin + t.y);
        }
    }
    return ink;
}

std::string sourceDir() {
    const char* root = std::getenv("QX_SOURCE_DIR");
    return root != nullptr ? root : "";
}

std::string readSource(const std::string& relative) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(datakit::readHostFile(sourceDir() + "/" + relative, bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

class SampleTextFit : public AnmTest {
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
};

TEST_F(SampleTextFit, EveryDrawnTextKeepsItsInkInsideItsTextureAndItsImage) {
    const char* root = std::getenv("QX_SOURCE_DIR");
    ASSERT_NE(root, nullptr) << "QX_SOURCE_DIR is not set (ctest sets it)";
    std::vector<std::filesystem::path> sources;
    for (const auto& e : std::filesystem::directory_iterator(std::string(root) + "/data/anm")) {
        if (e.path().extension() == ".txt") {
            sources.push_back(e.path());
        }
    }
    std::sort(sources.begin(), sources.end());
    ASSERT_FALSE(sources.empty());
    size_t measured = 0;
    for (const auto& path : sources) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(datakit::readHostFile(path.string(), bytes, &error)) << error;
        const std::string name = path.filename().string();
        for (const Picture& p : pictures(name, std::string(bytes.begin(), bytes.end()))) {
            for (const TextLine& t : p.texts) {
                const std::optional<Box> ink = inkOf(t, &error);
                ASSERT_TRUE(ink || error.empty()) << name << ":" << t.number << ": " << error;
                if (!ink) {
                    continue;
                }
                ++measured;
                // The image the text is drawn into: the smallest holding its first ink.
                Box strip{0, 0, p.width, p.height};
                for (const Box& s : p.sprites) {
                    if (s.holds(ink->left, ink->top) && s.area() < strip.area()) {
                        strip = s;
                    }
                }
                // A glyph sheet draws a character an image: a text runs along as many of them
                // as it has characters, so that each glyph keeps to its own cell.
                if (strip.right - strip.left == t.advance()) {
                    for (size_t cells = 1; cells < t.length; ++cells) {
                        const auto next =
                            std::find_if(p.sprites.begin(), p.sprites.end(), [&](const Box& s) {
                                return s.left == strip.right && s.top == strip.top &&
                                       s.bottom == strip.bottom && s.right - s.left == t.advance();
                            });
                        if (next == p.sprites.end()) {
                            break;
                        }
                        strip.right = next->right;
                    }
                }
                strip.left = std::max<int64_t>(strip.left, 0);
                strip.top = std::max<int64_t>(strip.top, 0);
                strip.right = std::min(strip.right, p.width);
                strip.bottom = std::min(strip.bottom, p.height);
                const int64_t over =
                    std::max({strip.left - ink->left, ink->right - strip.right,
                              strip.top - ink->top, ink->bottom - strip.bottom, int64_t{0}});
                EXPECT_EQ(over, 0)
                    << name << ":" << t.number << ": the ink (" << ink->left << "," << ink->top
                    << ")-(" << ink->right << "," << ink->bottom << ") leaves its image ("
                    << strip.left << "," << strip.top << ")-(" << strip.right << "," << strip.bottom
                    << ") by " << over << " pixels:" << t.raw;
            }
        }
    }
    EXPECT_GT(measured, 100u);
}

// Where the system fonts put their ink, in the text bitmap's pixels: every pixel a call writes,
// on a canvas reaching past the bitmap on every side, so that ink the copy would lose is seen.
class InkCanvas {
public:
    static constexpr int32_t kMargin = 64;
    static constexpr int32_t kWidth = int32_t(kTextBitmapWidth) + 2 * kMargin;
    static constexpr int32_t kHeight = int32_t(kTextBitmapRows) + 2 * kMargin;

    InkCanvas() : m_bits(size_t(kWidth) * kHeight * 4) {}

    // Every pixel opaque: the fonts clear the alpha of the pixels they write.
    void clear() {
        for (size_t i = 3; i < m_bits.size(); i += 4) {
            m_bits[i] = 0xff;
        }
    }
    void draw(int32_t fontIndex, int32_t x, int32_t y, uint32_t colour, std::string_view str) {
        const text::Font* font =
            g_gdiText.m_fonts[fontIndex >= 0 && fontIndex <= 8 ? fontIndex : 9].get();
        ASSERT_NE(font, nullptr) << fontIndex;
        text::Surface s;
        s.bits = m_bits;
        s.width = kWidth;
        s.height = kHeight;
        s.pitch = kWidth * 4;
        text::drawText(*font, s, x + kMargin, y + kMargin, colour, str);
    }
    [[nodiscard]] std::optional<Box> ink() const {
        std::optional<Box> box;
        for (int64_t y = 0; y < kHeight; ++y) {
            for (int64_t x = 0; x < kWidth; ++x) {
                if (m_bits[size_t(y * kWidth + x) * 4 + 3] != 0) {
                    continue;
                }
                widen(&box, x - kMargin, y - kMargin);
            }
        }
        return box;
    }

private:
    std::vector<uint8_t> m_bits;
};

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

std::string cp932(const std::string& utf8) {
    return text::utf8ToCp932(utf8);
}

// The spell card names of the stages' scripts, sorted.
std::vector<std::string> spellCardNames() {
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
std::vector<std::string> scriptLines(const std::string& folder) {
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

TEST_F(SampleTextFit, EveryTextDrawnIntoAStripKeepsItsInkInsideTheStrip) {
    ASSERT_FALSE(sourceDir().empty()) << "QX_SOURCE_DIR is not set (ctest sets it)";
    if (!selectFonts()) {
        GTEST_SKIP() << "fonts missing";
    }
    AnmFileInf* title = loadSample(ANM_SLOT_TITLE, "title");
    AnmFileInf* textAnm = loadSample(ANM_SLOT_TEXT, "text");
    AnmFileInf* trophyAnm = loadSample(ANM_SLOT_TROPHY, "trophy");
    ASSERT_TRUE(title != nullptr && textAnm != nullptr && trophyAnm != nullptr);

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

    std::vector<StripTexts> table = {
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
            table.push_back(share);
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
            table.push_back({"dialogue annotation",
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
    table.push_back(dialogue);
    for (int32_t track = 0; track < std::min(room->m_musicTrackCount, kMusicRowSprites); ++track) {
        char unheard[64];
        std::snprintf(unheard, sizeof unheard, "No.%2d  %s", track + 1,
                      cp932("？？？？？？？？？？？").c_str());
        table.push_back({"music room row",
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
        table.push_back(comments);
    }

    InkCanvas canvas;
    setTextOutHookForTest([&](int32_t font, const text::Surface&, int32_t x, int32_t y,
                              uint32_t colour,
                              std::string_view str) { canvas.draw(font, x, y, colour, str); });
    size_t measured = 0;
    for (const StripTexts& row : table) {
        AnmVmInf* vm = spawn(row.file, row.script);
        ASSERT_NE(vm, nullptr) << row.what << " " << row.script;
        gfx::Rect image;
        AnmTextureInf* texture = nullptr;
        ASSERT_TRUE(vmImageArea(vm, &image, &texture)) << row.what << " " << row.script;
        // What the copy takes from the bitmap: the image's rows from the font's first, within
        // the texture.
        const int64_t top = g_gdiText.m_hasMeiryo && row.font != 2 && row.font != 6 ? 6 : 0;
        const Box strip{0, top,
                        std::min<int64_t>({image.width, kTextBitmapWidth,
                                           int64_t(texture->m_texels.width) - image.x}),
                        top + std::min<int64_t>({image.height, kTextBitmapRows - top,
                                                 int64_t(texture->m_texels.height) - image.y})};
        std::vector<std::string> texts = row.texts;
        std::sort(texts.begin(), texts.end());
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        for (const std::string& t : texts) {
            canvas.clear();
            if (row.place == Place::Left) {
                (void)drawTextToVm(vm, 0xffffff, 0, row.font, row.x, 0, "%s", t.c_str());
            } else if (row.place == Place::Centred) {
                (void)drawTextToVmCentred(vm, 0xffffff, 0, row.font, 0, "%s", t.c_str());
            } else {
                (void)drawTextToVmRight(vm, 0xffffff, 0, row.font, 0, "%s", t.c_str());
            }
            const std::optional<Box> ink = canvas.ink();
            if (!ink) {
                continue;
            }
            ++measured;
            const int64_t over =
                std::max({strip.left - ink->left, ink->right - strip.right, strip.top - ink->top,
                          ink->bottom - strip.bottom, int64_t{0}});
            EXPECT_EQ(over, 0) << row.what << " (script " << row.script << ", font " << row.font
                               << "): the ink (" << ink->left << "," << ink->top << ")-("
                               << ink->right << "," << ink->bottom << ") leaves the strip ("
                               << strip.left << "," << strip.top << ")-(" << strip.right << ","
                               << strip.bottom << ") by " << over
                               << " pixels: " << text::cp932ToUtf8(t);
        }
    }
    EXPECT_GT(measured, 300u);
}

} // namespace

// Text in a program without a window: fonts of the asked cell height whose text draws nothing,
// each CP932 byte half a cell wide. Nothing of gameplay reads text pixels or widths.
#include <string>

#include "platform/text/text.h"

namespace text {

namespace {

constexpr int32_t kMaxCellHeight = 512;

class BlankFont : public Font {
public:
    explicit BlankFont(int32_t cellHeight) : Font(cellHeight, cellHeight, std::string()) {}
};

int32_t halfCells(const Font& font, size_t bytes) {
    return static_cast<int32_t>(bytes) * (font.cellHeight() / 2);
}

} // namespace

std::unique_ptr<Font> createFont(const FontDesc& desc) {
    if (desc.height < 1 || desc.height > kMaxCellHeight) {
        return nullptr;
    }
    return std::make_unique<BlankFont>(desc.height);
}

bool isFontInstalled(std::string_view) {
    return false;
}

void drawText(const Font&, const Surface&, int32_t, int32_t, uint32_t, std::string_view) {}

TextBox textInkBox(const Font&, int32_t, int32_t, std::string_view) {
    return {};
}

int32_t textWidth(const Font& font, std::string_view cp932) {
    return halfCells(font, cp932.size());
}

void drawTextUtf8(const Font&, const Surface&, int32_t, int32_t, uint32_t, std::string_view) {}

int32_t textWidthUtf8(const Font& font, std::string_view utf8) {
    return halfCells(font, utf8ToCp932(utf8).size());
}

// Nothing is rendered, so every glyph counts as kept.
bool warmGlyph(const Font&, char32_t) {
    return true;
}

uint64_t glyphsRenderedByDrawing(const Font&) {
    return 0;
}

} // namespace text

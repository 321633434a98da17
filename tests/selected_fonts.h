// The system's fonts for a test that draws or warms text, as the game selects them; released,
// with every glyph they kept, as the test ends.
#pragma once

#include "core/draw/gdi_text.h"

class SelectedFonts {
public:
    SelectedFonts() : m_ok(selectFonts()) {}
    ~SelectedFonts() { resetGdiTextForTest(); }
    SelectedFonts(const SelectedFonts&) = delete;
    SelectedFonts& operator=(const SelectedFonts&) = delete;

    // False when a font or the bitmap could not be made (the test skips).
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    bool m_ok;
};

// How many rows and columns of a font fit the view: the display measures them with the
// toolkit's font metrics, so tests that need fixed sizes install an answer of their own.
// Window thread.
#pragma once

#include <string>

class CDisplay;
class QSize;

class FontFit {
  public:
    virtual ~FontFit() = default;
    // The rows and the columns the profile's screen font fits on the screen.
    virtual int Rows(CDisplay& display);
    virtual int Columns(CDisplay& display);
    // The rows and the columns a candidate font (its text form) fits in an area.
    virtual int Fit_Font(const std::u16string& font_text, const QSize& area);
    virtual int Get_Fit_Cols(const std::u16string& font_text, const QSize& area);
};

// The installed one (the display's own unless a test installed another; the caller keeps
// ownership; nullptr puts the display's own back).
FontFit& Font_Fit();
void Set_Font_Fit(FontFit* fit);

// The window side's edge of CAutoFont: the font record becomes a QFont, faces that are not
// installed fall back to DejaVu Sans Mono, and the screen's pixels per inch are read from
// the primary screen.
#pragma once

#include <QFont>
#include <QString>

#include "display/cautofont.h"

constexpr const char* FONT_FALLBACK_FACE = "DejaVu Sans Mono";

// True when the font database knows the family.
bool Font_Is_Installed(const QString& face);
// The family drawn for a face: the face itself when installed, else the fallback.
QString Font_Family_For(const std::u16string& face);
// The QFont of a record: pixel height (a positive height is the cell height), width as a
// stretch of the natural width, weight, italic, underline, strike-out, fixed pitch and the
// antialiasing that the quality asks for. Escapement and orientation are not drawn. Sizes
// out of range are drawn as Font_Usable_Logfont says.
QFont Font_From_Logfont(const LogFont& font);
QFont Font_Of(const CAutoFont& font);
// A record of an existing QFont (height as negative pixels).
LogFont Logfont_From_Font(const QFont& font);

// Reads the primary screen's vertical pixels per inch into Font_Set_Screen_Dpi.
void Font_Read_Screen_Dpi();

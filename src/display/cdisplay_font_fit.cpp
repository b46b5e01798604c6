/*
 * Passes the questions about the profile's font to CDisplay, and answers those about a candidate
 * font here from its Qt metrics. Font_Fit returns the installed object, or g_own when the pointer
 * is null.
 */
#include "display/cdisplay_font_fit.h"

#include <QFont>
#include <QFontMetrics>
#include <QSize>
#include <algorithm>

#include "display/cautofont.h"
#include "display/cautofont_qt.h"
#include "display/cdisplay.h"

namespace {

FontFit g_own;

QFont Metrics_Font(const std::u16string& font_text) {
    CAutoFont font;
    font.Set_Font_String(font_text);
    return Font_Of(font);
}
FontFit* g_installed = nullptr;

}  // namespace

int FontFit::Rows(CDisplay& display) {
    return display.Fit_Rows_To_Font();
}

int FontFit::Columns(CDisplay& display) {
    return display.Fit_Columns_To_Font();
}

int FontFit::Fit_Font(const std::u16string& font_text, const QSize& area) {
    const QFontMetrics metrics(Metrics_Font(font_text));
    // Only whole rows count: 100 pixels at 18 per line give 5. The inner max prevents division by
    // zero, the outer one keeps the answer at 1 or more.
    return std::max(1, area.height() / std::max(1, metrics.lineSpacing()));
}

int FontFit::Get_Fit_Cols(const std::u16string& font_text, const QSize& area) {
    const QFontMetrics metrics(Metrics_Font(font_text));
    return std::max(1, area.width() / std::max(1, metrics.horizontalAdvance(QLatin1Char('M'))));
}

FontFit& Font_Fit() {
    return g_installed != nullptr ? *g_installed : g_own;
}

void Set_Font_Fit(FontFit* fit) {
    g_installed = fit;
}

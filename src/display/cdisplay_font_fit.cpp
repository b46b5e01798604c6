#include "display/cdisplay_font_fit.h"

#include <QFontMetrics>
#include <QSize>
#include <algorithm>

#include "display/cautofont.h"
#include "display/cautofont_qt.h"
#include "display/cdisplay.h"

namespace {

FontFit g_own;
FontFit* g_installed = nullptr;

}  // namespace

int FontFit::Rows(CDisplay& display) {
    return display.Fit_Rows_To_Font();
}

int FontFit::Columns(CDisplay& display) {
    return display.Fit_Columns_To_Font();
}

std::pair<int, int> FontFit::For_Font_Text(const std::u16string& font_text, const QSize& area) {
    CAutoFont font;
    font.Set_Font_String(font_text);
    const QFontMetrics metrics(Font_Of(font));
    const int line = std::max(1, metrics.lineSpacing());
    const int cell = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    return {std::max(1, area.height() / line), std::max(1, area.width() / cell)};
}

FontFit& Font_Fit() {
    return g_installed != nullptr ? *g_installed : g_own;
}

void Set_Font_Fit(FontFit* fit) {
    g_installed = fit;
}

// The paint benchmark's display: a CDisplay alone (no view, no engine), sized to the form and
// connected, into whose backing image the form's runs are written and painted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/cautofont.h"
#include "display/cdisplay.h"
#include "warehouse_form.h"

namespace bench {

// font: the screen font as the profile writes it ("screen_font"); empty for the default.
inline std::unique_ptr<CDisplay> Make_Form_Display(const Form& s,
                                                   const std::u16string& font = u"") {
    constexpr COLORREF White = 0xFFFFFF;
    constexpr COLORREF Black = 0x000000;
    auto display = std::make_unique<CDisplay>();
    if (!font.empty()) {
        CAutoFont screen_font;
        screen_font.Set_Font_String(font);
        display->Set_Screen_Font(screen_font);
    }
    display->Set_Screen_Size(s.rows, s.cols);
    display->Set_Default_Colors(White, Black);
    display->Set_Client_Size(s.cols * display->Cell_Width(), s.rows * display->Cell_Height());
    display->Set_Layout_Done(true);
    display->Pages().Set_Connected(true);
    display->Image();
    return display;
}

// extra_mark: style bits every run takes besides its own (the bold a configured weight gives).
inline void Write_Form_Runs(CDisplay& display, const std::vector<FormRun>& runs,
                            uint8_t extra_mark = 0) {
    for (const FormRun& run : runs) {
        const std::u16string units(run.text.begin(), run.text.end());
        display.Write_Text(static_cast<uint32_t>(run.row), static_cast<uint32_t>(run.column),
                           static_cast<int>(units.size()), units.data(), run.attribute, 1,
                           static_cast<uint8_t>(run.mark | extra_mark));
    }
}

}  // namespace bench

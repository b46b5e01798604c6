// Screens written into a display shown by a view: what the view paints of the changed cells
// (straight from the pages, clipped to what changed) and what the display's own image brings
// up to date must show, frame after frame, what a whole repaint of the same pages shows.
//
// Framing: byte 0 rows - 1 (mod 12), byte 1 columns - 1 (mod 40), byte 2 options (bits 0-1
// the double-width detection, 3 taken as 0; bit 2 fitted offsets from bytes 3 and 4; bit 3 a
// screen font of its own: byte 5 its face, byte 6 bit 0 its size, bits 1-2 its cell width,
// bits 3 and 4 bold and italic, bits 5 and 6 underline and strike-out), then operations until
// the input ends, each a byte (its value mod 8) and its operands:
//  0 write: row, column, length (mod 24), attribute (2 bytes), text type (mod 7), mark, then
//    one byte a character (below 0x60 printable ASCII, above it a table of other characters);
//  1 frame: the view paints and both pictures are compared with a whole repaint;
//  2 scroll: top, left, bottom, right, count, attribute;
//  3 clear: the page (mod 2), or from a row and column;
//  4 box: left, top, right, bottom and a title of up to 7 characters;
//  5 erase a box: left, top, right, bottom;
//  6 the display's image is brought up to date;
//  7 with bit 1 of its byte a blink step of the view's display, else the active page (mod 2).
// Every input ends with a frame. Left out of the comparison (the operations still run): any
// frame after a box was drawn or erased, as what is drawn into the image lies over the cells
// written before and under those written after; and any frame after a character that does not
// advance one cell was written into a single cell (see Odd_Advance_In_Row); and any frame while
// the blink hides its cells, as a whole repaint shows them.
#include <QApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QV_LEAK_CHECKED 1
#endif
#ifdef QV_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "display/cautofont.h"
#include "display/cdisplay.h"
#include "display/display_msg.h"
#include "fuzz/fuzz_support.h"
#include "support/kept_paint_view.h"

namespace {

constexpr COLORREF White = 0xFFFFFF;
constexpr COLORREF Black = 0x000000;
constexpr int Frame_Passes = 50;

// Characters beyond printable ASCII: Latin-1 and accented capitals that reach above the cell,
// the degree sign, box drawing, wide and full-width characters, a zero-width space, a lone
// surrogate and the replacement character, controls and NUL.
constexpr char16_t Others[] = {0x0000, 0x0001, 0x001F, 0x007F, 0x00A0, 0x00C9, 0x00C5,
                               0x00E7, 0x00FF, 0x00B0, 0x2500, 0x2588, 0x4E2D, 0x6587,
                               0xFF21, 0x200B, 0xD800, 0xFFFD, 0x0192, 0x00DF};

const char16_t* const Faces[] = {u"Andale Mono", u"DejaVu Sans Mono", u"DejaVu Sans",
                                 u"DejaVu Serif"};

QApplication* App() {
    static int argc = 1;
    static char arg0[] = "fuzz_display_paint";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return app;
}

void Set_Up(CDisplay& d, int rows, int cols, int detect, int x_offset, int y_offset,
            const std::u16string& font) {
    if (!font.empty()) {
        CAutoFont screen_font;
        screen_font.Set_Font_String(font);
        d.Set_Screen_Font(screen_font);
    }
    d.Set_Screen_Size(rows, cols);
    d.Set_Default_Colors(White, Black);
    d.Set_Double_Wide_Detect(detect);
    if (x_offset != 0 || y_offset != 0) d.Set_Fit(true, false, x_offset, y_offset);
    d.Set_Layout_Done(true);
    d.Set_Connected(true);
}

// Lets the view paint what waits; true once nothing more does.
bool Settle(KeptPaintView& view) {
    for (int i = 0; i < Frame_Passes; ++i) {
        const int before = view.paints;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (view.paints == before) return true;
    }
    return false;
}

// The screen font as the profile writes it: face, size (16 or 28 pixels), cell width (the
// font's own, 8, 6 or 5 pixels), weight, italic, underline, strike-out.
std::u16string Font_String(uint8_t face, uint8_t look) {
    static const char* const Widths[] = {"0", "8", "6", "5"};
    const std::string text =
        std::string((look & 1) != 0 ? "28" : "16") + "," + Widths[(look >> 1) & 3] + ",0,0," +
        ((look & 8) != 0 ? "700" : "400") + "," + ((look & 16) != 0 ? "1" : "0") + "," +
        ((look & 32) != 0 ? "1" : "0") + "," + ((look & 64) != 0 ? "1" : "0") + ",1,0,0,5,1,";
    std::u16string out(text.begin(), text.end());
    out += Faces[face % std::size(Faces)];
    out += u",0";
    return out;
}

// Whether a row of the active page holds a character, written as one cell, that does not
// advance one cell (a full-width letter, a zero-width space). A run holding one is drawn cell
// by cell, a part of it without one as one run: their underlines and glyphs may differ.
bool Odd_Advance_In_Row(CDisplay& d, uint32_t row) {
    if (row >= static_cast<uint32_t>(d.Rows())) return false;
    const ScreenPages& pages = d.Pages();
    const int page = pages.Active_Page();
    for (int c = 0; c < d.Cols(); ++c) {
        const ScreenCell cell = pages.Cell(page, static_cast<int>(row), c);
        if (cell.character <= 0x7E || cell.double_byte != 0) continue;
        const int style = ((cell.mark & MARK_ITALIC) != 0 ? 1 : 0) |
                          ((cell.mark & MARK_BOLD) != 0 ? 2 : 0) |
                          ((cell.mark & MARK_UNDERLINE) != 0 ? 4 : 0);
        if (d.Style_Font(style).metrics.horizontalAdvance(QChar(cell.character)) != d.Cell_Width())
            return true;
    }
    return false;
}

void Fail(const char* what, int frame) {
    std::fprintf(stderr, "display_paint: %s differs from a whole repaint at frame %d\n", what,
                 frame);
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    // The font library keeps a little it never frees for each font it first meets (its
    // configuration, fallback patterns): not ours to check. The display's own memory is
    // checked by its tests under the sanitizer.
#ifdef QV_LEAK_CHECKED
    __lsan_disable();
#endif
    App();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    App();
    FuzzReader in(data, size);
    const int rows = 1 + in.U8() % 12;
    const int cols = 1 + in.U8() % 40;
    const uint8_t options = in.U8();
    const int detect = (options & 3) == 3 ? 0 : options & 3;
    const uint8_t x_byte = in.U8();
    const uint8_t y_byte = in.U8();
    const int x_offset = (options & 4) != 0 ? x_byte % 16 : 0;
    const int y_offset = (options & 4) != 0 ? y_byte % 16 : 0;
    const uint8_t face = in.U8();
    const uint8_t look = in.U8();
    const std::u16string font = (options & 8) != 0 ? Font_String(face, look) : std::u16string();
    KeptPaintView view;
    view.setAttribute(Qt::WA_OpaquePaintEvent);
    auto display = std::make_unique<CDisplay>(&view);
    view.display = display.get();
    Set_Up(*display, rows, cols, detect, x_offset, y_offset, font);
    const int width = cols * display->Cell_Width() + 2 * x_offset + 5;
    const int height = rows * display->Cell_Height() + 2 * y_offset + 3;
    view.resize(width, height);
    view.shown = QImage(view.size(), QImage::Format_RGB32);
    view.shown.fill(Qt::magenta);
    display->Set_Client_Size(width, height);
    CDisplay whole;
    Set_Up(whole, rows, cols, detect, x_offset, y_offset, font);
    whole.Set_Client_Size(width, height);
    view.show();
    if (!Settle(view)) return 0;

    int frame = 0;
    bool boxed = false;
    bool odd_advance = false;
    const auto check = [&] {
        ++frame;
        if (!Settle(view) || boxed || odd_advance || display->Pages().Blink_Off_Phase()) return;
        whole.Paint_Screen();
        const QImage expected = whole.Image().copy();
        if (view.shown != expected) Fail("the view", frame);
        if (display->Image() != expected) Fail("the display's image", frame);
    };
    // Each operation goes to both displays.
    const auto both = [&](auto&& op) {
        op(*display);
        op(whole);
    };
    while (!in.Done()) {
        switch (in.U8() % 8) {
            case 0: {
                const uint32_t row = in.U8();
                const uint32_t column = in.U8();
                const int length = in.U8() % 24;
                const uint32_t attribute = in.U16();
                const uint32_t type = in.U8() % 7;
                const uint8_t mark = in.U8();
                std::u16string text;
                for (int i = 0; i < length; ++i) {
                    const uint8_t b = in.U8();
                    text.push_back(b < 0x60 ? static_cast<char16_t>(0x20 + b)
                                            : Others[(b - 0x60) % std::size(Others)]);
                }
                both([&](CDisplay& d) {
                    d.Write_Text(row, column, length, text.data(), attribute, type, mark);
                });
                odd_advance = odd_advance || Odd_Advance_In_Row(whole, row);
                break;
            }
            case 1:
                check();
                break;
            case 2: {
                const uint32_t top = in.U8(), left = in.U8(), bottom = in.U8(), right = in.U8();
                const uint32_t count = in.U8(), attribute = in.U16();
                both([&](CDisplay& d) {
                    d.Scroll_Region(top, left, bottom, right, count, attribute);
                });
                break;
            }
            case 3: {
                const uint8_t how = in.U8();
                const uint32_t row = in.U8(), column = in.U8();
                both([&](CDisplay& d) {
                    if ((how & 1) != 0)
                        d.Clear_Page(how >> 1 & 1, true);
                    else
                        d.Clear_From(how >> 1 & 1, row, column);
                });
                break;
            }
            case 4: {
                const DisplayRect area{in.U8(), in.U8(), in.U8(), in.U8()};
                const int length = in.U8() % 8;
                std::string title;
                for (int i = 0; i < length; ++i)
                    title.push_back(static_cast<char>(0x20 + in.U8() % 0x5F));
                both([&](CDisplay& d) { d.Draw_Box(title, area); });
                boxed = true;
                break;
            }
            case 5: {
                const DisplayRect area{in.U8(), in.U8(), in.U8(), in.U8()};
                both([&](CDisplay& d) { d.Erase_Box(area); });
                boxed = true;
                break;
            }
            case 6:
                display->Image();
                break;
            default: {
                const uint8_t b = in.U8();
                if ((b & 2) != 0) {
                    display->Redraw_Cells();
                    break;
                }
                both([&](CDisplay& d) { d.Select_Page(b % 2); });
                break;
            }
        }
    }
    check();
    view.display = nullptr;
    Fuzz_Check_Guards();
    return 0;
}

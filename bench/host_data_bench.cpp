// Host screen data interpreted per second, against libvterm. The same warehouse screens
// (menus, forms and lists at 80x25 and 132x28) are built once as host screen data and once as
// a compact VT100 stream: SGR only where the style changes, a row ended by CR LF, and blank
// runs as erase plus cursor move (ECH n + CUF n, or EL at a row's end) wherever that is shorter
// than spaces and erasing gives the same cells. Ours runs the whole path: interpreter, display
// messages through the mailbox and the view's page model (ScreenPages) that applies them,
// as the view's pump does before it paints. libvterm parses
// the VT100 stream into its own screen. Before timing, both sides' cells are compared with the
// model once, so both provably draw the same screens. One benchmark per size times both in
// alternation (paired_timing.h): "host_data_per_s" and "libvterm_per_s" are screens per
// second, "vs_libvterm" ours over libvterm's from the same iterations.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include "bench_text.h"
#include "paired_timing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "basecode/color_table.h"
#include "basecode/mailbox.h"
#include "basecode/screen_state.h"
#include "display/display_msg.h"
#include "display/host_data.h"
#include "display/screen_output.h"
#include "display/screen_pages.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

constexpr uint8_t Mark_Underline = 8;
constexpr int Min_Space_Run = 3;  // shorter blank runs cost more as 0xFE n than as spaces
constexpr int Max_Space_Run = 255;
constexpr int Set_Count = 2;

// How a cell looks: normal, reverse video or a colour pair (foreground in the low nibble,
// background in the high nibble), plus the underline mark of input fields.
struct Style {
    enum Kind : uint8_t { Normal, Reverse, Colour };
    Kind kind = Normal;
    uint8_t colour = 0;
    uint8_t mark = 0;
    bool operator==(const Style&) const = default;
};

constexpr Style Plain{};
constexpr Style Inverse{Style::Reverse, 0, 0};
constexpr Style Input{Style::Reverse, 0, Mark_Underline};
constexpr Style Heading{Style::Normal, 0, Mark_Underline};
constexpr Style Title_Bar{Style::Colour, 0x47, 0};  // white on blue
constexpr Style Alert{Style::Colour, 0x13, 0};      // yellow on red
constexpr Style Keys{Style::Colour, 0x60, 0};       // black on cyan

// One screen as the user sees it: a character and a style per cell, row after row. Styles
// never change at column 0, so no text run ends on a row's last cell (the cursor would be
// left past the row, and the next run's first piece lost).
struct Screen {
    Screen(int r, int c)
        : rows(r),
          cols(c),
          text(static_cast<size_t>(r * c), ' '),
          style(static_cast<size_t>(r * c)) {}

    void Put(int row, int col, const std::string& s, Style st = Plain) {
        for (size_t i = 0; i < s.size() && col + static_cast<int>(i) < cols; ++i) {
            const size_t at = static_cast<size_t>(row * cols + col) + i;
            text[at] = s[i];
            style[at] = st;
        }
    }
    // A bar across the row from column 1 to the second last column.
    void Bar(int row, const std::string& s, Style st) {
        std::string line = s;
        line.resize(static_cast<size_t>(cols - 2), ' ');
        Put(row, 1, line, st);
    }
    void Field(int row, int col, int width, const std::string& value) {
        std::string cell = value;
        cell.resize(static_cast<size_t>(width), ' ');
        Put(row, col, cell, Input);
    }

    int rows;
    int cols;
    std::string text;
    std::vector<Style> style;
};

const char* const Products[] = {
    "FROZEN PEAS 2.5KG BAG", "FISH FINGERS 30PK",     "ICE CREAM VANILLA 2L", "MIXED VEG 1KG",
    "CHICKEN WINGS 1.5KG",   "PIZZA MARGHERITA 12PK", "FRENCH FRIES 2.5KG",   "SPINACH LEAF 1KG",
    "BERRY MIX 500G",        "SALMON FILLET 4X125G",
};
constexpr int Product_Count = sizeof(Products) / sizeof(Products[0]);

Screen Main_Menu() {
    Screen s(25, 80);
    s.Bar(0, " QVWMS RF   MAIN MENU              WHSE 01   DOCK 3      USER PICKER07", Title_Bar);
    s.Put(2, 2, "Date 2024-03-18   Time 06:42:13        Shift A        Zone FROZEN");
    const char* const items[] = {"Receiving",     "Putaway",           "Replenishment",
                                 "Picking",       "Packing",           "Shipping",
                                 "Cycle Count",   "Inventory Inquiry", "Location Move",
                                 "Label Reprint", "Returns",           "Sign Off"};
    for (int i = 0; i < 12; ++i) {
        s.Put(4 + i % 6 * 2, i < 6 ? 6 : 44, Format("%2d. %s", i + 1, items[i]));
    }
    s.Put(18, 2, "Selection . . . . . . . :");
    s.Field(18, 28, 2, "");
    s.Put(20, 2, "Last transaction  PICK 4711-0033   12 CS   F-12-03-B");
    s.Put(22, 2, " Wave 118 released - 42 picks waiting ", Alert);
    s.Bar(24, " F1=Help  F3=Exit  F5=Refresh  F10=Messages  F12=Cancel", Keys);
    return s;
}

Screen Receiving_Form() {
    Screen s(25, 80);
    s.Bar(0, " QVWMS RF   RECEIVING            PO RECEIPT              USER PICKER07", Title_Bar);
    s.Put(2, 2, "PO Number . . . . :");
    s.Field(2, 22, 10, "4500018312");
    s.Put(2, 35, "Vendor   NORDIC FROZEN FOODS AB");
    s.Put(3, 2, "Dock Door . . . . :");
    s.Field(3, 22, 3, "D03");
    s.Put(3, 35, "Carrier  DHL FREIGHT");
    s.Put(5, 2, "Item  . . . . . . :");
    s.Field(5, 22, 15, "4711-0033");
    s.Put(6, 2, "Description . . . :  FROZEN PEAS 2.5KG BAG");
    s.Put(7, 2, "Qty Received  . . :");
    s.Field(7, 22, 7, "120");
    s.Put(7, 31, "UOM");
    s.Field(7, 35, 3, "CS");
    s.Put(7, 45, "Expected   144 CS");
    s.Put(8, 2, "Lot Number  . . . :");
    s.Field(8, 22, 12, "L24031801");
    s.Put(9, 2, "Expiry Date . . . :");
    s.Field(9, 22, 10, "2025-09-30");
    s.Put(10, 2, "Putaway Location  :");
    s.Field(10, 22, 10, "F-12-03-B");
    s.Put(12, 2, "Line  Item        Description              Ordered  Received  UOM  ", Heading);
    for (int i = 0; i < 7; ++i) {
        const std::string line =
            Format("%4d  4711-%04d   %-24s %6d  %8d  CS   ", (i + 1) * 10, 33 + i * 7,
                   Products[i % Product_Count], 144 - i * 12, i < 3 ? 144 - i * 12 : 0);
        s.Put(13 + i, 2, line, i == 2 ? Inverse : Plain);
    }
    s.Put(21, 2, " Qty short by 24 CS - confirm with F6 ", Alert);
    s.Bar(24, " F3=Exit  F4=Prompt  F6=Confirm  F9=Print Label  F12=Cancel", Keys);
    return s;
}

Screen Pick_List() {
    Screen s(25, 80);
    s.Bar(0, " QVWMS RF   PICKING       WAVE 118   TASK 0042 OF 0042       USER PICKER07",
          Title_Bar);
    s.Put(2, 2, "Order 0081234567   Customer CITY MARKET NORTH     Route 17  Stop 04");
    s.Put(3, 2, "Zone  FROZEN       Aisle F-12 to F-19             Cart C-221");
    s.Put(5, 2, "Seq  Location    Item        Description              Qty UOM  Picked", Heading);
    for (int i = 0; i < 15; ++i) {
        const int row = 6 + i;
        const std::string line = Format("%03d  F-%02d-%02d-%c  4711-%04d   %-24s %3d CS", i + 1,
                                        12 + i / 4, i % 4 * 3 + 1, 'A' + i % 3, 33 + i * 7,
                                        Products[(i * 3) % Product_Count], 4 + i * 5 % 17);
        s.Put(row, 2, line, i == 3 ? Inverse : Plain);
        s.Field(row, 72, 4, i < 3 ? Format("%d", 4 + i * 5 % 17) : "");
    }
    s.Put(22, 2, "Scan location barcode or enter Seq :");
    s.Field(22, 39, 4, "");
    s.Bar(24, " F3=Exit  F5=Skip  F7=Short Pick  F8=Next  F11=Labels  F12=Cancel", Keys);
    return s;
}

Screen Inventory_Inquiry() {
    Screen s(28, 132);
    s.Bar(0,
          " QVWMS   INVENTORY INQUIRY BY LOCATION                         WHSE 01 CENTRAL "
          "DISTRIBUTION          2024-03-18 06:42  USER PLANNER2",
          Title_Bar);
    s.Put(2, 2, "Item :");
    s.Field(2, 9, 15, "4711-*");
    s.Put(2, 27, "Location :");
    s.Field(2, 38, 12, "F-1*");
    s.Put(2, 53, "Zone :");
    s.Field(2, 60, 8, "FROZEN");
    s.Put(2, 71, "Status :");
    s.Field(2, 80, 3, "AV");
    s.Put(4, 2,
          "Location    Item        Description              Lot         Expiry      On Hand  "
          "Alloc  Avail  UOM  Status  Last Count",
          Heading);
    for (int i = 0; i < 20; ++i) {
        const int on_hand = 40 + i * 37 % 300;
        const int alloc = i * 13 % 40;
        const std::string line = Format(
            "F-%02d-%02d-%c   4711-%04d   %-24s L2403%04d   2025-%02d-%02d  %7d  %5d  %5d  CS   "
            "%-6s  2024-03-%02d",
            12 + i / 4, i % 4 * 3 + 1, 'A' + i % 3, 33 + i * 7, Products[i % Product_Count],
            1801 + i, 1 + i % 12, 1 + i * 3 % 28, on_hand, alloc, on_hand - alloc,
            i % 7 == 5 ? "HOLD" : "AV", 1 + i % 17);
        s.Put(5 + i, 2, line, i == 6 ? Inverse : Plain);
    }
    s.Put(26, 2, " 2 locations on quality hold - see F8 ", Alert);
    s.Bar(27,
          " F3=Exit  F4=Prompt  F5=Refresh  F7=Back  F8=Holds  F9=Move  F10=Count  F11=Detail  "
          "F12=Cancel",
          Keys);
    return s;
}

Screen Wave_Planning() {
    Screen s(28, 132);
    s.Bar(0,
          " QVWMS   WAVE PLANNING                                          WHSE 01 CENTRAL "
          "DISTRIBUTION          2024-03-18 06:42  USER PLANNER2",
          Title_Bar);
    s.Put(2, 2, "Wave :");
    s.Field(2, 9, 6, "118");
    s.Put(2, 18, "Release date :");
    s.Field(2, 33, 10, "2024-03-18");
    s.Put(2, 46, "Carrier :");
    s.Field(2, 56, 10, "DHL");
    s.Put(2, 69, "Door :");
    s.Field(2, 76, 3, "D03");
    s.Put(2, 82, "Priority :");
    s.Field(2, 93, 1, "2");
    s.Put(4, 2, "Orders 42   Lines 318   Units 4120   Cube 61.4 m3   Weight 7840 kg   Pickers 6");
    s.Put(6, 2,
          "Sel  Order       Customer                  Route  Stop  Lines  Units  Cube m3  "
          "Weight kg  Ship by           Status",
          Heading);
    const char* const customers[] = {"CITY MARKET NORTH", "HARBOUR FOODS", "GREEN GROCER 12",
                                     "SUPERSAVE WEST", "CORNER SHOP 7"};
    for (int i = 0; i < 18; ++i) {
        const int row = 7 + i;
        s.Field(row, 3, 1, i % 3 == 0 ? "X" : "");
        const std::string line = Format(
            "0081234%03d  %-24s  %5d  %4d  %5d  %5d  %7.1f  %9d  2024-03-18 %02d:00  %s", 567 + i,
            customers[i % 5], 11 + i % 4, 1 + i % 9, 3 + i * 7 % 20, 40 + i * 31 % 200,
            0.4 + i * 0.37, 120 + i * 53 % 900, 8 + i % 9, i % 3 == 0 ? "PLANNED" : "OPEN   ");
        s.Put(row, 7, line, i == 4 ? Inverse : Plain);
    }
    s.Bar(27,
          " F3=Exit  F5=Refresh  F6=Release  F8=Add Orders  F9=Remove  F10=Simulate  F12=Cancel",
          Keys);
    return s;
}

// The host screen data of a screen: attribute escapes, 0xFB colour pairs, 0xF9 marks, runs of
// blanks as 0xFE n. The interpreter starts each call at attribute 7 and mark 0.
std::vector<uint8_t> To_Host_Data(const Screen& s) {
    std::vector<uint8_t> out;
    const auto append = [&out](const char* bytes) {
        for (; *bytes != '\0'; ++bytes)
            out.push_back(static_cast<uint8_t>(*bytes));
    };
    Style current = Plain;
    const int cells = s.rows * s.cols;
    for (int i = 0; i < cells;) {
        const Style st = s.style[static_cast<size_t>(i)];
        if (st.mark != current.mark) {
            out.push_back(HOST_FIELD_MARK);
            out.push_back(st.mark);
        }
        if (st.kind != current.kind || st.colour != current.colour) {
            if (st.kind == Style::Normal) append("\x1b[0m");
            if (st.kind == Style::Reverse) append("\x1b[7m");
            if (st.kind == Style::Colour) {
                out.push_back(HOST_ATTRIBUTE);
                out.push_back(st.colour);
            }
        }
        current = st;
        const auto at = [&s](int k) { return static_cast<size_t>(k); };
        if (s.text[at(i)] != ' ') {
            out.push_back(static_cast<uint8_t>(s.text[at(i)]));
            ++i;
            continue;
        }
        int n = 1;
        while (i + n < cells && n < Max_Space_Run && s.text[at(i + n)] == ' ' &&
               s.style[at(i + n)] == current)
            ++n;
        if (n >= Min_Space_Run) {
            out.push_back(HOST_SPACES);
            out.push_back(static_cast<uint8_t>(n));
        } else {
            out.insert(out.end(), static_cast<size_t>(n), ' ');
        }
        i += n;
    }
    return out;
}

std::string Sgr(const Style& from, const Style& to) {
    if (to == Plain) return "\x1b[0m";
    if (to == Inverse && from == Plain) return "\x1b[7m";
    std::string sgr = "\x1b[0";
    if (to.kind == Style::Reverse) sgr += ";7";
    if (to.kind == Style::Colour) sgr += Format(";3%d;4%d", to.colour & 7, to.colour >> 4 & 7);
    if ((to.mark & Mark_Underline) != 0) sgr += ";4";
    return sgr + "m";
}

// Blanks a pen of this style leaves when it erases: erasing keeps the colours only, so
// reverse and underlined blanks are written as spaces.
bool Erasable(const Style& st) {
    return st.kind != Style::Reverse && (st.mark & Mark_Underline) == 0;
}

// The same screen as a compact VT100 stream: home, then row after row (CR LF between rows),
// SGR only where the style changes, each blank run as the shortest of spaces, ECH n + CUF n,
// or EL when it ends the row. It ends with normal attributes.
std::string To_Vt100(const Screen& s) {
    std::string out = "\x1b[H";
    Style current = Plain;
    for (int row = 0; row < s.rows; ++row) {
        if (row > 0) out += "\r\n";
        for (int col = 0; col < s.cols;) {
            const size_t at = static_cast<size_t>(row * s.cols + col);
            if (!(s.style[at] == current)) {
                out += Sgr(current, s.style[at]);
                current = s.style[at];
            }
            if (s.text[at] != ' ') {
                out += s.text[at];
                ++col;
                continue;
            }
            int n = 1;
            while (col + n < s.cols && s.text[at + static_cast<size_t>(n)] == ' ' &&
                   s.style[at + static_cast<size_t>(n)] == current)
                ++n;
            const std::string erase =
                col + n == s.cols ? "\x1b[K" : Format("\x1b[%dX\x1b[%dC", n, n);
            if (Erasable(current) && erase.size() < static_cast<size_t>(n)) {
                out += erase;
            } else {
                out.append(static_cast<size_t>(n), ' ');
            }
            col += n;
        }
    }
    if (!(current == Plain)) out += "\x1b[0m";
    return out;
}

struct ScreenSet {
    const char* label;
    int rows;
    int cols;
    std::vector<Screen> screens;
    std::vector<std::vector<uint8_t>> host;
    std::vector<std::string> vt100;
};

ScreenSet Make_Set(const char* label, std::vector<Screen> screens) {
    ScreenSet set{label, screens[0].rows, screens[0].cols, std::move(screens), {}, {}};
    for (const Screen& s : set.screens) {
        set.host.push_back(To_Host_Data(s));
        set.vt100.push_back(To_Vt100(s));
    }
    return set;
}

const ScreenSet& Set(int64_t index) {
    static const ScreenSet sets[Set_Count] = {
        Make_Set("80x25", {Main_Menu(), Receiving_Form(), Pick_List()}),
        Make_Set("132x28", {Inventory_Inquiry(), Wave_Planning()}),
    };
    return sets[index];
}

template <class Bytes>
double Mean_Bytes(const std::vector<Bytes>& streams) {
    double total = 0;
    for (const Bytes& b : streams)
        total += static_cast<double>(b.size());
    return total / static_cast<double>(streams.size());
}

// The window side for the benchmark: applies each display message to the view's own page
// model (ScreenPages::Apply), as the view's pump does before it paints.
class PageScreen final : public WindowPort {
  public:
    void Resize(int rows, int cols) {
        pages_.Set_Size(rows, cols);
        pages_.Clear_Page(0, false);
        pages_.Set_Cursor(0, 0, false);
    }
    const ScreenPages& Pages() const { return pages_; }
    int64_t Applied() const { return applied_; }
    int64_t Cursor_Asks() const { return cursor_asks_; }

    // Drains as the program's frame does: writes are announced by a post and applied at the
    // next send (a read, a flush, or a full mailbox), all that waits at once.
    bool Drains_Display_Mailbox() const override { return true; }
    bool Post(WindowTarget, uint32_t, WPARAM, LPARAM, std::unique_ptr<WindowPayload>) override {
        return true;
    }

    // The bounds question and any other send answer 0, so nothing is logged.
    LRESULT Send(WindowTarget, uint32_t msg, WPARAM, LPARAM lparam, WindowPayload*) override {
        if (msg != UWM_DISPLAY_MSG) return 0;
        return Display_Msg_Drain(
            [](void* self, const DisplayMsg& m) {
                auto* screen = static_cast<PageScreen*>(self);
                ++screen->applied_;
                if (m.type == DISPLAY_MSG_GET_CURSOR) ++screen->cursor_asks_;
                return screen->pages_.Apply(m);
            },
            this, lparam);
    }

  private:
    ScreenPages pages_;
    int64_t applied_ = 0;
    int64_t cursor_asks_ = 0;
};

// The look of a written cell in the model's terms: the page model keeps colours, so the
// style is the one whose colours the cell shows.
Style Style_Of(const ScreenPages& pages, const ScreenCell& cell) {
    const Style normal{Style::Normal, 0, cell.mark};
    const Style reverse{Style::Reverse, 0, cell.mark};
    const COLORREF fg = pages.Default_Foreground();
    const COLORREF bg = pages.Default_Background();
    if (cell.foreground == fg && cell.background == bg) return normal;
    if (cell.foreground == bg && cell.background == fg) return reverse;
    const auto table = Color_Table_Snapshot();
    for (const ColorEntry& f : table) {
        for (const ColorEntry& b : table) {
            if (f.foreground == cell.foreground && b.background == cell.background)
                return Style{Style::Colour, static_cast<uint8_t>(b.index << 4 | f.index),
                             cell.mark};
        }
    }
    return Style{Style::Colour, 0xFF, cell.mark};
}

Style Style_Of(const VTermScreenCell& cell) {
    const uint8_t mark = cell.attrs.underline != 0 ? Mark_Underline : 0;
    if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) {
        const uint8_t pair = static_cast<uint8_t>(cell.bg.indexed.idx << 4 | cell.fg.indexed.idx);
        return Style{Style::Colour, pair, mark};
    }
    return Style{cell.attrs.reverse != 0 ? Style::Reverse : Style::Normal, 0, mark};
}

// Empty when every cell shows the model's character and style, else the first difference.
template <class ReadCell>
std::string Compare(const Screen& model, int index, ReadCell read) {
    for (int row = 0; row < model.rows; ++row) {
        for (int col = 0; col < model.cols; ++col) {
            char character = 0;
            Style style;
            read(row, col, &character, &style);
            const size_t at = static_cast<size_t>(row * model.cols + col);
            if (character != model.text[at] || !(style == model.style[at])) {
                return Format("screen %d differs at row %d column %d", index, row, col);
            }
        }
    }
    return "";
}

class Vterm {
  public:
    Vterm(int rows, int cols) : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~Vterm() { vterm_free(vt_); }
    Vterm(const Vterm&) = delete;
    Vterm& operator=(const Vterm&) = delete;

    void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    void Feed_All(const ScreenSet& set) {
        for (const std::string& s : set.vt100)
            Feed(s);
    }
    std::string Check(const ScreenSet& set) {
        for (size_t i = 0; i < set.screens.size(); ++i) {
            Feed(set.vt100[i]);
            const std::string diff = Compare(
                set.screens[i], static_cast<int>(i), [this](int row, int col, char* ch, Style* st) {
                    VTermScreenCell cell;
                    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
                    // An erased cell holds no character; it shows a blank.
                    *ch = cell.chars[0] == 0 ? ' ' : static_cast<char>(cell.chars[0]);
                    *st = Style_Of(cell);
                });
            if (!diff.empty()) return diff;
        }
        return "";
    }

  private:
    VTerm* vt_;
    VTermScreen* screen_;
};

// One screen as the screen service delivers it: cursor to the write position, then the data.
int Interpret(const std::vector<uint8_t>& data) {
    char character_out = 0;
    Display_Set_Cursor(0, 0);
    const int total =
        Display_Interpret_Host_Data(data.data(), static_cast<int>(data.size()), &character_out);
    Win_Flush_Display_Msgs();  // the screen is whole only once the window has applied it
    return total;
}

// Ours and libvterm in alternation on the same screens of one size.
void BM_Host_Data_Vs_Libvterm(benchmark::State& state) {
    const ScreenSet& set = Set(state.range(0));
    state.SetLabel(set.label);
    Vterm vt(set.rows, set.cols);
    std::string diff = vt.Check(set);
    if (!diff.empty()) {
        state.SkipWithError(("libvterm: " + diff).c_str());
        return;
    }

    Mbx_Init();
    Win_Create_Display_Mbx();
    Display_Set_Host_Data_Options(HostDataOptions{500, 0, 0});
    Screen_Set_Last_Row(set.rows - 1);
    Screen_Set_Last_Col(set.cols - 1);
    static PageScreen page;
    page.Resize(set.rows, set.cols);
    Set_Window_Port(&page);
    for (size_t i = 0; i < set.screens.size() && diff.empty(); ++i) {
        Interpret(set.host[i]);
        diff =
            Compare(set.screens[i], static_cast<int>(i), [](int row, int col, char* ch, Style* st) {
                const ScreenPages& pages = page.Pages();
                *ch = static_cast<char>(
                    pages.Display_Read_Cell(0, row, col, nullptr, nullptr, nullptr));
                *st = Style_Of(pages, pages.Cell(0, row, col));
            });
    }
    if (!diff.empty()) {
        Set_Window_Port(nullptr);
        state.SkipWithError(("host data: " + diff).c_str());
        return;
    }

    const int64_t applied_before = page.Applied();
    const int64_t asks_before = page.Cursor_Asks();
    PairedTiming timing;
    for (auto _ : state) {
        timing.Iteration(
            state,
            [&set] {
                for (const std::vector<uint8_t>& data : set.host)
                    benchmark::DoNotOptimize(Interpret(data));
            },
            [&vt, &set] { vt.Feed_All(set); });
    }
    Set_Window_Port(nullptr);

    const auto per_set = static_cast<double>(set.screens.size());
    const double screens = static_cast<double>(state.iterations()) * per_set;
    timing.Report(state, per_set, "host_data", "libvterm", "vs_libvterm");
    state.counters["host_bytes_per_screen"] = Mean_Bytes(set.host);
    state.counters["vt100_bytes_per_screen"] = Mean_Bytes(set.vt100);
    state.counters["msgs_per_screen"] =
        static_cast<double>(page.Applied() - applied_before) / screens;
    state.counters["cursor_asks_per_screen"] =
        static_cast<double>(page.Cursor_Asks() - asks_before) / screens;
}

}  // namespace

BENCHMARK(BM_Host_Data_Vs_Libvterm)->Arg(0)->UseManualTime();
BENCHMARK(BM_Host_Data_Vs_Libvterm)->Arg(1)->UseManualTime();

BENCHMARK_MAIN();

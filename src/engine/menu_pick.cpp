/*
 * Runs a modal pick: Menu_Pick loops over Menu_Wait_Input, turns the key or tap it gets into a
 * move of the highlight or a choice, and PickWindow keeps the scroll position and redraws the
 * lines. While no input comes, the wait loop does the engine's periodic work itself, so it must
 * run on the thread that owns that work. Items count from 1 in here and 0 stands for Escape; the
 * result is one less, so item 1 comes out as 0 and Escape as -1.
 */
#include "engine/menu_pick.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <vector>

#include "basecode/engine_state.h"
#include "basecode/input_order.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "display/screen_output.h"
#include "engine/keyboard_task.h"
#include "engine/mnemonics.h"
#include "engine/mouse_task.h"
#include "engine/script_control.h"
#include "network/net_pump.h"
#include "network/service_loop.h"
#include "network/tftp_daemon.h"
#include "platform/window_port.h"
#include "scanner/scanner.h"

namespace {

constexpr uint32_t Wait_Pause_Ms = 100;
constexpr uint8_t Char_Escape = 27;

std::atomic<bool> g_abort{false};
std::atomic<uint64_t> g_waits{0};

bool Session_Given_Up() {
    const int state = Client_Get_State();
    return state == CLIENT_SESSION_END || state == CLIENT_RECONNECT;
}

// Right and bottom edges lie outside, so a box of zero width or height holds no point.
bool Inside(const Rect& box, Point p) {
    return p.x >= box.left && p.x < box.right && p.y >= box.top && p.y < box.bottom;
}

// The window of the list: which item shows on its first line, which one is highlighted.
class PickWindow {
  public:
    // At least one line, even when bottom lies above first_row, so the clamps below keep a valid
    // range. Rows 5 to 9 give 5 lines.
    explicit PickWindow(const MenuPick& p)
        : p_(p), visible_(std::max(1, p.bottom - p.first_row + 1)) {}

    int Visible() const { return visible_; }
    int Top() const { return top_; }
    int Current() const { return current_; }
    // 20 items in 5 lines give 16, which puts item 20 on the last line; a list shorter than the
    // window gives 1.
    int Last_Top() const { return std::max(p_.count - visible_ + 1, 1); }
    bool Shows(int item) const { return item >= top_ && item < top_ + visible_; }
    // The screen row below which a tap counts as Down.
    int Last_List_Row() const { return p_.first_row + std::min(p_.count, visible_) - 1; }

    // Needs a count of at least 1, as std::clamp has no valid range otherwise. With 20 items, 5
    // lines, current 19 and offset 1, top is first 18; lines up to 22 would run past the list, so
    // it becomes 16.
    void Start(int current, int offset) {
        current_ = std::clamp(current, 1, p_.count);
        offset = std::clamp(offset, 0, visible_ - 1);
        top_ = std::max(current_ - offset, 1);
        if (top_ + visible_ - 1 > p_.count) top_ = Last_Top();
        Draw_All();
    }

    // Highlights item with the window starting at top: a move inside the window redraws the
    // two lines, one that leaves it the whole window.
    void Move(int item, int top) {
        // Both values are clamped here, so callers may pass ones that overshoot, such as a
        // negative top from a page up.
        item = std::clamp(item, 1, p_.count);
        top = std::clamp(top, 1, Last_Top());
        const int old = current_;
        current_ = item;
        if (top != top_) {
            top_ = top;
            Draw_All();
            return;
        }
        // current_ has already changed, so the old line is drawn normal and the new one reversed.
        Draw_Lines({old, current_});
    }

  private:
    void Draw_All() {
        std::vector<int> lines;
        for (int i = 0; i < visible_; ++i)
            lines.push_back(top_ + i);
        Draw_Lines(lines);
    }

    void Draw_Lines(const std::vector<int>& items) {
        int column = 0;
        int row = 0;
        // The cursor is put back after the drawing, so a redraw leaves it where it was.
        Display_Get_Cursor(&column, &row);
        for (int item : items)
            if (Shows(item)) Draw_Line(item);
        Display_Set_Cursor(column, row);
    }

    // An item, or blanks past the last one, cut to the menu and the screen.
    void Draw_Line(int item) {
        const int row = p_.first_row + item - top_;
        const int width = std::min(
            {p_.right - p_.left + 1, Screen_Last_Col() - p_.left + 1, Menu_Item_Width_Max});
        // A menu that starts right of the last screen column has no width left and draws nothing.
        if (width <= 0) return;
        static const char Blanks[Menu_Item_Bytes] = "                              ";
        const char* text = item <= p_.count ? p_.items[item - 1] : Blanks;
        const int length = std::min(width, static_cast<int>(std::strlen(text)));
        Display_Write_Text(row, p_.left, length, text,
                           item == current_ ? ATTR_REVERSE : ATTR_NORMAL, TEXT_TYPE_STAY);
    }

    // Held by reference: the MenuPick must outlive the window.
    const MenuPick& p_;
    const int visible_;
    int top_ = 1;
    int current_ = 1;
};

// The next item after the current one whose first character is the key's, ignoring case,
// wrapping round from item 1; 0 when none.
int Search(const MenuPick& p, int current, uint8_t character) {
    if (character == 0) return 0;
    const int wanted = std::tolower(character);
    // Stops one step short of a full round, so the current item is never the answer. With 5 items
    // and current 4 it looks at 5, 1, 2, 3.
    for (int step = 1; step < p.count; ++step) {
        const int item = (current - 1 + step) % p.count + 1;
        if (std::tolower(static_cast<unsigned char>(p.items[item - 1][0])) == wanted) return item;
    }
    return 0;
}

}  // namespace

void Menu_Abort_Choice() {
    g_abort = true;
}

bool Menu_Cell_To_Point(int column, int row, Point* point) {
    PayloadOf<MenuKeyCell> query(MenuKeyCell{Point{column, row}, Point{}});
    // The frame writes its answer into the payload of the query; on a refusal *point stays
    // untouched.
    if (Send_To_Frame(UWM_MENU_KEY, 0, 0, &query) == 0) return false;
    *point = query.value.point;
    return true;
}

int Menu_Wait_Input(KeyCode* key, MouseRecord* mouse, bool taps_allowed) {
    g_abort = false;
    *key = 0;
    *mouse = MouseRecord{};
    // Flushed before the count goes up: a click handed over after seeing the new count is not
    // dropped here.
    Mouse_Flush_Mail_Box();
    g_waits.fetch_add(1);
    int result = 0;
    bool input = false;
    while (!input && !g_abort.load()) {
        if (App_Idle_Flag.load() && !Engine_Stop_Requested()) result = Keyb_Get_Key(key);
        // A stop overrides a key taken in the same turn.
        if (Engine_Stop_Requested()) result = MENU_INPUT_STOP;
        if (result != 0) break;
        // MENU_INPUT_TAP is 0, the same as no result yet, so a tap has to leave the loop by its
        // own break.
        if (taps_allowed && Mouse_Get_Msg(mouse) != 0) {
            result = MENU_INPUT_TAP;
            break;
        }
        System_Run_Net_State();
        // A session given up (out of sync, out of range) ends the pick as an abort: the client
        // thread must leave it for the end or the reconnect to run, with no one at the keys.
        if (Session_Given_Up()) {
            g_abort = true;
            break;
        }
        // Held back while the menu shows: requests queue until it ends. Scans, and clicks
        // the menu does not take, wait for its end: key-bar presses pass them.
        Service_Process_Requests();
        Input_Order_Passes(InputBox::Scanner);
        if (!taps_allowed) Input_Order_Passes(InputBox::Mouse);
        Mnemonic_Task();
        Script_Run();
        Tftpd_Poll();
        Engine_Sleep_Ms(Wait_Pause_Ms);
    }
    Mouse_Flush_Mail_Box();
    // Reads and clears the flag in one step. An abort outranks whatever else ended the loop, and
    // it returns 1 so that the caller reads the Escape from *key instead of taking it for a tap.
    if (g_abort.exchange(false)) {
        *key = Make_Key_Code(0, Char_Escape, 0);
        Log_Info("menu choice: aborted\n");
        return 1;
    }
    return result;
}

uint64_t Menu_Input_Waits() {
    return g_waits.load();
}

int Menu_Pick(const MenuPick& p) {
    if (p.count < 1 || p.items == nullptr) return -1;
    PickWindow window(p);
    window.Start(p.initial, p.initial_offset);
    int chosen = -1;
    while (chosen < 0) {
        KeyCode key = 0;
        MouseRecord tap{};
        const int got = Menu_Wait_Input(&key, &tap, p.taps_allowed);
        if (got == MENU_INPUT_STOP) return -1;
        uint8_t character = Key_Code_Char(key);
        uint8_t vkey = Key_Code_Vkey(key);
        bool on_line = false;
        if (got == MENU_INPUT_TAP) {
            // A click off the cell grid is ignored and the wait starts again.
            if (tap.row < 0 || tap.column < 0) continue;
            Point point;
            // The close box is tested before the rows, so a tap in it aborts even where its row
            // would count as Up or Down.
            if (Menu_Cell_To_Point(tap.column, tap.row, &point) &&
                Inside(Menu_Get_Close_Box(), point)) {
                character = Char_Escape;
            } else if (tap.row < p.first_row) {
                vkey = VK_UP;
            } else if (tap.row > window.Last_List_Row()) {
                // In a short list the blank lines count as below it: 3 items from row 4 end at row
                // 6, and a tap on row 7 moves down.
                vkey = VK_DOWN;
            } else {
                on_line = true;
            }
        }
        if (character == Char_Escape) {
            chosen = 0;
            break;
        }
        const int digit = character - '0';
        if (p.digits_choose && digit >= 1 && digit <= p.count && digit <= 9) {
            // The highlight moves to the chosen item before the pick ends; one outside the window
            // is scrolled to the top line, as far as the end of the list allows.
            window.Move(digit, window.Shows(digit) ? window.Top() : digit);
            chosen = digit;
            break;
        }
        const int current = window.Current();
        const int visible = window.Visible();
        const int top = window.Top();
        switch (vkey) {
            case VK_RETURN:
                chosen = current;
                break;
            case VK_UP:
                if (current == 1)
                    window.Move(1, 1);
                else
                    window.Move(current - 1, std::min(top, current - 1));
                break;
            // Scrolls only when the bar would leave the last line: with 5 lines, top 1 and current
            // 5, item 6 gets top 2.
            case VK_DOWN:
                if (current == p.count)
                    window.Move(current, std::max(top, current - visible + 1));
                else
                    window.Move(current + 1, std::max(top, current + 1 - visible + 1));
                break;
            // Pages by one line less than the window and keeps the bar on its line: with 5 lines,
            // top 10 and current 12 become top 6 and item 8. Once item 1 shows, the bar goes
            // straight to it.
            case VK_PRIOR:
                if (window.Shows(1))
                    window.Move(1, 1);
                else
                    window.Move(std::max(current - (visible - 1), 1), top - (visible - 1));
                break;
            case VK_NEXT:
                if (window.Shows(p.count)) {
                    window.Move(p.count, top);
                } else {
                    // With 5 lines, top 10 and current 12 become item 16 and top 14. In a list of
                    // 15, item 15 would ask for top 13, which Move cuts to 11.
                    const int next = std::min(current + visible - 1, p.count);
                    window.Move(next, next - (current - top));
                }
                break;
            case VK_HOME:
                window.Move(1, 1);
                break;
            case VK_END:
                window.Move(p.count, window.Last_Top());
                break;
            default:
                if (on_line) {
                    // With top 6 and first_row 4, a tap on row 5 means item 7. The first tap on a
                    // line highlights it, and a tap on the highlighted line chooses it.
                    const int item = top + tap.row - p.first_row;
                    if (item == current)
                        chosen = current;
                    else
                        window.Move(item, top);
                } else if (const int found = Search(p, current, character); found != 0) {
                    window.Move(found, window.Shows(found) ? top : found);
                }
                break;
        }
    }
    // Clicks and scans that piled up under the menu are dropped, so they do not act once it is
    // gone.
    Mouse_Flush_Mail_Box();
    Scan_Flush_Mailbox();
    return chosen - 1;
}

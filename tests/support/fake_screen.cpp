/*
 * Plays the view's part for engine tests by turning display messages into cells and state that a
 * test can read. Messages arrive one at a time through the port's send handler, or in a batch
 * through Apply_Display_Mailbox, and both ways end in Apply, which logs the message and changes
 * the screen. One non-recursive mutex guards the state: public methods take it, while the private
 * helpers expect it to be held already. The visible size comes from the shared screen state at
 * each use, whereas the cell storage has a fixed size.
 */
#include "support/fake_screen.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "platform/ui_messages.h"

FakeScreen::FakeScreen(RecordingWindowPort& port)
    : port_(port), cells_(static_cast<size_t>(Pages) * Max_Rows * Max_Cols) {
    port_.Set_Send_Handler([this](WindowTarget, uint32_t msg, WPARAM wparam, LPARAM lparam,
                                  WindowPayload* payload) -> LRESULT {
        // A unique_lock, because the branch for other messages must release it before calling the
        // test's functions.
        std::unique_lock<std::mutex> lock(mutex_);
        if (msg == UWM_SCREEN_BOUNDS_ERROR) return bounds_answer_;
        if (msg != UWM_DISPLAY_MSG) {
            // The functions are copied under the lock and called after it is released, so they may
            // call back into this screen, for instance Row_Text, without a deadlock, and may be
            // replaced meanwhile.
            const std::function<void(uint32_t)> observer = other_send_;
            const OtherAnswer answer = other_answer_;
            const ValuesAnswer values_answer = values_answer_;
            lock.unlock();
            if (observer) observer(msg);
            // The answer with values wins when both answers are set; the observer has run by then
            // in either case.
            if (values_answer) return values_answer(msg, wparam, lparam, payload);
            return answer ? answer(msg, payload) : 0;
        }
        DisplayMsg taken;
        // A send that finds the mailbox empty answers 0 and logs nothing.
        if (!Display_Msg_Take(&taken)) return 0;
        return Apply(taken);
    });
    Set_Screen_Services(this);
}

FakeScreen::~FakeScreen() {
    Set_Screen_Services(nullptr);
    // The handler holds a pointer to this object, so it must be gone from the port before the
    // members are destroyed.
    port_.Set_Send_Handler(nullptr);
}

void FakeScreen::Set_Bounds_Answer(LRESULT answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    bounds_answer_ = answer;
}

void FakeScreen::On_Other_Send(std::function<void(uint32_t msg)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    other_send_ = std::move(observer);
}

void FakeScreen::Answer_Other_Sends(OtherAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    other_answer_ = std::move(answer);
}

void FakeScreen::Answer_Other_Sends_With_Values(ValuesAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_answer_ = std::move(answer);
}

// Positions are checked against the current size, not the storage size. Outside it, the result and
// the requested outputs are 0 rather than a blank cell; each output pointer may be null.
uint32_t FakeScreen::Read_Cell(int page, int column, int row, uint32_t* attribute,
                               uint8_t* double_byte, uint8_t* mark) {
    std::lock_guard<std::mutex> lock(mutex_);
    Cell cell;
    const bool inside =
        page >= 0 && page < Pages && row >= 0 && row < Rows() && column >= 0 && column < Cols();
    if (inside) cell = Cell_At(page, column, row);
    if (attribute != nullptr) *attribute = inside ? cell.attribute : 0;
    if (double_byte != nullptr) *double_byte = inside ? cell.double_byte : 0;
    if (mark != nullptr) *mark = inside ? cell.mark : 0;
    return inside ? cell.character : 0;
}

LRESULT FakeScreen::Apply_Display_Mailbox(LPARAM ticket) {
    // The lambda captures nothing and gets the screen through the untyped pointer. It locks for
    // each message, so other threads can read the screen between two messages of a batch.
    const DisplayApplyFn apply = [](void* screen, const DisplayMsg& msg) {
        FakeScreen* self = static_cast<FakeScreen*>(screen);
        std::lock_guard<std::mutex> lock(self->mutex_);
        return self->Apply(msg);
    };
    return Display_Msg_Drain(apply, this, ticket);
}

LRESULT FakeScreen::Apply(const DisplayMsg& msg) {
    // Logged before it is acted on, so refused texts and unknown types also appear in Applied.
    applied_.push_back(msg);
    switch (msg.type) {
        case DISPLAY_MSG_CONNECTED:
            connected_ = msg.value != 0;
            break;
        case DISPLAY_MSG_TEXT:
            Write_Text(msg.text);
            break;
        case DISPLAY_MSG_SET_CURSOR:
            cursor_column_ = static_cast<int32_t>(msg.cursor.column);
            cursor_row_ = static_cast<int32_t>(msg.cursor.row);
            break;
        case DISPLAY_MSG_GET_CURSOR:
            return Display_Result_Cursor(cursor_column_, cursor_row_);
        case DISPLAY_MSG_CLEAR_PAGE:
            Clear_Page(msg.value);
            break;
        case DISPLAY_MSG_SCROLL_REGION:
            Scroll(msg.scroll);
            break;
        case DISPLAY_MSG_CARET:
            caret_ = msg.value != 0;
            break;
        case DISPLAY_MSG_SELECT_PAGE:
            if (msg.value < static_cast<uint32_t>(Pages)) {
                // Clear_Page also homes the cursor, so selecting a page from 1 to 8 moves it to 0,
                // 0. Selecting page 0 keeps both its cells and the cursor.
                if (msg.value != 0) Clear_Page(msg.value);  // a local page starts blank
                active_page_ = static_cast<int>(msg.value);
            }
            break;
        case DISPLAY_MSG_GET_PAGE:
            return Display_Result_Page(active_page_);
        case DISPLAY_MSG_DRAW_BOX:
            box_.shown = true;
            // The length is bounded by the array, so a title that fills it without a terminator is
            // still read correctly.
            box_.title.assign(msg.box.title, strnlen(msg.box.title, sizeof(msg.box.title)));
            box_.area = msg.box.area;
            break;
        case DISPLAY_MSG_ERASE_BOX:
            box_ = Box{};
            break;
        case DISPLAY_MSG_SCROLL_BAR:
            if (msg.scroll_bar.bar == SCROLL_BAR_HORZ || msg.scroll_bar.bar == SCROLL_BAR_BOTH) {
                scroll_bars_[0] = msg.scroll_bar.show;
            }
            if (msg.scroll_bar.bar == SCROLL_BAR_VERT || msg.scroll_bar.bar == SCROLL_BAR_BOTH) {
                scroll_bars_[1] = msg.scroll_bar.show;
            }
            break;
        default:
            break;
    }
    return 0;
}

void FakeScreen::Write_Text(const DisplayTextFields& t) {
    const int count = static_cast<int>(std::min<uint32_t>(t.count, DISPLAY_TEXT_MAX));
    if (count == 0) return;
    // A column equal to the width is let through: at column 80 of 80 no cell is written and the
    // write is not counted as refused.
    if (t.row >= static_cast<uint32_t>(Rows()) || t.column > static_cast<uint32_t>(Cols())) {
        ++refused_writes_;
        return;
    }
    const int row = static_cast<int>(t.row);
    const int column = static_cast<int>(t.column);
    const bool wide = t.text_type == TEXT_TYPE_WIDE_STAY || t.text_type == TEXT_TYPE_WIDE_MOVE;
    const bool dbcs = t.text_type == TEXT_TYPE_DBCS_STAY || t.text_type == TEXT_TYPE_DBCS_MOVE;
    const auto byte = [&t](int i) { return static_cast<uint8_t>(t.text[i]); };
    // Wide text uses two bytes a cell, so an odd last byte is dropped. Text is cut at the right
    // edge without wrapping: 10 wide bytes at column 78 of 80 make 5 characters, of which 2 are
    // stored.
    const int cells = std::min(wide ? count / 2 : count, Cols() - column);
    for (int i = 0; i < cells; ++i) {
        Cell& cell = Cell_At(active_page_, column + i, row);
        if (wide) {
            // High byte first: 0x30 then 0x42 gives 0x3042.
            cell.character = static_cast<uint16_t>(byte(2 * i) << 8 | byte(2 * i + 1));
            cell.double_byte = 0;
        } else if (dbcs) {
            // A double-byte character covers two cells; the second keeps no character.
            const int pair = i / 2 * 2;
            // A first byte without its partner, such as index 2 when count is 3, leaves 0 like a
            // second half.
            cell.character = i % 2 == 0 && pair + 1 < count
                                 ? static_cast<uint16_t>(byte(pair) << 8 | byte(pair + 1))
                                 : 0;
            cell.double_byte = 1;
        } else {
            cell.character = byte(i);
            cell.double_byte = 0;
        }
        cell.attribute = t.attribute;
        cell.mark = t.mark;
    }
    // Even text types move the cursor to just after the last stored cell, which can be one past
    // the last column; odd types leave it alone.
    if (t.text_type % 2 == 0) {
        cursor_column_ = column + cells;
        cursor_row_ = row;
    }
}

void FakeScreen::Scroll(const DisplayScrollFields& s) {
    // The limits are compared as unsigned numbers, so an oversized edge is pulled back to the last
    // row or column instead of being refused.
    const int top = static_cast<int>(std::min<uint32_t>(s.top, Rows() - 1));
    const int bottom = static_cast<int>(std::min<uint32_t>(s.bottom, Rows() - 1));
    const int left = static_cast<int>(std::min<uint32_t>(s.left, Cols() - 1));
    const int right = static_cast<int>(std::min<uint32_t>(s.right, Cols() - 1));
    if (top > bottom || left > right) return;
    const int lines = static_cast<int>(std::min<uint32_t>(s.lines, Max_Rows));
    const auto blank_rows = [&](int from, int to) {
        for (int r = from; r <= to; ++r) {
            for (int c = left; c <= right; ++c)
                Cell_At(active_page_, c, r) = Cell{};
        }
    };
    // For rows 5 to 10, 6 lines leave nothing to keep and the region is blanked; with 5 lines, row
    // 10 moves to row 5 and rows 6 to 10 are blanked.
    if (top + lines > bottom) {
        blank_rows(top, bottom);
    } else if (lines == 0) {
        // Zero lines means clearing the region except its bottom row; a region one row high is
        // then unchanged.
        blank_rows(top, bottom - 1);
    } else {
        // Copying runs from the top down, so a row is read before it is overwritten.
        for (int r = top; r <= bottom - lines; ++r) {
            for (int c = left; c <= right; ++c)
                Cell_At(active_page_, c, r) = Cell_At(active_page_, c, r + lines);
        }
        blank_rows(bottom - lines + 1, bottom);
    }
}

// Blanks the whole stored page, including cells beyond the current size, so a later enlargement
// shows no old text. The cursor is homed whichever page is cleared.
void FakeScreen::Clear_Page(uint32_t page) {
    if (page >= static_cast<uint32_t>(Pages)) return;
    for (int r = 0; r < Max_Rows; ++r) {
        for (int c = 0; c < Max_Cols; ++c)
            Cell_At(static_cast<int>(page), c, r) = Cell{};
    }
    cursor_column_ = 0;
    cursor_row_ = 0;
}

int FakeScreen::Rows() const {
    // The shared state holds the last row's index, so 23 gives 24 rows. Clamping keeps the result
    // within the storage and at least 1, which Scroll relies on when it subtracts 1.
    return std::clamp(Screen_Last_Row() + 1, 1, Max_Rows);
}

int FakeScreen::Cols() const {
    return std::clamp(Screen_Last_Col() + 1, 1, Max_Cols);
}

FakeScreen::Cell& FakeScreen::Cell_At(int page, int column, int row) {
    // Page 1, row 2, column 3 is (1 * 28 + 2) * 132 + 3 = 3963. Nothing is checked here; callers
    // must have bounded all three.
    return cells_[(static_cast<size_t>(page) * Max_Rows + static_cast<size_t>(row)) * Max_Cols +
                  static_cast<size_t>(column)];
}

const FakeScreen::Cell& FakeScreen::Cell_At(int page, int column, int row) const {
    return cells_[(static_cast<size_t>(page) * Max_Rows + static_cast<size_t>(row)) * Max_Cols +
                  static_cast<size_t>(column)];
}

FakeScreen::Cell FakeScreen::At(int page, int column, int row) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Bounded by the storage rather than the current size, so a test can look at cells that
    // Read_Cell and Row_Text leave out.
    if (page < 0 || page >= Pages || row < 0 || row >= Max_Rows || column < 0 ||
        column >= Max_Cols) {
        return Cell{};
    }
    return Cell_At(page, column, row);
}

// Split from Row_Text so that Text can build its rows under a single lock; calling Row_Text there
// would lock the mutex twice.
std::string FakeScreen::Row_Text_Locked(int row, int page) const {
    if (page < 0) page = active_page_;
    std::string text;
    if (page >= Pages || row < 0 || row >= Rows()) return text;
    for (int c = 0; c < Cols(); ++c) {
        const Cell& cell = Cell_At(page, c, row);
        if (cell.double_byte != 0 && cell.character == 0) continue;
        text += cell.character <= 0xFF ? static_cast<char>(cell.character) : '?';
    }
    // For a row of blanks the search gives npos, and adding 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string FakeScreen::Row_Text(int row, int page) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Row_Text_Locked(row, page);
}

std::string FakeScreen::Text(int page) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> rows;
    for (int r = 0; r < Rows(); ++r)
        rows.push_back(Row_Text_Locked(r, page));
    // Empty rows are dropped from the end alone: "A", "", "B", "" becomes "A\n\nB".
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i)
        text += (i > 0 ? "\n" : "") + rows[i];
    return text;
}

int FakeScreen::Cursor_Column() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cursor_column_;
}

int FakeScreen::Cursor_Row() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cursor_row_;
}

bool FakeScreen::Caret() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return caret_;
}

int FakeScreen::Active_Page() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_page_;
}

bool FakeScreen::Connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

FakeScreen::Box FakeScreen::Box_State() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return box_;
}

uint32_t FakeScreen::Scroll_Bar(int bar) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bar == 0 || bar == 1 ? scroll_bars_[bar] : 0;
}

int FakeScreen::Refused_Writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_writes_;
}

std::vector<DisplayMsg> FakeScreen::Applied() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can walk it while further messages are applied.
    return applied_;
}

std::vector<uint32_t> FakeScreen::Applied_Types() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> types;
    for (const DisplayMsg& m : applied_)
        types.push_back(m.type);
    return types;
}

std::vector<DisplayTextFields> FakeScreen::Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DisplayTextFields> texts;
    for (const DisplayMsg& m : applied_) {
        if (m.type == DISPLAY_MSG_TEXT) texts.push_back(m.text);
    }
    return texts;
}

void FakeScreen::Clear_Applied() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Empties the log alone; cells, cursor and the count of refused writes stay as they are.
    applied_.clear();
}

void FakeScreenTest::SetUp() {
    LoggedTest::SetUp();
    Win_Create_Display_Mbx();
    Set_Screen_Size(24, 80);
}

// The screen and port are members and outlive this call, so the screen is still installed while
// the mailbox is deleted.
void FakeScreenTest::TearDown() {
    Win_Delete_Display_Mbx();
    LoggedTest::TearDown();
}

void FakeScreenTest::Set_Screen_Size(int rows, int cols) {
    // The screen state takes last indexes, the session size takes counts: 24 by 80 is stored as 23
    // and 79, then 24 and 80.
    Screen_Set_Last_Row(rows - 1);
    Screen_Set_Last_Col(cols - 1);
    Screen_Set_Session_Rows(rows);
    Screen_Set_Session_Cols(cols);
}

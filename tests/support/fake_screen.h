// An in-memory screen for engine tests. It answers the recording port's sends as the view
// would: each UWM_DISPLAY_MSG takes exactly one message from the display mailbox and applies
// it to nine pages of cells (character, attribute, mark), with cursor, caret, active page,
// box, scroll bars and scroll regions; types 4 and 9 are answered through the result. It
// also serves as the screen services (cell reads). Installs itself for its lifetime.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "basecode/neighbours.h"
#include "display/display_msg.h"
#include "support/fake_clock.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"
#include "support/recording_window_port.h"

class FakeScreen final : public ScreenServices {
  public:
    static constexpr int Pages = 9;
    static constexpr int Max_Rows = 28;
    static constexpr int Max_Cols = 132;

    struct Cell {
        uint16_t character = ' ';
        uint32_t attribute = 7;
        uint8_t mark = 0;
        uint8_t double_byte = 0;
    };
    struct Box {
        bool shown = false;
        std::string title;
        DisplayRect area{};
    };

    // Takes over the port's send handler: display messages are applied, the bounds question
    // (UWM_SCREEN_BOUNDS_ERROR) is answered with the bounds answer (1 unless set), every other
    // send answers 0 and is shown to the observer of other sends.
    explicit FakeScreen(RecordingWindowPort& port);
    ~FakeScreen() override;
    FakeScreen(const FakeScreen&) = delete;
    FakeScreen& operator=(const FakeScreen&) = delete;

    void Set_Bounds_Answer(LRESULT answer);
    // Called with the number of every other send, on the sending thread; empty: none.
    void On_Other_Send(std::function<void(uint32_t msg)> observer);
    // Answers every other send (after its observer), on the sending thread; empty: 0.
    using OtherAnswer = std::function<LRESULT(uint32_t msg, WindowPayload* payload)>;
    void Answer_Other_Sends(OtherAnswer answer);
    // The same with the message's values; it takes the place of the answer above.
    using ValuesAnswer =
        std::function<LRESULT(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload)>;
    void Answer_Other_Sends_With_Values(ValuesAnswer answer);

    uint32_t Read_Cell(int page, int column, int row, uint32_t* attribute, uint8_t* double_byte,
                       uint8_t* mark) override;

    // Applies every message waiting in the display mailbox, as the main frame answers a
    // UWM_DISPLAY_MSG; the answer to the read that `ticket` names (0: none).
    LRESULT Apply_Display_Mailbox(LPARAM ticket);

    // What the screen shows. The size follows the screen state (at most 28 x 132).
    Cell At(int page, int column, int row) const;
    // The row's characters (units above 0xFF as '?', double-byte second halves skipped),
    // trailing blanks cut; page -1 is the active page.
    std::string Row_Text(int row, int page = -1) const;
    // Every row as Row_Text, joined by '\n', trailing empty rows left out.
    std::string Text(int page = -1) const;
    int Cursor_Column() const;
    int Cursor_Row() const;
    bool Caret() const;
    int Active_Page() const;
    bool Connected() const;
    Box Box_State() const;
    uint32_t Scroll_Bar(int bar) const;  // bar 0 or 1: the last show value
    // Text messages the screen refused for their row or column.
    int Refused_Writes() const;

    // The applied messages, in order.
    std::vector<DisplayMsg> Applied() const;
    std::vector<uint32_t> Applied_Types() const;
    // The applied text messages (type 2) only.
    std::vector<DisplayTextFields> Texts() const;
    void Clear_Applied();

  private:
    LRESULT Apply(const DisplayMsg& msg);
    void Write_Text(const DisplayTextFields& t);
    void Scroll(const DisplayScrollFields& s);
    void Clear_Page(uint32_t page);
    int Rows() const;
    int Cols() const;
    Cell& Cell_At(int page, int column, int row);
    const Cell& Cell_At(int page, int column, int row) const;
    std::string Row_Text_Locked(int row, int page) const;

    RecordingWindowPort& port_;
    mutable std::mutex mutex_;
    std::vector<Cell> cells_;  // Pages x Max_Rows x Max_Cols, page after page
    int cursor_column_ = 0;
    int cursor_row_ = 0;
    bool caret_ = false;
    int active_page_ = 0;
    bool connected_ = false;
    Box box_;
    uint32_t scroll_bars_[2] = {0, 0};
    int refused_writes_ = 0;
    LRESULT bounds_answer_ = 1;
    std::function<void(uint32_t)> other_send_;
    OtherAnswer other_answer_;
    ValuesAnswer values_answer_;
    std::vector<DisplayMsg> applied_;  // in order of application
};

// Base fixture for tests that write to the screen: mailboxes, the program log, the display
// mailbox, a fake clock and a fake screen of 24 rows and 80 columns.
class FakeScreenTest : public LoggedTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Sets the screen's size and the session size to it.
    static void Set_Screen_Size(int rows, int cols);

    FreshMailboxes mailboxes_;
    FakeClock clock_;
    RecordingWindowPort port_;
    FakeScreen screen_{port_};
};

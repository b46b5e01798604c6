// Display messages: every screen change that the engine wants crosses to the window thread as
// one typed DisplayMsg in the display mailbox, queued with only the bytes its type uses and
// announced by UWM_DISPLAY_MSG to the main frame. Where the frame drains the whole mailbox on
// each announcement (the program's window side), a write is announced by one post while none
// is pending and the sender goes on; a read (types 4 and 9) is sent synchronously, so it is
// answered after every write queued before it. A run of one thread's writes (DisplayWriteRun)
// may share one mailbox buffer, which the drain applies message by message in order.
// Elsewhere (test doubles) each message is announced by a send that takes exactly one
// message with Display_Msg_Take.
#pragma once

#include <cstdint>
#include <type_traits>

#include "basecode/mailbox.h"
#include "platform/win_types.h"
#include "platform/window_port.h"

// Message types. 13 does not exist; the sender refuses it and anything outside 1..17.
constexpr uint32_t DISPLAY_MSG_CONNECTED = 1;
constexpr uint32_t DISPLAY_MSG_TEXT = 2;
constexpr uint32_t DISPLAY_MSG_SET_CURSOR = 3;
constexpr uint32_t DISPLAY_MSG_GET_CURSOR = 4;
constexpr uint32_t DISPLAY_MSG_CLEAR_PAGE = 5;
constexpr uint32_t DISPLAY_MSG_SCROLL_REGION = 6;
constexpr uint32_t DISPLAY_MSG_CARET = 7;
constexpr uint32_t DISPLAY_MSG_SELECT_PAGE = 8;
constexpr uint32_t DISPLAY_MSG_GET_PAGE = 9;
constexpr uint32_t DISPLAY_MSG_DRAW_BOX = 10;
constexpr uint32_t DISPLAY_MSG_ERASE_BOX = 11;
constexpr uint32_t DISPLAY_MSG_SCROLL_BAR = 12;
constexpr uint32_t DISPLAY_MSG_SCREEN_CHANGED = 14;
constexpr uint32_t DISPLAY_MSG_CHAR_CHANGED = 15;
constexpr uint32_t DISPLAY_MSG_GUI_REDRAW_ON = 16;
constexpr uint32_t DISPLAY_MSG_GUI_REDRAW_OFF = 17;

constexpr bool Display_Msg_Type_Valid(uint32_t type) {
    return type >= DISPLAY_MSG_CONNECTED && type <= DISPLAY_MSG_GUI_REDRAW_OFF && type != 13;
}

// Text types of a text message: odd ones leave the cursor, even ones move it behind the text.
// 1/2 one byte a cell, 3/4 double-byte characters, 5/6 one 16-bit character a cell (two
// bytes, high byte first).
constexpr uint32_t TEXT_TYPE_STAY = 1;
constexpr uint32_t TEXT_TYPE_MOVE = 2;
constexpr uint32_t TEXT_TYPE_DBCS_STAY = 3;
constexpr uint32_t TEXT_TYPE_DBCS_MOVE = 4;
constexpr uint32_t TEXT_TYPE_WIDE_STAY = 5;
constexpr uint32_t TEXT_TYPE_WIDE_MOVE = 6;

constexpr int DISPLAY_TEXT_MAX = 960;   // text bytes one message carries
constexpr int DISPLAY_TITLE_MAX = 132;  // box title bytes kept (plus the terminator)

// Scroll-bar values of type 12.
constexpr uint32_t SCROLL_BAR_HORZ = 0;
constexpr uint32_t SCROLL_BAR_VERT = 1;
constexpr uint32_t SCROLL_BAR_BOTH = 3;
constexpr uint32_t SCROLL_BAR_SHOW = 5;
constexpr uint32_t SCROLL_BAR_HIDE = 0;

// A screen area in cells, both corners inclusive.
struct DisplayRect {
    uint32_t left;
    uint32_t top;
    uint32_t right;
    uint32_t bottom;
};

struct DisplayTextFields {  // type 2
    uint32_t row;
    uint32_t column;
    uint32_t count;  // bytes of text used, at most DISPLAY_TEXT_MAX
    uint32_t attribute;
    uint32_t text_type;
    uint8_t mark;  // style bits: 1 blink, 2 italic, 4 bold, 8 underline
    char text[DISPLAY_TEXT_MAX];
};
struct DisplayCursorFields {  // type 3
    uint32_t column;
    uint32_t row;
    uint32_t notify;  // announce a new cursor field to the speech module
    uint32_t draw;    // passed to the cursor-line drawing
};
struct DisplayScrollFields {  // type 6
    uint32_t top;
    uint32_t left;
    uint32_t bottom;
    uint32_t right;
    uint32_t lines;
    uint32_t attribute;
};
struct DisplayBoxFields {               // types 10 and 11 (11 uses only the area)
    char title[DISPLAY_TITLE_MAX + 1];  // a copy: it never outlives the caller's text
    DisplayRect area;
};
struct DisplayScrollBarFields {  // type 12
    uint32_t bar;
    uint32_t show;
};
struct DisplayCharFields {  // type 15
    uint32_t character;     // low byte used
    uint32_t column;
    uint32_t row;
};

// One display message: the type, the ticket, then the fields of that type. Built on the
// caller's stack with the Display_Msg_* builders, which clear the fields of the type (a text
// message's text only as far as it is used). Only Display_Msg_Length bytes are queued.
struct DisplayMsg {
    uint32_t type;
    uint32_t ticket;  // types 4 and 9: names the sender that waits for the answer; else 0
    union {
        DisplayTextFields text;             // 2
        uint32_t value;                     // 1 connected flag, 5 and 8 page, 7 caret flag
        DisplayCursorFields cursor;         // 3
        DisplayScrollFields scroll;         // 6
        DisplayBoxFields box;               // 10, 11
        DisplayScrollBarFields scroll_bar;  // 12
        DisplayCharFields changed;          // 15
    };
};
static_assert(std::is_trivially_copyable_v<DisplayMsg>);
static_assert(sizeof(DisplayMsg) <= MBX_MAX_PAYLOAD);
static_assert(alignof(DisplayMsg) <= MBX_PAYLOAD_ALIGN);

// Bytes a message of this type (and, for text, this count) occupies in the mailbox; 0 for a
// type without fields of its own (refused by the sender).
int Display_Msg_Length(const DisplayMsg& msg);

// ---- Builders ----

// A cleared record of the type (any number, so refusals can be exercised).
DisplayMsg Display_Msg_Make(uint32_t type);
DisplayMsg Display_Msg_Connected(bool connected);
// Copies at most DISPLAY_TEXT_MAX bytes of text; count is kept as given so the sender can
// report and cut an oversize count.
DisplayMsg Display_Msg_Text(uint32_t row, uint32_t column, uint32_t count, const char* text,
                            uint32_t attribute, uint32_t text_type, uint8_t mark);
DisplayMsg Display_Msg_Set_Cursor(uint32_t column, uint32_t row, uint32_t notify, uint32_t draw);
DisplayMsg Display_Msg_Get_Cursor();
DisplayMsg Display_Msg_Clear_Page(uint32_t page);
DisplayMsg Display_Msg_Scroll_Region(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right,
                                     uint32_t lines, uint32_t attribute);
DisplayMsg Display_Msg_Caret(bool visible);
DisplayMsg Display_Msg_Select_Page(uint32_t page);
DisplayMsg Display_Msg_Get_Page();
// Copies at most DISPLAY_TITLE_MAX bytes of the title (null: empty).
DisplayMsg Display_Msg_Draw_Box(const char* title, const DisplayRect& area);
DisplayMsg Display_Msg_Erase_Box(const DisplayRect& area);
DisplayMsg Display_Msg_Scroll_Bar(uint32_t bar, uint32_t show);
DisplayMsg Display_Msg_Char_Changed(uint8_t character, uint32_t column, uint32_t row);

// ---- The screen's answer ----
// The screen answers the announcement of types 4 and 9 through the send's LRESULT: bit 62
// says an answer is present, bits 32..39 name the type it answers; for type 4 bits 0..15 hold
// the column and bits 16..31 the row (each a signed 16-bit value), for type 9 bits 0..31 the
// page. A result without bit 62 is a status: 0 applied, anything else the consumer's error.
constexpr LRESULT DISPLAY_RESULT_ANSWER = LRESULT{1} << 62;

constexpr LRESULT Display_Result_Cursor(int32_t column, int32_t row) {
    return DISPLAY_RESULT_ANSWER | (LRESULT{DISPLAY_MSG_GET_CURSOR} << 32) |
           (static_cast<LRESULT>(static_cast<uint16_t>(row)) << 16) |
           static_cast<LRESULT>(static_cast<uint16_t>(column));
}
constexpr LRESULT Display_Result_Page(int32_t page) {
    return DISPLAY_RESULT_ANSWER | (LRESULT{DISPLAY_MSG_GET_PAGE} << 32) |
           static_cast<LRESULT>(static_cast<uint32_t>(page));
}
// True when the result answers a message of that type.
constexpr bool Display_Result_Answers(LRESULT result, uint32_t type) {
    return (result & DISPLAY_RESULT_ANSWER) != 0 &&
           static_cast<uint32_t>((result >> 32) & 0xFF) == type;
}
constexpr int32_t Display_Result_Column(LRESULT result) {
    return static_cast<int16_t>(result & 0xFFFF);
}
constexpr int32_t Display_Result_Row(LRESULT result) {
    return static_cast<int16_t>((result >> 16) & 0xFFFF);
}
constexpr int32_t Display_Result_Page_Of(LRESULT result) {
    return static_cast<int32_t>(result & 0xFFFFFFFF);
}

// What the sender hands back for types 4 and 9; valid only when the screen answered.
struct DisplayAnswer {
    bool valid = false;
    int32_t column = 0;  // type 4
    int32_t row = 0;     // type 4
    int32_t page = 0;    // type 9
};

// ---- Mailbox and sender ----

// Creates the display mailbox ("Mbx_Create()\n" logged on failure; none is kept). Always 0.
int Win_Create_Display_Mbx();
// Deletes it ("Mbx_Delete()\n" logged on failure). Always 0.
int Win_Delete_Display_Mbx();
// The display mailbox; null while there is none.
Mailbox* Win_Get_Display_Mbx();

// Queues the used bytes of the message and announces it. Safe on any thread. On the window
// thread the message is applied before the call returns; elsewhere a write may return before
// it is applied (where the frame drains the mailbox), but every later read or flush sees it.
// A full mailbox makes the sender wait for the window thread to drain it, never drop the
// message. Result: 0 (also after shutdown began, for a text message refused for its row or
// column, and for a write announced without waiting), 1 for a refused type, a mailbox error,
// or the consumer's non-zero status. The answer of types 4 and 9 is filled only when the
// screen gave one; with the window side draining, the cursor may be answered from the
// engine's own record of it (below) without a round trip.
int Win_Send_Display_Msg(const DisplayMsg& msg, DisplayAnswer* answer = nullptr);
// Returns once every message queued so far is applied (nothing to do where each message is
// applied before its send returns). 0.
int Win_Flush_Display_Msgs();

// Gathers the announcements of one thread's writes while a run of them (a host screen's
// requests) is made: a write queued while Hold(true) is in force is not announced by itself,
// and whatever is owed is announced at Hold(false) and at the batch's end, so the window side
// takes the run in one drain and paints it once. A read or a flush still drains everything
// queued before it. The holder lets go before anything that may wait.
class DisplayAnnounceBatch {
  public:
    DisplayAnnounceBatch() = default;
    ~DisplayAnnounceBatch() { Hold(false); }
    DisplayAnnounceBatch(const DisplayAnnounceBatch&) = delete;
    DisplayAnnounceBatch& operator=(const DisplayAnnounceBatch&) = delete;
    void Hold(bool hold);
};

// Gathers this thread's writes while it lives (a host screen's data being interpreted), where
// the frame drains the mailbox: they are queued in as few mailbox buffers as hold them, so the
// queuing is paid once a buffer, not once a message. The gathered writes are queued, in
// order, when the buffer is full, before this thread's next read, flush or other queued
// message, before the sender asks the frame anything, and when the outermost run ends; the
// cursor record below counts them already for this thread. Runs nest. The window thread's
// own messages are applied at once as ever. Hold no run across anything that may wait.
class DisplayWriteRun {
  public:
    DisplayWriteRun();
    ~DisplayWriteRun();
    DisplayWriteRun(const DisplayWriteRun&) = delete;
    DisplayWriteRun& operator=(const DisplayWriteRun&) = delete;
};

// The cursor as the queued messages leave it, kept on the sending side: known after a cursor
// move, a page clear or select, or an answered cursor question, and followed through text
// writes; forgotten when the screen's size changes or the window side moves the cursor on
// its own. False when it is not known now, and for the window thread, after shutdown or
// while the window does not drain the display mailbox.
bool Display_Msg_Engine_Cursor(int* column, int* row);
// Told by the screen model whenever its cursor changes outside the applying of queued
// messages (a resize, the frame's own cursor moves): the record above is forgotten.
void Display_Msg_Note_Screen_Moved();

// ---- The consumer's side ----

// Takes the first queued message into out. False when none is waiting (or the queued bytes
// are not a whole display message, which is dropped).
bool Display_Msg_Take(DisplayMsg* out);
// The same with the mailbox's own answer: its code (0, or a mailbox error) is returned and
// *length is the size of the message taken (0 when none was waiting). out is filled (its used
// bytes only) only for a whole display message; any message taken is freed.
int Display_Msg_Get(DisplayMsg* out, int* length);
// True when length is the exact size of the message's type and count.
bool Display_Msg_Whole(const DisplayMsg& msg, int length);

// Applies every queued message in order through apply, keeping the answers of types 4 and 9
// for their senders; returns the answer kept for ticket (0 when there is none). Any later
// write is announced anew.
using DisplayApplyFn = LRESULT (*)(void* context, const DisplayMsg& msg);
LRESULT Display_Msg_Drain(DisplayApplyFn apply, void* context, LPARAM ticket);

// Rides with a window-thread send of UWM_DISPLAY_MSG when the frame drains the mailbox: the
// message is applied at once, ahead of whatever the engine has queued.
struct DisplayMsgPayload final : WindowPayload {
    explicit DisplayMsgPayload(const DisplayMsg& m) : msg(m) {}
    const DisplayMsg& msg;
};

// Marks the applying of one message on this thread: queued (in order, predicted by the
// engine's cursor record) or direct (the window thread's own, which it cannot predict).
class DisplayApplyScope {
  public:
    explicit DisplayApplyScope(bool queued);
    ~DisplayApplyScope();
    DisplayApplyScope(const DisplayApplyScope&) = delete;
    DisplayApplyScope& operator=(const DisplayApplyScope&) = delete;

  private:
    int was_;
};

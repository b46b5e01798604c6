#include "display/display_msg.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/mem_copy.h"
#include "basecode/screen_state.h"
#include "platform/clock.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

constexpr int Err_Row_Or_Column = 400;
constexpr int Err_Text_Too_Long = 401;
constexpr int Status_Refused_Type = 1;
// Sync sends to a full mailbox that may drain nothing before the write is given up.
constexpr int Full_Idle_Rounds = 3;
// How long a write waits for the pool when every buffer is held by other mailboxes.
constexpr int No_Buffer_Wait_Ms = 2000;
constexpr size_t Answer_Slots = 16;  // more than the threads that can wait at once

constexpr int Header_Bytes = static_cast<int>(offsetof(DisplayMsg, value));
constexpr int Text_Head_Bytes = Header_Bytes + static_cast<int>(offsetof(DisplayTextFields, text));
// Messages packed in one buffer each start on this boundary, so each can be read in place.
constexpr int Packed_Align = static_cast<int>(alignof(DisplayMsg));
static_assert(MBX_PAYLOAD_ALIGN % Packed_Align == 0);

constexpr int Packed_Start(int offset) {
    return (offset + Packed_Align - 1) / Packed_Align * Packed_Align;
}

std::atomic<Mailbox*> g_display_mbx{nullptr};
// A post of UWM_DISPLAY_MSG is on its way and has not started draining yet.
std::atomic<bool> g_announced{false};
std::atomic<uint32_t> g_next_ticket{1};
// Counts the window side's own cursor moves; a cursor record older than the count is void.
std::atomic<uint32_t> g_screen_moves{0};
// 1 while this thread applies queued messages, 0 while it applies its own, -1 otherwise.
thread_local int t_applying = -1;
// This thread's writes wait for a batch's release to be announced; owed: one was queued.
thread_local bool t_holding = false;
thread_local bool t_owed = false;
thread_local uint32_t t_owed_type = 0;

// The cursor as the queued messages leave it. Guarded by g_queue_lock, which also keeps the
// record in the order the messages are queued.
struct CursorRecord {
    bool known = false;
    int column = 0;
    int row = 0;
    int rows = 0;  // the screen the record assumes
    int cols = 0;
    uint32_t moves = 0;  // g_screen_moves when it became known
};
std::mutex g_queue_lock;
CursorRecord g_cursor;
uint64_t g_queued = 0;  // messages queued so far

// A copy of g_cursor that the host-data interpreter's cursor questions read without the lock
// (one question per text run). Written under g_queue_lock after every change of the record;
// the sequence is odd while a write is under way.
struct PublishedCursor {
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint64_t> place{0};  // known, column, row, rows, cols
    std::atomic<uint32_t> moves{0};
};
PublishedCursor g_published;

constexpr uint64_t Place_Known = uint64_t{1} << 63;

uint64_t Pack_Place(const CursorRecord& c) {
    auto field = [](int v) { return static_cast<uint64_t>(static_cast<uint16_t>(v)); };
    return (c.known ? Place_Known : 0) | field(c.column) << 48 | field(c.row) << 32 |
           field(c.rows) << 16 | field(c.cols);
}

// The caller holds g_queue_lock, so writers never overlap. The fields are stored with release
// after the odd count: a reader that sees any new field then sees the count moved.
void Publish_Cursor() {
    const uint32_t sequence = g_published.sequence.load(std::memory_order_relaxed);
    g_published.sequence.store(sequence + 1, std::memory_order_relaxed);
    g_published.place.store(Pack_Place(g_cursor), std::memory_order_release);
    g_published.moves.store(g_cursor.moves, std::memory_order_release);
    g_published.sequence.store(sequence + 2, std::memory_order_release);
}

// A consistent copy of the published record; returns the sequence it was published under.
uint32_t Read_Published(CursorRecord* out) {
    for (;;) {
        const uint32_t before = g_published.sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0) continue;
        const uint64_t place = g_published.place.load(std::memory_order_acquire);
        const uint32_t moves = g_published.moves.load(std::memory_order_acquire);
        if (g_published.sequence.load(std::memory_order_relaxed) != before) continue;
        auto field = [place](int shift) { return static_cast<int>((place >> shift) & 0xFFFF); };
        *out = CursorRecord{(place & Place_Known) != 0, field(48) & 0x7FFF, field(32), field(16),
                            field(0), moves};
        return before;
    }
}

// This thread's run of writes, gathered into one mailbox buffer (DisplayWriteRun): whole
// messages in queuing order, each from a Packed_Start offset; length ends at the last one.
struct WriteRun {
    int depth = 0;  // DisplayWriteRun scopes open on this thread
    // Read from the port when the outermost run began: the frame drains the mailbox and this
    // is not the window thread, so writes are gathered.
    bool gathers = false;
    int length = 0;
    int messages = 0;
    uint32_t last_type = 0;
    // g_published.sequence when the first message was gathered: while it still holds, no
    // other sender has queued since, and cursor is the record as the run leaves it.
    uint32_t seed = 0;
    CursorRecord cursor;
    alignas(MBX_PAYLOAD_ALIGN) uint8_t bytes[MBX_MAX_PAYLOAD]{};
};
// Constant-initialised, so reaching it costs no initialisation check.
constinit thread_local WriteRun t_run{};
int Hand_Over_Run();

// Answers of types 4 and 9 kept for their senders by ticket.
struct KeptAnswer {
    uint32_t ticket = 0;
    LRESULT result = 0;
};
std::mutex g_answer_lock;
KeptAnswer g_answers[Answer_Slots];
size_t g_answer_next = 0;

void Keep_Answer(uint32_t ticket, LRESULT result) {
    std::lock_guard<std::mutex> hold(g_answer_lock);
    g_answers[g_answer_next] = KeptAnswer{ticket, result};
    g_answer_next = (g_answer_next + 1) % Answer_Slots;
}

LRESULT Take_Answer(uint32_t ticket) {
    std::lock_guard<std::mutex> hold(g_answer_lock);
    for (KeptAnswer& a : g_answers) {
        if (a.ticket != ticket) continue;
        a.ticket = 0;
        return a.result;
    }
    return 0;
}

// Bytes of the fields of each type after the header; -1 for a type without a layout.
int Field_Bytes(uint32_t type) {
    switch (type) {
        case DISPLAY_MSG_CONNECTED:
        case DISPLAY_MSG_CLEAR_PAGE:
        case DISPLAY_MSG_CARET:
        case DISPLAY_MSG_SELECT_PAGE:
            return sizeof(uint32_t);
        case DISPLAY_MSG_TEXT:
            return static_cast<int>(offsetof(DisplayTextFields, text));
        case DISPLAY_MSG_SET_CURSOR:
            return sizeof(DisplayCursorFields);
        case DISPLAY_MSG_GET_CURSOR:
        case DISPLAY_MSG_GET_PAGE:
        case DISPLAY_MSG_SCREEN_CHANGED:
        case DISPLAY_MSG_GUI_REDRAW_ON:
        case DISPLAY_MSG_GUI_REDRAW_OFF:
            return 0;
        case DISPLAY_MSG_SCROLL_REGION:
            return sizeof(DisplayScrollFields);
        case DISPLAY_MSG_DRAW_BOX:
        case DISPLAY_MSG_ERASE_BOX:
            return sizeof(DisplayBoxFields);
        case DISPLAY_MSG_SCROLL_BAR:
            return sizeof(DisplayScrollBarFields);
        case DISPLAY_MSG_CHAR_CHANGED:
            return sizeof(DisplayCharFields);
        default:
            return -1;
    }
}

// The size a message with these leading bytes must have; 0 when they are no message.
int Wire_Length(const uint8_t* bytes, int length) {
    if (length < Header_Bytes) return 0;
    uint32_t type = 0;
    std::memcpy(&type, bytes, sizeof(type));
    const int fields = Field_Bytes(type);
    if (fields < 0) return 0;
    if (type != DISPLAY_MSG_TEXT) return Header_Bytes + fields;
    if (length < Text_Head_Bytes) return 0;
    uint32_t count = 0;
    std::memcpy(&count, bytes + Header_Bytes + offsetof(DisplayTextFields, count), sizeof(count));
    return count > static_cast<uint32_t>(DISPLAY_TEXT_MAX)
               ? 0
               : Text_Head_Bytes + static_cast<int>(count);
}

// True when the bytes are exactly one display message of their type (and count).
bool Is_Whole(const uint8_t* bytes, int length) {
    return length >= Header_Bytes && Wire_Length(bytes, length) == length;
}

// Asks the frame about a text message outside the screen; logs only when it agrees.
void Report_Out_Of_Range(bool row, uint32_t value, int max_index) {
    Hand_Over_Run();  // the frame may look at the screen: it sees what came before
    if (Send_To_Frame(UWM_SCREEN_BOUNDS_ERROR) == 0) return;
    if (row) {
        ERR_REPORT(Err_Row_Or_Column, "err: row=%d, max=%d\n", static_cast<int>(value), max_index);
    } else {
        ERR_REPORT(Err_Row_Or_Column, "err: col=%d, max=%d\n", static_cast<int>(value), max_index);
    }
}

void Know_Cursor(CursorRecord& c, int column, int row, int rows, int cols) {
    c = CursorRecord{true, column, row, rows, cols, g_screen_moves.load()};
}

// The screen's size in rows and columns.
struct ScreenSize {
    int rows;
    int cols;
};

ScreenSize Screen_Size_Now() {
    return ScreenSize{Screen_Last_Row() + 1, Screen_Last_Col() + 1};
}

// Follows the cursor through one message as the screen of that size applies it. Whatever the
// screen may apply otherwise than predicted forgets the record.
void Follow_Cursor(CursorRecord& c, const DisplayMsg& msg, ScreenSize size) {
    const int rows = size.rows;
    const int cols = size.cols;
    if (c.known && (c.rows != rows || c.cols != cols)) c.known = false;
    switch (msg.type) {
        case DISPLAY_MSG_SET_CURSOR:
            // The screen clamps a place outside it; that is left to a question.
            c.known = msg.cursor.column <= static_cast<uint32_t>(cols) &&
                      msg.cursor.row < static_cast<uint32_t>(rows);
            if (c.known) {
                Know_Cursor(c, static_cast<int>(msg.cursor.column),
                            static_cast<int>(msg.cursor.row), rows, cols);
            }
            break;
        case DISPLAY_MSG_TEXT: {
            const DisplayTextFields& t = msg.text;
            const bool stored = t.count > 0 && t.row < static_cast<uint32_t>(rows) &&
                                t.column <= static_cast<uint32_t>(cols) &&
                                t.text_type >= TEXT_TYPE_STAY && t.text_type <= TEXT_TYPE_WIDE_MOVE;
            if (!c.known || !stored || t.text_type % 2 != 0) break;
            const bool wide = t.text_type == TEXT_TYPE_WIDE_MOVE;
            const bool dbcs = t.text_type == TEXT_TYPE_DBCS_MOVE;
            if (dbcs && t.count % 2 != 0) {
                c.known = false;  // half a character: left to a question
                break;
            }
            const int count = static_cast<int>(t.count);
            const int column = static_cast<int>(t.column);
            c.column = column + std::min(wide ? count / 2 : count, cols - column);
            c.row = static_cast<int>(t.row);
            break;
        }
        case DISPLAY_MSG_CLEAR_PAGE:
            if (msg.value < 9) Know_Cursor(c, 0, 0, rows, cols);
            break;
        case DISPLAY_MSG_SELECT_PAGE:
            // A local page starts blank with the cursor home.
            if (msg.value >= 1 && msg.value < 9) Know_Cursor(c, 0, 0, rows, cols);
            break;
        case DISPLAY_MSG_CONNECTED:
            c.known = false;  // the view does more around a connect than the record follows
            break;
        default:
            break;
    }
}

// Calls fn with each whole message of a buffer of capacity bytes, in order; stops at bytes
// that are no message. A message is read in place where a whole DisplayMsg fits from its
// start, else from a copy of its bytes.
template <class Fn>
void For_Each_Message(const uint8_t* bytes, int length, int capacity, Fn fn) {
    for (int at = 0; at < length;) {
        const int size = Wire_Length(bytes + at, length - at);
        if (size == 0 || size > length - at) return;
        if (at + static_cast<int>(sizeof(DisplayMsg)) <= capacity) {
            // The bytes were copied in as a DisplayMsg, which begins its life there.
            fn(*std::launder(reinterpret_cast<const DisplayMsg*>(bytes + at)));
        } else {
            DisplayMsg copy;
            std::memcpy(&copy, bytes + at, static_cast<size_t>(size));
            fn(copy);
        }
        at = Packed_Start(at + size);
    }
}

// Whole messages to queue as one mailbox buffer; after, when not null, is the cursor record
// as they leave it, valid while g_published.sequence is still seed.
struct QueuedBytes {
    const uint8_t* bytes;
    int length;
    int capacity;
    const CursorRecord* after;
    uint32_t seed;
};

// Queues the bytes in order with the cursor record. 0 or the mailbox error.
int Queue(const QueuedBytes& q, uint64_t* position) {
    std::lock_guard<std::mutex> hold(g_queue_lock);
    const int rc = Mbx_Send_Msg(g_display_mbx.load(), q.bytes, q.length, 0);
    if (rc != 0) return rc;
    if (q.after != nullptr && g_published.sequence.load(std::memory_order_relaxed) == q.seed) {
        g_cursor = *q.after;
    } else {
        // Another sender queued meanwhile: the record follows the messages behind its.
        For_Each_Message(q.bytes, q.length, q.capacity,
                         [size = Screen_Size_Now()](const DisplayMsg& m) {
                             Follow_Cursor(g_cursor, m, size);
                         });
    }
    Publish_Cursor();
    *position = ++g_queued;
    return 0;
}

// Queues the bytes; a full mailbox is drained by the window thread first (a sync send that
// returns once it has applied what waits), so no write is lost while the window side runs.
int Queue_Waiting(const QueuedBytes& q, uint64_t* position) {
    int idle = 0;
    int waited_ms = 0;
    for (;;) {
        const int rc = Queue(q, position);
        if (rc != MBX_ERR_FULL && rc != MBX_ERR_NO_BUFFER) return rc;
        if (System_Shutdown_Requested() != 0) return 0;
        Mailbox* mbx = g_display_mbx.load();
        const int before = Mbx_Get_Count(mbx);
        Send_To_Frame(UWM_DISPLAY_MSG, 0, 0);
        if (Mbx_Get_Count(mbx) < before) continue;
        // The pool's buffers are held elsewhere (received packets, keys, log lines) and the
        // screen's own mailbox has nothing to give back: their holders free them soon.
        if (rc == MBX_ERR_NO_BUFFER && before == 0 && waited_ms < No_Buffer_Wait_Ms) {
            Platform_Sleep(1);
            ++waited_ms;
            continue;
        }
        if (++idle >= Full_Idle_Rounds) return rc;
    }
}

// Announces a queued write without waiting: one post while none is pending.
void Announce(uint32_t type) {
    if (t_holding) {
        t_owed = true;
        t_owed_type = type;
        return;
    }
    // A plain read first: while a drain is pending (the usual case within a screen) no locked
    // exchange is needed. A drain clears the flag before it takes the mailbox under its lock,
    // so a set flag read after this write was queued means that drain will see the write.
    if (g_announced.load() || g_announced.exchange(true)) return;
    if (!Post_To_Frame(UWM_DISPLAY_MSG, type, 0)) {
        g_announced.store(false);
        Send_To_Frame(UWM_DISPLAY_MSG, type, 0);
    }
}

// The sender's status for the frame's result.
int Take_Result(const DisplayMsg& msg, LRESULT result, DisplayAnswer* answer) {
    if (Display_Result_Answers(result, msg.type)) {
        if (answer != nullptr) {
            answer->valid = true;
            if (msg.type == DISPLAY_MSG_GET_CURSOR) {
                answer->column = Display_Result_Column(result);
                answer->row = Display_Result_Row(result);
            } else {
                answer->page = Display_Result_Page_Of(result);
            }
        }
        return 0;
    }
    if ((result & DISPLAY_RESULT_ANSWER) != 0) return 0;  // an answer to another sender's type
    return static_cast<int>(result);
}

// Queues this thread's gathered run as one buffer and announces it. 0 or the mailbox error
// (logged; the run is dropped, as a single message would be).
int Hand_Over_Run() {
    if (t_run.messages == 0) return 0;
    const QueuedBytes q{t_run.bytes, t_run.length, MBX_MAX_PAYLOAD, &t_run.cursor, t_run.seed};
    uint64_t position = 0;
    const int rc = Queue_Waiting(q, &position);
    const uint32_t type = t_run.last_type;
    t_run.messages = 0;
    t_run.length = 0;
    if (rc != 0) return ERR_REPORT(rc, "Mbx_Send_Msg()\n");
    if (position != 0) Announce(type);
    return 0;
}

// Adds a write to this thread's run; a run that cannot take it is handed over first.
int Gather(const DisplayMsg& msg, ScreenSize screen) {
    const int size = Display_Msg_Length(msg);
    int at = Packed_Start(t_run.length);
    if (t_run.messages > 0 && at + size > MBX_MAX_PAYLOAD) {
        const int rc = Hand_Over_Run();
        if (rc != 0) return rc;
    }
    if (t_run.messages == 0) {
        at = 0;
        t_run.seed = Read_Published(&t_run.cursor);
    }
    std::memcpy(t_run.bytes + at, &msg, static_cast<size_t>(size));
    t_run.length = at + size;
    ++t_run.messages;
    t_run.last_type = msg.type;
    Follow_Cursor(t_run.cursor, msg, screen);
    return 0;
}

// The record's cursor when it holds for the screen as it is now.
bool Cursor_Of(const CursorRecord& c, int* column, int* row) {
    if (!c.known || c.moves != g_screen_moves.load() || c.rows != Screen_Last_Row() + 1 ||
        c.cols != Screen_Last_Col() + 1) {
        return false;
    }
    if (column != nullptr) *column = c.column;
    if (row != nullptr) *row = c.row;
    return true;
}

// A cursor answer that reflects every message queued up to position becomes the record,
// unless a message was queued since or the window side moved the cursor meanwhile.
void Adopt_Cursor(const DisplayAnswer& answer, uint64_t position, uint32_t moves_before) {
    std::lock_guard<std::mutex> hold(g_queue_lock);
    if (!answer.valid || g_queued != position || g_screen_moves.load() != moves_before) return;
    Know_Cursor(g_cursor, answer.column, answer.row, Screen_Last_Row() + 1, Screen_Last_Col() + 1);
    g_cursor.moves = moves_before;
    Publish_Cursor();
}

}  // namespace

int Display_Msg_Length(const DisplayMsg& msg) {
    const int fields = Field_Bytes(msg.type);
    if (fields < 0) return 0;
    if (msg.type != DISPLAY_MSG_TEXT) return Header_Bytes + fields;
    return Text_Head_Bytes + static_cast<int>(std::min<uint32_t>(msg.text.count, DISPLAY_TEXT_MAX));
}

DisplayMsg Display_Msg_Make(uint32_t type) {
    DisplayMsg msg;
    msg.type = type;
    msg.ticket = 0;
    const int fields = Field_Bytes(type);
    // Only the fields the type queues are cleared; a text's bytes are written by its builder.
    std::memset(&msg.value, 0, fields < 0 ? sizeof(msg.text) : static_cast<size_t>(fields));
    return msg;
}

DisplayMsg Display_Msg_Connected(bool connected) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_CONNECTED);
    msg.value = connected ? 1 : 0;
    return msg;
}

DisplayMsg Display_Msg_Text(uint32_t row, uint32_t column, uint32_t count, const char* text,
                            uint32_t attribute, uint32_t text_type, uint8_t mark) {
    // Every field a text message queues is set here: nothing to clear first.
    DisplayMsg msg;
    msg.type = DISPLAY_MSG_TEXT;
    msg.ticket = 0;
    DisplayTextFields& t = msg.text;
    t.row = row;
    t.column = column;
    t.count = text != nullptr ? count : 0;
    t.attribute = attribute;
    t.text_type = text_type;
    t.mark = mark;
    if (text != nullptr) Mem_Copy(t.text, text, std::min<size_t>(count, sizeof(t.text)));
    return msg;
}

DisplayMsg Display_Msg_Set_Cursor(uint32_t column, uint32_t row, uint32_t notify, uint32_t draw) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_SET_CURSOR);
    msg.cursor = DisplayCursorFields{column, row, notify, draw};
    return msg;
}

DisplayMsg Display_Msg_Get_Cursor() {
    return Display_Msg_Make(DISPLAY_MSG_GET_CURSOR);
}

DisplayMsg Display_Msg_Clear_Page(uint32_t page) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_CLEAR_PAGE);
    msg.value = page;
    return msg;
}

DisplayMsg Display_Msg_Scroll_Region(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right,
                                     uint32_t lines, uint32_t attribute) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_SCROLL_REGION);
    msg.scroll = DisplayScrollFields{top, left, bottom, right, lines, attribute};
    return msg;
}

DisplayMsg Display_Msg_Caret(bool visible) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_CARET);
    msg.value = visible ? 1 : 0;
    return msg;
}

DisplayMsg Display_Msg_Select_Page(uint32_t page) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_SELECT_PAGE);
    msg.value = page;
    return msg;
}

DisplayMsg Display_Msg_Get_Page() {
    return Display_Msg_Make(DISPLAY_MSG_GET_PAGE);
}

DisplayMsg Display_Msg_Draw_Box(const char* title, const DisplayRect& area) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_DRAW_BOX);
    if (title != nullptr) {
        std::memcpy(msg.box.title, title, strnlen(title, DISPLAY_TITLE_MAX));
    }
    msg.box.area = area;
    return msg;
}

DisplayMsg Display_Msg_Erase_Box(const DisplayRect& area) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_ERASE_BOX);
    msg.box.area = area;
    return msg;
}

DisplayMsg Display_Msg_Scroll_Bar(uint32_t bar, uint32_t show) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_SCROLL_BAR);
    msg.scroll_bar = DisplayScrollBarFields{bar, show};
    return msg;
}

DisplayMsg Display_Msg_Char_Changed(uint8_t character, uint32_t column, uint32_t row) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_CHAR_CHANGED);
    msg.changed = DisplayCharFields{character, column, row};
    return msg;
}

int Win_Create_Display_Mbx() {
    if (g_display_mbx.load() != nullptr) return 0;
    Mailbox* mbx = nullptr;
    const int rc = Mbx_Create(&mbx);
    if (rc != 0) {
        ERR_REPORT(rc, "Mbx_Create()\n");
        return 0;
    }
    Mailbox* expected = nullptr;
    // Two racing creators keep one mailbox; the loser gives its own back.
    if (!g_display_mbx.compare_exchange_strong(expected, mbx)) Mbx_Delete(mbx);
    return 0;
}

int Win_Delete_Display_Mbx() {
    g_announced.store(false);  // an announcement lost with the mailbox must not mute the next
    const int rc = Mbx_Delete(g_display_mbx.exchange(nullptr));
    if (rc != 0) ERR_REPORT(rc, "Mbx_Delete()\n");
    return 0;
}

Mailbox* Win_Get_Display_Mbx() {
    return g_display_mbx.load();
}

int Win_Send_Display_Msg(const DisplayMsg& msg, DisplayAnswer* answer) {
    if (System_Shutdown_Requested() != 0) return 0;
    if (!Display_Msg_Type_Valid(msg.type)) return Status_Refused_Type;

    const DisplayMsg* queued = &msg;
    DisplayMsg cut;  // only a text message with an oversize count is rewritten
    const ScreenSize size = Screen_Size_Now();
    if (msg.type == DISPLAY_MSG_TEXT) {
        const DisplayTextFields& t = msg.text;
        if (!Screen_Size_Change_Pending() && !Screen_Bounds_Check_Off()) {
            const int last_row = size.rows - 1;
            const int last_col = size.cols - 1;
            if (t.row > static_cast<uint32_t>(last_row) + 1) {
                Report_Out_Of_Range(true, t.row, last_row);
                return 0;
            }
            if (t.column > static_cast<uint32_t>(last_col) + 1) {
                Report_Out_Of_Range(false, t.column, last_col);
                return 0;
            }
        }
        if (t.count > static_cast<uint32_t>(DISPLAY_TEXT_MAX)) {
            ERR_REPORT(Err_Text_Too_Long, "err: col=%d, max=%d\n", static_cast<int>(t.count),
                       DISPLAY_TEXT_MAX);
            std::memcpy(&cut, &msg, static_cast<size_t>(Text_Head_Bytes + DISPLAY_TEXT_MAX));
            cut.text.count = DISPLAY_TEXT_MAX;
            queued = &cut;
        }
    }

    const bool read = msg.type == DISPLAY_MSG_GET_CURSOR || msg.type == DISPLAY_MSG_GET_PAGE;
    if (t_run.gathers && !read) return Gather(*queued, size);
    const WindowPort& port = Window_Port();
    const bool drains = port.Drains_Display_Mailbox();
    if (drains && port.On_Window_Thread()) {
        // The window thread's own message is applied at once, as it always was.
        DisplayMsgPayload direct(*queued);
        return Take_Result(msg, Send_To_Frame(UWM_DISPLAY_MSG, msg.type, 0, &direct), answer);
    }
    if (msg.type == DISPLAY_MSG_GET_CURSOR) {
        int column = 0;
        int row = 0;
        if (Display_Msg_Engine_Cursor(&column, &row)) {
            if (answer != nullptr) *answer = DisplayAnswer{true, column, row, 0};
            return 0;
        }
    }

    DisplayMsg ask;  // a read carries its ticket
    if (read) {
        ask.type = msg.type;
        ask.ticket = g_next_ticket.fetch_add(1);
        if (ask.ticket == 0) ask.ticket = g_next_ticket.fetch_add(1);
        queued = &ask;
    }
    // Whatever this thread gathered goes first, so the read sees it.
    const int handed = Hand_Over_Run();
    if (handed != 0) return handed;
    const uint32_t moves_before = g_screen_moves.load();
    uint64_t position = 0;
    const QueuedBytes q{reinterpret_cast<const uint8_t*>(queued), Display_Msg_Length(*queued),
                        static_cast<int>(sizeof(DisplayMsg)), nullptr, 0};
    const int rc = Queue_Waiting(q, &position);
    if (rc != 0) return ERR_REPORT(rc, "Mbx_Send_Msg()\n");
    if (position == 0) return 0;  // shutdown began while the mailbox was full

    if (drains && !read) {
        Announce(msg.type);
        return 0;
    }
    const LRESULT result =
        Send_To_Frame(UWM_DISPLAY_MSG, msg.type, read ? static_cast<LPARAM>(ask.ticket) : 0);
    DisplayAnswer got;
    const int status = Take_Result(msg, result, &got);
    if (msg.type == DISPLAY_MSG_GET_CURSOR) Adopt_Cursor(got, position, moves_before);
    if (answer != nullptr && got.valid) *answer = got;
    return status;
}

DisplayWriteRun::DisplayWriteRun() {
    if (t_run.depth++ > 0) return;
    const WindowPort& port = Window_Port();
    t_run.gathers = port.Drains_Display_Mailbox() && !port.On_Window_Thread();
}

DisplayWriteRun::~DisplayWriteRun() {
    if (--t_run.depth > 0) return;
    t_run.gathers = false;
    Hand_Over_Run();
}

void DisplayAnnounceBatch::Hold(bool hold) {
    t_holding = hold;
    if (hold || !t_owed) return;
    t_owed = false;
    if (g_display_mbx.load() != nullptr) Announce(t_owed_type);
}

int Win_Flush_Display_Msgs() {
    const WindowPort& port = Window_Port();
    if (System_Shutdown_Requested() != 0 || !port.Drains_Display_Mailbox() ||
        port.On_Window_Thread()) {
        return 0;
    }
    Hand_Over_Run();
    Send_To_Frame(UWM_DISPLAY_MSG, 0, 0);
    return 0;
}

bool Display_Msg_Engine_Cursor(int* column, int* row) {
    // Only a sender whose writes queue behind the window's may trust the record.
    if (System_Shutdown_Requested() != 0) return false;
    if (t_run.messages > 0) {
        // This thread's run is ahead of the published record; while no other sender has
        // queued since it began, the run's own record is the answer.
        if (g_published.sequence.load(std::memory_order_acquire) == t_run.seed)
            return Cursor_Of(t_run.cursor, column, row);
        Hand_Over_Run();
    }
    const WindowPort& port = Window_Port();
    if (!port.Drains_Display_Mailbox() || port.On_Window_Thread()) return false;
    CursorRecord published;
    Read_Published(&published);
    return Cursor_Of(published, column, row);
}

void Display_Msg_Note_Screen_Moved() {
    if (t_applying != 1) g_screen_moves.fetch_add(1);
}

DisplayApplyScope::DisplayApplyScope(bool queued) : was_(t_applying) {
    t_applying = queued ? 1 : 0;
}

DisplayApplyScope::~DisplayApplyScope() {
    t_applying = was_;
}

bool Display_Msg_Take(DisplayMsg* out) {
    if (out == nullptr) return false;
    int length = 0;
    return Display_Msg_Get(out, &length) == 0 && length != 0 && Display_Msg_Whole(*out, length);
}

int Display_Msg_Get(DisplayMsg* out, int* length) {
    int taken = 0;
    MbxMessage* buffer = nullptr;
    const int rc = Mbx_Get_Msg(MBX_GET_TAKE, g_display_mbx.load(), &buffer, &taken);
    if (length != nullptr) *length = buffer != nullptr ? taken : 0;
    if (buffer == nullptr) return rc;
    const uint8_t* bytes = Mbx_Payload(buffer);
    if (out != nullptr && Is_Whole(bytes, taken)) {
        std::memcpy(out, bytes, static_cast<size_t>(taken));
    } else if (out != nullptr) {
        out->type = 0;  // not a message: nothing of it is handed on
    }
    Mbx_Free_Msg(buffer);
    return rc;
}

bool Display_Msg_Whole(const DisplayMsg& msg, int length) {
    return Is_Whole(reinterpret_cast<const uint8_t*>(&msg), length);
}

LRESULT Display_Msg_Drain(DisplayApplyFn apply, void* context, LPARAM ticket) {
    // Cleared first: a write queued from here on may not be seen below, so it posts anew.
    g_announced.store(false);
    // Everything waiting is taken and given back under one lock each, and applied where the
    // mailbox holds it: the message's one copy was the one into the pool. The bytes were
    // copied in, which begins a DisplayMsg's life there.
    DisplayApplyScope scope(true);
    while (MbxMessage* chain = Mbx_Take_All(g_display_mbx.load())) {
        for (const MbxMessage* buffer = chain; buffer != nullptr; buffer = Mbx_Next_Taken(buffer)) {
            // A buffer holds one message, or a sender's run of them in the order queued.
            For_Each_Message(Mbx_Payload(buffer), Mbx_Length(buffer), MBX_MAX_PAYLOAD,
                             [apply, context](const DisplayMsg& msg) {
                                 const LRESULT result = apply(context, msg);
                                 if (msg.ticket != 0 && Display_Result_Answers(result, msg.type))
                                     Keep_Answer(msg.ticket, result);
                             });
        }
        Mbx_Free_Chain(chain);
    }
    return ticket != 0 ? Take_Answer(static_cast<uint32_t>(ticket)) : 0;
}

// Display messages on their way to a window thread that drains the whole mailbox on each
// announcement, as the program's frame does: what is queued, what waits and what is seen.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "basecode/engine_state.h"
#include "basecode/mailbox.h"
#include "basecode/screen_state.h"
#include "display/display_msg.h"
#include "display/host_data.h"
#include "display/screen_output.h"
#include "display/screen_pages.h"
#include "platform/ui_messages.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"
#include "support/recording_window_port.h"

namespace {

constexpr int Rows = 24;
constexpr int Cols = 80;

// A window thread of its own that handles posts and sends in arrival order. With drains on,
// each UWM_DISPLAY_MSG applies the whole display mailbox to a screen model and a message of
// the window thread's own is applied at once; with drains off each send applies exactly one
// message, as the one-send-per-message doubles do. The thread can be held.
class DrainingWindow final : public WindowPort {
  public:
    DrainingWindow(ScreenPages& model, bool drains) : model_(model), drains_(drains) {
        thread_ = std::thread([this] { Run(); });
        Set_Window_Port(this);
    }
    ~DrainingWindow() override {
        Set_Window_Port(nullptr);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            held_ = false;
        }
        cv_.notify_all();
        thread_.join();
    }

    bool Post(WindowTarget, uint32_t msg, WPARAM wparam, LPARAM lparam,
              std::unique_ptr<WindowPayload>) override {
        auto event = std::make_shared<Event>(Event{msg, wparam, lparam, nullptr});
        std::lock_guard<std::mutex> lock(mutex_);
        if (msg == UWM_DISPLAY_MSG) ++posts_;
        events_.push_back(event);
        cv_.notify_all();
        return true;
    }
    LRESULT Send(WindowTarget, uint32_t msg, WPARAM wparam, LPARAM lparam,
                 WindowPayload* payload) override {
        if (On_Window_Thread()) return Handle(msg, lparam, payload);
        auto event = std::make_shared<Event>(Event{msg, wparam, lparam, payload});
        event->is_send = true;
        std::unique_lock<std::mutex> lock(mutex_);
        events_.push_back(event);
        cv_.notify_all();
        cv_.wait(lock, [&] { return event->done; });
        return event->result;
    }
    bool Drains_Display_Mailbox() const override { return drains_; }
    bool On_Window_Thread() const override {
        return std::this_thread::get_id() == thread_.get_id();
    }

    // While held, the window thread takes no event.
    void Hold(bool held) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = held;
        cv_.notify_all();
    }
    // Runs fn on the window thread between two events and waits for it.
    void Run_On_Window(std::function<void()> fn) {
        Job job(std::move(fn));
        Send(WindowTarget::MainFrame, Run_Job, 0, 0, &job);
    }
    int Cursor_Questions() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return questions_;
    }
    int Posts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return posts_;
    }
    // Sends from other threads that wait for the window thread.
    int Sends_Waiting() const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& e : events_)
            n += e->is_send ? 1 : 0;
        return n;
    }
    std::vector<std::string> Texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

  private:
    static constexpr uint32_t Run_Job = 0x81F0;
    struct Event {
        uint32_t msg;
        WPARAM wparam;
        LPARAM lparam;
        WindowPayload* payload;
        bool is_send = false;
        bool done = false;
        LRESULT result = 0;
    };
    struct Job final : WindowPayload {
        explicit Job(std::function<void()> f) : fn(std::move(f)) {}
        std::function<void()> fn;
    };

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return stop_ || (!held_ && !events_.empty()); });
            if (stop_ && events_.empty()) return;
            const std::shared_ptr<Event> event = events_.front();
            events_.pop_front();
            lock.unlock();
            const LRESULT result = Handle(event->msg, event->lparam, event->payload);
            lock.lock();
            event->result = result;
            event->done = true;
            cv_.notify_all();
        }
    }

    LRESULT Handle(uint32_t msg, LPARAM lparam, WindowPayload* payload) {
        if (msg == Run_Job) {
            static_cast<Job*>(payload)->fn();
            return 0;
        }
        if (msg == UWM_SCREEN_BOUNDS_ERROR) return 1;
        if (msg != UWM_DISPLAY_MSG) return 0;
        if (const auto* own = dynamic_cast<const DisplayMsgPayload*>(payload)) {
            DisplayApplyScope scope(false);
            return Apply(own->msg);
        }
        if (drains_) {
            return Display_Msg_Drain(
                [](void* self, const DisplayMsg& m) {
                    return static_cast<DrainingWindow*>(self)->Apply(m);
                },
                this, lparam);
        }
        DisplayMsg msg_taken;
        if (!Display_Msg_Take(&msg_taken)) return 0;
        DisplayApplyScope scope(true);
        return Apply(msg_taken);
    }

    LRESULT Apply(const DisplayMsg& m) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (m.type == DISPLAY_MSG_GET_CURSOR) ++questions_;
            if (m.type == DISPLAY_MSG_TEXT) texts_.emplace_back(m.text.text, m.text.count);
        }
        return model_.Apply(m);
    }

    ScreenPages& model_;
    const bool drains_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Event>> events_;
    bool held_ = false;
    bool stop_ = false;
    int questions_ = 0;
    int posts_ = 0;
    std::vector<std::string> texts_;
    std::thread thread_;
};

class DisplayPumpTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        Win_Create_Display_Mbx();
        Screen_Set_Last_Row(Rows - 1);
        Screen_Set_Last_Col(Cols - 1);
        model_.Set_Size(Rows, Cols);
    }
    void TearDown() override {
        Win_Delete_Display_Mbx();
        LoggedTest::TearDown();
    }
    static int Waiting() { return Mbx_Get_Count(Win_Get_Display_Mbx()); }
    std::string Row_Text(int row) const {
        std::string text;
        for (int c = 0; c < Cols; ++c)
            text += static_cast<char>(model_.Cell(0, row, c).character & 0xFF);
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    // Writes 0, 1, 2 ... (each followed by pad) on a thread of its own, in a run when asked,
    // while the window holds; once the writer waits for the window, checks what waits in the
    // mailbox, lets the window go and checks that every write came, in order.
    template <class CheckWaiting>
    void Write_Numbers_Into_A_Full_Mailbox(int writes, bool in_run, const std::string& pad,
                                           CheckWaiting check_waiting) {
        DrainingWindow window(model_, true);
        window.Hold(true);
        std::thread writer([writes, in_run, &pad] {
            std::optional<DisplayWriteRun> run;
            if (in_run) run.emplace();
            for (int i = 0; i < writes; ++i) {
                const std::string text = std::to_string(i) + pad;
                Display_Write_Text(i % Rows, 0, static_cast<int>(text.size()), text.c_str(),
                                   ATTR_NORMAL, TEXT_TYPE_STAY);
            }
        });
        // The writer waits for the window once the mailbox (or the pool) has no room.
        while (window.Sends_Waiting() == 0)
            std::this_thread::yield();
        check_waiting(Waiting());
        window.Hold(false);
        writer.join();
        Win_Flush_Display_Msgs();
        const std::vector<std::string> texts = window.Texts();
        ASSERT_EQ(texts.size(), static_cast<size_t>(writes));
        for (int i = 0; i < writes; ++i)
            EXPECT_EQ(texts[static_cast<size_t>(i)], std::to_string(i) + pad);
        EXPECT_FALSE(Logged("Mbx_Send_Msg()")) << Log();
    }

    FreshMailboxes mailboxes_;
    ScreenPages model_;
};

std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes)
        out += static_cast<char>(b);
    return out;
}

}  // namespace

// Each message is queued with the header and the fields of its type; a text message with
// its count of text bytes only.
TEST_F(DisplayPumpTest, MessagesQueueOnlyTheBytesTheyUse) {
    RecordingWindowPort port;  // takes nothing: each message stays queued to be looked at
    const std::string text(1000, 't');
    constexpr int Head = 8;
    constexpr int Text_Head = Head + static_cast<int>(offsetof(DisplayTextFields, text));
    struct Case {
        const char* name;
        DisplayMsg msg;
        int length;
    };
    const Case cases[] = {
        {"text of 5", Display_Msg_Text(1, 2, 5, text.c_str(), 7, 2, 0), Text_Head + 5},
        {"text of 0", Display_Msg_Text(1, 2, 0, text.c_str(), 7, 2, 0), Text_Head},
        {"text of 960", Display_Msg_Text(0, 0, 960, text.c_str(), 7, 1, 0), Text_Head + 960},
        {"text of 961, cut", Display_Msg_Text(0, 0, 961, text.c_str(), 7, 1, 0), Text_Head + 960},
        {"connected", Display_Msg_Connected(true), Head + 4},
        {"set cursor", Display_Msg_Set_Cursor(3, 4, 0, 1), Head + 16},
        {"get cursor", Display_Msg_Get_Cursor(), Head},
        {"box", Display_Msg_Draw_Box("title", DisplayRect{1, 1, 9, 5}),
         Head + static_cast<int>(sizeof(DisplayBoxFields))},
        {"screen changed", Display_Msg_Make(DISPLAY_MSG_SCREEN_CHANGED), Head},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Win_Send_Display_Msg(c.msg);
        MbxMessage* buffer = nullptr;
        int length = 0;
        Mbx_Get_Msg(MBX_GET_PEEK, Win_Get_Display_Mbx(), &buffer, &length);
        EXPECT_EQ(length, c.length);
        DisplayMsg out;
        ASSERT_TRUE(Display_Msg_Take(&out));
        EXPECT_EQ(out.type, c.msg.type);
        if (out.type == DISPLAY_MSG_TEXT) {
            EXPECT_EQ(std::string(out.text.text, out.text.count),
                      text.substr(0, length - Text_Head));
        }
        EXPECT_EQ(Waiting(), 0);
    }
}

// Writes return while the window thread is held; the engine's cursor follows them, so a
// cursor question costs no round trip; a question the record cannot answer, and any other
// read, goes to the window thread behind the writes.
TEST_F(DisplayPumpTest, ReadsAfterWritesSeeThem) {
    DrainingWindow window(model_, true);
    window.Hold(true);
    EXPECT_EQ(Display_Set_Cursor(10, 3), 0);
    EXPECT_EQ(Display_Write_Text(3, 10, 5, "hello", ATTR_NORMAL, TEXT_TYPE_MOVE), 0);
    EXPECT_EQ(Waiting(), 2) << "queued, not yet applied";
    EXPECT_EQ(window.Posts(), 1) << "one announcement for both";
    int column = -1;
    int row = -1;
    EXPECT_EQ(Display_Get_Cursor(&column, &row), 0);
    EXPECT_EQ(column, 15);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(Waiting(), 2) << "the question did not cross";

    window.Hold(false);
    EXPECT_EQ(Display_Query_Page(), 0);
    EXPECT_EQ(Row_Text(3), std::string(10, ' ') + "hello") << "the page question came behind";
    EXPECT_EQ(model_.Get_Cursor(false).x, 15);
    EXPECT_EQ(window.Cursor_Questions(), 0);

    // A place outside the screen is clamped by the screen: asked, not guessed.
    Display_Set_Cursor(200, 3);
    Display_Get_Cursor(&column, &row);
    EXPECT_EQ(column, Cols);
    EXPECT_EQ(window.Cursor_Questions(), 1);
    // So is a cursor the window side moves on its own.
    window.Run_On_Window([this] { model_.Set_Cursor(5, 6, false); });
    Display_Get_Cursor(&column, &row);
    EXPECT_EQ(column, 5);
    EXPECT_EQ(row, 6);
    EXPECT_EQ(window.Cursor_Questions(), 2);
    // The answer is the record again: the next question stays home.
    Display_Get_Cursor(&column, &row);
    EXPECT_EQ(window.Cursor_Questions(), 2);
}

// A batch's held writes are announced once, when it lets go or ends; a read within it still
// sees every write queued before it.
TEST_F(DisplayPumpTest, HeldWritesAreAnnouncedOnceWhenTheBatchLetsGo) {
    DrainingWindow window(model_, true);
    {
        DisplayAnnounceBatch batch;
        batch.Hold(true);
        Display_Write_Text(1, 0, 3, "one", ATTR_NORMAL, TEXT_TYPE_STAY);
        Display_Write_Text(2, 0, 3, "two", ATTR_NORMAL, TEXT_TYPE_STAY);
        EXPECT_EQ(window.Posts(), 0);
        EXPECT_EQ(Display_Query_Page(), 0);
        EXPECT_EQ(Row_Text(2), "two") << "the read drained what came before it";
        Display_Write_Text(3, 0, 5, "three", ATTR_NORMAL, TEXT_TYPE_STAY);
        EXPECT_EQ(window.Posts(), 0);
        batch.Hold(false);
        EXPECT_EQ(window.Posts(), 1);
        Display_Query_Page();
        EXPECT_EQ(Row_Text(3), "three");
        batch.Hold(true);
        Display_Write_Text(4, 0, 4, "four", ATTR_NORMAL, TEXT_TYPE_STAY);
        EXPECT_EQ(window.Posts(), 1);
    }
    EXPECT_EQ(window.Posts(), 2) << "the batch's end announced what it owed";
    Display_Query_Page();
    EXPECT_EQ(Row_Text(4), "four");
    // Without a hold each write announces itself again.
    window.Hold(true);
    Display_Write_Text(5, 0, 4, "five", ATTR_NORMAL, TEXT_TYPE_STAY);
    EXPECT_EQ(window.Posts(), 3);
    window.Hold(false);
}

// Host screen data gives the same screen and cursor whether each message waits for the
// window or the window drains them later, and asks the window nothing on the way.
TEST_F(DisplayPumpTest, HostDataCrossesWithoutCursorQuestions) {
    const std::string long_run(200, 'L');
    struct Case {
        const char* name;
        std::string data;
        int column;
        int row;
    };
    const Case cases[] = {
        {"plain and attributes", "AB\x1b[7mCD\x1b[0mE" + Bytes({0xFB, 0x12}) + "F", 3, 2},
        {"run over three rows", long_run, 70, 5},
        {"spaces and marks", std::string("a").append(Bytes({0xFE, 30, 0xF9, 0x04})).append("b"), 0,
         0},
        {"double-byte run",
         std::string("x").append(Bytes({0xFD, 0xA4, 0xA2, 0xA4, 0xA4, 0xFC})).append("y"), 10, 10},
        {"wide run", Bytes({0xFA, 0x00, 0x41, 0x00, 0x42, 0xFC}) + "z", 78, 7},
        {"up to the last cell", std::string(15, 'E'), 65, Rows - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Outcome {
            std::vector<std::string> rows;
            Point cursor;
            int questions;
        };
        const auto run = [&](bool drains) {
            ScreenPages model;
            model.Set_Size(Rows, Cols);
            DrainingWindow window(model, drains);
            Display_Set_Cursor(c.column, c.row);
            Display_Interpret_Host_Data(reinterpret_cast<const uint8_t*>(c.data.data()),
                                        static_cast<int>(c.data.size()), nullptr);
            Win_Flush_Display_Msgs();
            Outcome out{{}, model.Get_Cursor(false), window.Cursor_Questions()};
            for (int r = 0; r < Rows; ++r) {
                std::string row;
                for (int col = 0; col < Cols; ++col) {
                    const ScreenCell cell = model.Cell(0, r, col);
                    row += std::to_string(cell.character) + "/" + std::to_string(cell.mark) + ",";
                }
                out.rows.push_back(row);
            }
            int column = -1;
            int row = -1;
            if (drains) {
                EXPECT_TRUE(Display_Msg_Engine_Cursor(&column, &row));
                EXPECT_EQ(column, out.cursor.x);
                EXPECT_EQ(row, out.cursor.y);
            }
            return out;
        };
        const Outcome waited = run(false);
        const Outcome drained = run(true);
        EXPECT_EQ(drained.rows, waited.rows);
        EXPECT_EQ(drained.cursor.x, waited.cursor.x);
        EXPECT_EQ(drained.cursor.y, waited.cursor.y);
        EXPECT_GT(waited.questions, 0);
        EXPECT_EQ(drained.questions, 0);
        EXPECT_EQ(Waiting(), 0);
    }
}

// A writer that finds the mailbox full waits for the window thread instead of dropping.
TEST_F(DisplayPumpTest, AFullMailboxDelaysWritesAndLosesNone) {
    Write_Numbers_Into_A_Full_Mailbox(MBX_LIMIT + 50, false, "",
                                      [](int waiting) { EXPECT_GT(waiting, 0); });
}

// A window thread's own message is applied before its send returns, ahead of what the
// engine has queued, and the engine's cursor record is dropped for it.
TEST_F(DisplayPumpTest, TheWindowThreadsOwnMessagesApplyAtOnce) {
    DrainingWindow window(model_, true);
    Display_Set_Cursor(1, 1);
    window.Hold(true);
    Display_Write_Text(0, 0, 3, "abc", ATTR_NORMAL, TEXT_TYPE_STAY);
    window.Hold(false);
    window.Run_On_Window([this] {
        EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Set_Cursor(9, 9, 0, 0)), 0);
        EXPECT_EQ(model_.Get_Cursor(false).x, 9);
        DisplayAnswer answer;
        EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Get_Page(), &answer), 0);
        EXPECT_TRUE(answer.valid);
    });
    EXPECT_FALSE(Display_Msg_Engine_Cursor(nullptr, nullptr));
    Win_Flush_Display_Msgs();
    EXPECT_EQ(Row_Text(0), "abc");
}

// A run's writes wait on the sending thread and cross in as few buffers as hold them, in
// order: when a buffer is full, before a read, and at the run's end. The thread's cursor
// questions count its own gathered writes; the window thread's run applies at once.
TEST_F(DisplayPumpTest, ARunCrossesInWholeBuffersAndReadsSeeIt) {
    DrainingWindow window(model_, true);
    window.Hold(true);
    {
        DisplayWriteRun run;
        Display_Set_Cursor(10, 3);
        Display_Write_Text(3, 10, 5, "hello", ATTR_NORMAL, TEXT_TYPE_MOVE);
        EXPECT_EQ(Waiting(), 0) << "gathered, not queued";
        EXPECT_EQ(window.Posts(), 0);
        int column = -1;
        int row = -1;
        EXPECT_EQ(Display_Get_Cursor(&column, &row), 0);
        EXPECT_EQ(column, 15);
        EXPECT_EQ(row, 3);
        EXPECT_EQ(Waiting(), 0) << "the question stayed home";

        // Twenty full rows pass one buffer: the full one crosses by itself.
        const std::string line(Cols, 'x');
        for (int r = 4; r < Rows; ++r)
            Display_Write_Text(r, 0, Cols, line.c_str(), ATTR_NORMAL, TEXT_TYPE_STAY);
        EXPECT_EQ(Waiting(), 1) << "the full buffer went, the rest waits";
        window.Hold(false);
        EXPECT_EQ(Display_Query_Page(), 0);
        EXPECT_EQ(Row_Text(3), std::string(10, ' ') + "hello");
        EXPECT_EQ(Row_Text(Rows - 1), line) << "the read came behind the whole run";
        Display_Write_Text(2, 0, 4, "last", ATTR_NORMAL, TEXT_TYPE_MOVE);
        EXPECT_EQ(Row_Text(2), "");
    }
    Win_Flush_Display_Msgs();
    EXPECT_EQ(Row_Text(2), "last") << "the run's end handed it over";
    const std::vector<std::string> texts = window.Texts();
    ASSERT_EQ(texts.size(), 22u);
    EXPECT_EQ(texts.front(), "hello");
    EXPECT_EQ(texts.back(), "last");
    EXPECT_EQ(window.Cursor_Questions(), 0);

    window.Run_On_Window([this] {
        DisplayWriteRun run;
        Display_Write_Text(0, 0, 3, "own", ATTR_NORMAL, TEXT_TYPE_STAY);
        EXPECT_EQ(Row_Text(0), "own");
    });
}

// Another thread's message queued while a run is gathered lands before the run: the cursor
// record follows the mailbox's order, not the order the messages were made in.
TEST_F(DisplayPumpTest, ARunKeepsTheCursorRecordInQueuedOrder) {
    DrainingWindow window(model_, true);
    Display_Set_Cursor(2, 2);
    int column = -1;
    int row = -1;
    {
        DisplayWriteRun run;
        Display_Write_Text(0, 0, 3, "abc", ATTR_NORMAL, TEXT_TYPE_STAY);  // leaves the cursor
        std::thread other([] { Display_Set_Cursor(7, 7); });
        other.join();
        EXPECT_TRUE(Display_Msg_Engine_Cursor(&column, &row));
        EXPECT_EQ(column, 7);
        EXPECT_EQ(row, 7);
        Display_Write_Text(1, 0, 2, "de", ATTR_NORMAL, TEXT_TYPE_STAY);
        std::thread again([] { Display_Set_Cursor(4, 4); });
        again.join();
    }
    ASSERT_TRUE(Display_Msg_Engine_Cursor(&column, &row));
    Win_Flush_Display_Msgs();
    EXPECT_EQ(column, model_.Get_Cursor(false).x);
    EXPECT_EQ(row, model_.Get_Cursor(false).y);
    EXPECT_EQ(column, 4);
    EXPECT_EQ(Row_Text(1), "de");
    EXPECT_EQ(window.Cursor_Questions(), 0);
}

// A run that finds the mailbox full waits for the window thread and loses nothing.
TEST_F(DisplayPumpTest, ARunIntoAFullMailboxLosesNone) {
    Mbx_Set_Limit(Win_Get_Display_Mbx(), 2);
    Write_Numbers_Into_A_Full_Mailbox(120, true, std::string(60, '.'),
                                      [](int waiting) { EXPECT_EQ(waiting, 2); });
}

TEST_F(DisplayPumpTest, AfterShutdownNothingIsQueued) {
    DrainingWindow window(model_, true);
    System_Request_Shutdown();
    EXPECT_EQ(Display_Write_Text(0, 0, 3, "abc", ATTR_NORMAL, TEXT_TYPE_MOVE), 0);
    EXPECT_EQ(Display_Set_Cursor(4, 4), 0);
    int column = -5;
    EXPECT_EQ(Display_Get_Cursor(&column, nullptr), 0);
    EXPECT_EQ(column, -5);
    EXPECT_EQ(Win_Flush_Display_Msgs(), 0);
    EXPECT_EQ(Waiting(), 0);
    EXPECT_EQ(window.Posts(), 0);
    EXPECT_EQ(Row_Text(0), "");
}

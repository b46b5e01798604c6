// The frame's speech messages and timers against a fake speech client: what reaches it,
// what is logged and which timers start.
#include <string>
#include <vector>

#include "display/cdisplay.h"
#include "display/screen_output.h"
#include "frame_fixture.h"
#include "platform/qt/frame_timers.h"

namespace {

class FrameSpeechTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        FrameSeams::SpeechSeam& s = Frame_Seams().speech;
        s.is_speech_closed = [this] { return closed_answer_; };
        s.is_available = [this] { return available_; };
        s.start = [this](const std::string& name) {
            Add("start " + name);
            return 17;
        };
        s.open = [this](const std::string& name, int connections) {
            Add("open [" + name + "] " + std::to_string(connections));
            return open_result_;
        };
        s.close = [this] { Add("close"); };
        s.active_grammar = [] { return std::string("Yard.VBin"); };
        s.say_event_prompt = [this](int e) { Add("event " + std::to_string(e)); };
        s.say_text = [this](const std::string& t, int o) {
            Add("say " + t + " " + std::to_string(o));
        };
        s.screen_update_wide = [this](const std::u16string& t, int n, int c, int r, int f) {
            Add("wide " + std::string(t.begin(), t.end()) + " " + std::to_string(n) + " " +
                std::to_string(c) + " " + std::to_string(r) + " " + std::to_string(f));
        };
        s.screen_update = [this](const std::string& t, int n, int c, int r, int v) {
            Add("update " + t + " " + std::to_string(n) + " " + std::to_string(c) + " " +
                std::to_string(r) + " " + std::to_string(v));
        };
        s.find_field = [this](int c, int r) {
            Add("field " + std::to_string(c) + " " + std::to_string(r));
        };
        s.find_screen = [this](int id, int n, int k, int c, int r) {
            Add("screen " + std::to_string(id) + " " + std::to_string(n) + " " + std::to_string(k) +
                " " + std::to_string(c) + " " + std::to_string(r));
        };
        s.screen_buffer = [this] { Add("buffer"); };
        s.view_voice_off = [this] { Add("voice off"); };
    }

    void Add(std::string call) { calls_.push_back(std::move(call)); }

    // The frame shown and connected, with speech open.
    void Open_Connected(const std::string& lines) {
        ASSERT_NO_FATAL_FAILURE(Create("voice_enabled=1\r\ndebug_proto=80\r\n" + lines));
        ASSERT_NO_FATAL_FAILURE(Show());
        frame_->Connection_State_Changed(true);
        closed_answer_ = 0;
        calls_.clear();
    }

    LRESULT Send(uint32_t msg, WPARAM w, LPARAM l, WindowPayload* p) {
        return frame_->On_Message(msg, w, l, p);
    }

    int closed_answer_ = 1;
    bool available_ = false;
    int open_result_ = 0;
    std::vector<std::string> calls_;
};

TEST_F(FrameSpeechTest, StartBindsTheAgentOnceWithTheGrammarName) {
    ASSERT_NO_FATAL_FAILURE(Create());
    PayloadOf<std::string> name("grammar.xml");
    EXPECT_EQ(Send(UWM_VOICE_START, 0, 0, nullptr), 1);
    EXPECT_EQ(Send(UWM_VOICE_START, 0, 0, &name), 17);
    available_ = true;
    EXPECT_EQ(Send(UWM_VOICE_START, 0, 0, &name), 1);
    EXPECT_EQ(calls_, (std::vector<std::string>{"start grammar.xml"}));
}

struct OpenRow {
    const char* name;
    int closed_answer;
    int open_result;
    const char* grammar;  // null: none carried
    std::string settings;
    std::vector<std::string> calls;
    std::vector<std::string> logged;
};

void PrintTo(const OpenRow& row, std::ostream* os) {
    *os << row.name;
}

// One frame a row: an ended frame cannot start again in the same process.
class FrameSpeechOpenTest : public FrameSpeechTest, public testing::WithParamInterface<OpenRow> {};

TEST_P(FrameSpeechOpenTest, OpenLogsWhatTheSpeechClientAnswered) {
    const OpenRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Create("voice_enabled=1\r\n" + row.settings));
    closed_answer_ = row.closed_answer;
    open_result_ = row.open_result;
    PayloadOf<std::string> grammar(row.grammar != nullptr ? row.grammar : "");
    Send(UWM_VOICE_OPEN, 0, 0, row.grammar != nullptr ? &grammar : nullptr);
    EXPECT_EQ(calls_, row.calls);
    for (const std::string& line : row.logged)
        EXPECT_TRUE(Logged(line)) << line;
    EXPECT_EQ(frame_->Speech_State(), row.closed_answer);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FrameSpeechOpenTest,
    testing::Values(
        OpenRow{"OpenedWithTheGivenName",
                1,
                0,
                "Dock.xml",
                "",
                {"open [Dock.xml] 0"},
                {"vvoice: speech engine opened", "vvoice: active grammar=[Dock.xml]"}},
        OpenRow{"OpenedWithTheAgentsGrammar",
                1,
                0,
                nullptr,
                "",
                {"open [] 0"},
                {"vvoice: active grammar=[Yard]"}},
        OpenRow{"OpenFailed",
                1,
                5,
                "Dock.xml",
                "",
                {"open [Dock.xml] 0"},
                {"vvoice: open speech failure=0x00000005"}},
        OpenRow{"NotOpenedWithAGrammarText",
                -1,
                0,
                nullptr,
                "vangard_grammar_xml=/g.xml\r\n",
                {},
                {"vvoice: speech engine not opened"}},
        OpenRow{
            "NotOpenedWithoutOne", -1, 0, nullptr, "", {}, {"vvoice: no voice grammar defined!"}},
        OpenRow{"AlreadyOpen", 0, 0, nullptr, "", {}, {"vvoice: speech engine already opened"}}),
    [](const testing::TestParamInfo<OpenRow>& info) { return std::string(info.param.name); });

TEST_F(FrameSpeechTest, SpeechOffOrClosedTakesNoCall) {
    ASSERT_NO_FATAL_FAILURE(Create("voice_enabled=0\r\ndebug_proto=80\r\n"));
    PayloadOf<std::string> text("hello");
    Send(UWM_VOICE_OPEN, 0, 0, &text);
    Send(UWM_VOICE_CLOSE, 4, 0, nullptr);
    Send(UWM_VOICE_EVENT_PROMPT, 4, 0, nullptr);
    Send(UWM_VOICE_SAY_TEXT, 0, 1, &text);
    EXPECT_TRUE(calls_.empty());
    // The text was not said: the line says it went.
    EXPECT_TRUE(Logged("<<< WKZ_S48_TTS_FUNCTION: deallocated pointer @"));
}

TEST_F(FrameSpeechTest, ConnectedSpeechSaysAndCloses) {
    ASSERT_NO_FATAL_FAILURE(Open_Connected(""));
    PayloadOf<std::string> text("hello");
    Send(UWM_VOICE_SAY_TEXT, 0, 2, &text);
    Send(UWM_VOICE_EVENT_PROMPT, 9, 0, nullptr);
    Send(UWM_VOICE_CLOSE, 4, 0, nullptr);
    EXPECT_EQ(calls_, (std::vector<std::string>{"say hello 2", "event 9", "event 4", "close"}));
    EXPECT_TRUE(Logged("vvoice: speech engine closed"));
    EXPECT_EQ(frame_->Speech_State(), 1);
}

TEST_F(FrameSpeechTest, TheCursorComesBackPackedIntoTheSendersWord) {
    ASSERT_NO_FATAL_FAILURE(Open_Connected("screen_buffer_update=0\r\n"));
    frame_->View()->Display()->Set_Cursor(5, 3, false, false, 0);
    PayloadOf<uint32_t> word(0);
    Send(UWM_VVOICE_GET_CURSOR, 0, 0, &word);
    EXPECT_EQ(word.value, (3u << 8) | 5u);
}

TEST_F(FrameSpeechTest, WithTheScreenBufferAnUpdateOnlyStartsItsTimer) {
    ASSERT_NO_FATAL_FAILURE(Open_Connected("voice_findscreen_delay=70\r\n"));
    PayloadOf<std::u16string> text(u"ABC");
    Send(UWM_VOICE_SCREEN_UPDATE, 0, (3 << 16) | (4 << 8) | 2, &text);
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(frame_->Timers().Is_Running(TIMER_SPEECH_SCREEN_BUFFER));
    EXPECT_TRUE(Logged("mainap: SCREEN_UPDATE - voice_findscreen_delay[start]=70"));
    frame_->Speech_Screen_Buffer_Timer();
    EXPECT_FALSE(frame_->Timers().Is_Running(TIMER_SPEECH_SCREEN_BUFFER));
    EXPECT_EQ(calls_, (std::vector<std::string>{"buffer"}));
    EXPECT_TRUE(Logged("mainap: SCREEN_BUFFER - voice_findscreen_delay[stop]=70"));
}

TEST_F(FrameSpeechTest, WithoutItTheTextGoesToSpeechWhileTheSharedSlotIsFree) {
    ASSERT_NO_FATAL_FAILURE(
        Open_Connected("voice_findscreen_delay=70\r\nscreen_buffer_update=0\r\n"));
    PayloadOf<std::u16string> text(u"ABC");
    Send(UWM_VOICE_SCREEN_UPDATE, 0, (2 << 16) | (4 << 8) | 2, &text);
    EXPECT_EQ(calls_, (std::vector<std::string>{"wide ABC 2 4 2 0"}));
    EXPECT_TRUE(frame_->Timers().Is_Running(TIMER_SPEECH_SCREEN_UPDATE));
    calls_.clear();
    Send(UWM_VOICE_SCREEN_UPDATE, 0, (2 << 16) | (4 << 8) | 2, &text);
    EXPECT_TRUE(calls_.empty());
    // A character change passes at once, without a timer.
    PayloadOf<std::u16string> one(u"Z");
    Send(UWM_VOICE_SCREEN_TEXT, 0, (1 << 16) | (7 << 8) | 1, &one);
    EXPECT_EQ(calls_, (std::vector<std::string>{"wide Z 1 7 1 0"}));
    EXPECT_TRUE(Logged("mainap: screen update=[Z] len=1 - at x-col=7, y-row=1"));
}

TEST_F(FrameSpeechTest, TheWholeScreenGoesWithItsSizeAndFlag) {
    ASSERT_NO_FATAL_FAILURE(Open_Connected("voice_findscreen_delay=70\r\n"));
    int columns = 0;
    int rows = 0;
    Pspace_Get_Size(&columns, &rows);
    PayloadOf<std::string> screen("SCREEN");
    Send(UWM_VOICE_SCREEN_COMPLETE, 0, (1 << 16) | (3 << 8) | 2, &screen);
    const int value = (1 << 16) | (((columns << 8) | (rows & 0xFF)) & 0xFFFF);
    EXPECT_EQ(calls_, (std::vector<std::string>{"update SCREEN 6 3 2 " + std::to_string(value)}));
    EXPECT_TRUE(frame_->Timers().Is_Running(TIMER_SPEECH_SCREEN_UPDATE));
    EXPECT_TRUE(Logged("mainap: SCREEN-COMPLETE - voice_findscreen_delay[start]=70"));
}

TEST_F(FrameSpeechTest, TheUpdateTimerFindsTheScreenOrClosesSpeechTheServerRefused) {
    ASSERT_NO_FATAL_FAILURE(Open_Connected(""));
    Frame_Seams().speech.screen_id = [] { return 12; };
    frame_->Timers().Set_Timer(TIMER_SPEECH_SCREEN_UPDATE, 60000);
    frame_->Speech_Screen_Update_Timer();
    EXPECT_FALSE(frame_->Timers().Is_Running(TIMER_SPEECH_SCREEN_UPDATE));
    EXPECT_EQ(calls_, (std::vector<std::string>{"screen 12 0 1 80 25"}));
    EXPECT_TRUE(Logged("mainap: SCREEN_UPDATE - voice_findscreen_delay[stop]=50"));

    calls_.clear();
    Frame_Seams().speech.voice_allowed = [] { return false; };
    Record_Posts();
    frame_->Speech_Screen_Update_Timer();
    EXPECT_EQ(calls_, (std::vector<std::string>{"voice off"}));
    const auto posted = recorder_->Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, UWM_VOICE_CLOSE);
    EXPECT_EQ(posted[0].wparam, 21u);
}

TEST_F(FrameSpeechTest, FindFieldWaitsItsDelayOnATimer) {
    ASSERT_NO_FATAL_FAILURE(
        Open_Connected("voice_findfield_delay=0\r\nscreen_buffer_update=0\r\n"));
    frame_->View()->Display()->Set_Cursor(6, 2, false, false, 0);
    Send(UWM_VVOICE_FIND_FIELD, 0, 0, nullptr);
    EXPECT_TRUE(calls_.empty());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !calls_.empty(); }));
    EXPECT_EQ(calls_, (std::vector<std::string>{"field 6 2"}));
    EXPECT_TRUE(Logged("main: UWM_VVOICE_FIND_FIELD (6x2)"));
}

}  // namespace

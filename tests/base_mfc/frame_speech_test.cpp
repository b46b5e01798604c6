// The frame's speech messages and timers through the speech client, the agent library and
// the stand-in vendor: what reaches the vendor, what is logged and which timers start.
#include <memory>
#include <string>
#include <vector>

#include "basecode/session_identity.h"
#include "display/cdisplay.h"
#include "display/screen_output.h"
#include "engine/service_device.h"
#include "frame_fixture.h"
#include "network/service_parser.h"
#include "platform/qt/frame_timers.h"
#include "qvspeech/speech_client.h"
#include "support/speech_install.h"

namespace {

class FrameSpeechTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        speech_ = std::make_unique<SpeechInstall>(home_.Program(), "", true);
        // The grammar exists as a source and a compiled file under one base name. The test of a
        // failing start relies on none.xml not being written here.
        home_.Write_File("yard.vbin", "compiled");
        home_.Write_File("yard.xml", "<grammar/>");
    }
    void TearDown() override {
        QVVV_API_Shutdown();
        Service_Device_Init();
        Connect_Set_Server_Version(0);
        FrameTest::TearDown();
        speech_.reset();
    }

    // Calls the handler directly instead of queueing, so a payload on the caller's stack lives
    // until the handler has returned.
    LRESULT Send(uint32_t msg, WPARAM w, LPARAM l, WindowPayload* p) {
        return frame_->On_Message(msg, w, l, p);
    }
    // Gives 0 when the agent was bound and 1 when the start was refused.
    LRESULT Start(const std::string& grammar = "yard.xml") {
        PayloadOf<std::string> name(grammar);
        return Send(UWM_VOICE_START, 0, 0, &name);
    }
    // A null grammar sends no payload at all, which is the case of an open without a name. The
    // empty string merely gives the unused payload something valid to hold, as a std::string must
    // not be built from null.
    void Open(const char* grammar = "yard.xml") {
        PayloadOf<std::string> name(grammar != nullptr ? grammar : "");
        Send(UWM_VOICE_OPEN, 0, 0, grammar != nullptr ? &name : nullptr);
    }

    // The server's session options with its voice flag.
    static void Server_Voice(int flag) {
        // The voice flag is the last field of the request. The text goes through the real parser,
        // whose service number and entry are handed to the session options, so the flag is set the
        // way a request sets it.
        std::string request = "aA0000020~0000~000~0~0~0~" + std::to_string(flag) + "~";
        ServiceEntry entry;
        int service = 0;
        ASSERT_EQ(Service_Parse_Request(request.data(), static_cast<int>(request.size()), &service,
                                        &entry),
                  0);
        ServiceResult result;
        ASSERT_EQ(Service_Session_Options(service, entry, result), 0);
    }

    // The frame shown and connected, with speech open, on a server that allows voice.
    void Open_Connected(const std::string& lines) {
        // The test's own lines come after the two common ones. The order below matters: the
        // server's flag is set before the connection, and the agent is bound before speech is
        // opened.
        ASSERT_NO_FATAL_FAILURE(Create("voice_enabled=1\r\ndebug_proto=80\r\n" + lines));
        ASSERT_NO_FATAL_FAILURE(Show());
        ASSERT_NO_FATAL_FAILURE(Server_Voice(1));
        frame_->Connection_State_Changed(true);
        ASSERT_EQ(Start(), 0);
        Open();
        ASSERT_EQ(QVVV_API_Is_Speech_Closed(), 0);
        // Drops the calls made by opening, so that a test compares what its own messages caused.
        Vendor_Calls();
    }

    // Takes the record and empties it: a second call returns what was added since the first.
    std::string Vendor_Calls() { return speech_->Vendor_Calls(); }
    // The mirror holds the text at the place (the vendor's screen question).
    int Screen_Shows(const char16_t* text, int column, int row) {
        frame_->Speech_Screen_Update_Timer();
        return speech_->Te<int(const char16_t*, int, int)>("Standin_Fire_Screen")(text, column,
                                                                                  row);
    }

    // Held by pointer so that TearDown can release the installation at its chosen point, after the
    // base class.
    std::unique_ptr<SpeechInstall> speech_;
};

// A start without a name and one with an unknown grammar are refused but do not use up the single
// binding: the third start still succeeds.
TEST_F(FrameSpeechTest, StartBindsTheAgentOnceWithTheGrammarName) {
    ASSERT_NO_FATAL_FAILURE(Create());
    EXPECT_EQ(Send(UWM_VOICE_START, 0, 0, nullptr), 1);
    EXPECT_EQ(Start("none.xml"), 1);
    EXPECT_TRUE(Logged("QVVV_API_Initialize: failed to find grammar file=["));
    EXPECT_EQ(QVVV_API_Is_Available(), 0);
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(QVVV_API_Is_Available(), 1);
    EXPECT_TRUE(Logged("------- VOCASTRAND -------"));
    EXPECT_TRUE(Logged("QVVV: Vocastrand engine version=1.0.0(104)"));
    EXPECT_TRUE(Logged("Vocastrand.dll crc32=0x"));
    // Bound once: a second start is refused without loading again.
    EXPECT_EQ(Start(), 1);
    Send(UWM_VOICE_SHUTDOWN, 0, 0, nullptr);
    EXPECT_EQ(QVVV_API_Is_Available(), 0);
}

TEST_F(FrameSpeechTest, OpenLogsWhatTheSpeechClientAnswered) {
    ASSERT_NO_FATAL_FAILURE(Create("voice_enabled=1\r\n"));
    ASSERT_EQ(Start(), 0);
    // Makes the vendor's next open fail with 5, the number expected in the log line.
    speech_->Te<void(int, int)>("Standin_Set_Results")(5, 0);
    Open("yard.xml");
    EXPECT_TRUE(Logged("vvoice: open speech failure=0x00000005"));
    EXPECT_EQ(frame_->Speech_State(), 1);
    // Closes what the failed attempt left, and the record is emptied before the second open so
    // that the exact comparison holds one opening.
    QVVV_API_Close_Speech();
    speech_->Te<void(int, int)>("Standin_Set_Results")(0, 0);
    Vendor_Calls();
    Open("yard.xml");
    EXPECT_TRUE(Logged("vvoice: speech engine opened"));
    EXPECT_TRUE(Logged("vvoice: active grammar=[yard.xml]"));
    // The vendor gets the full path although the message carried the bare name; the log line keeps
    // the name as sent.
    EXPECT_EQ(Vendor_Calls(), "VVTEInit " + home_.Path("yard.xml") +
                                  "\nVVTERegisterSemanticCallback\nVVTESession 1 0\n");
    // An open while speech is open reaches the log and leaves the state at 0, the value of a
    // successful open; the failed open above gave 1.
    Open(nullptr);
    EXPECT_TRUE(Logged("vvoice: speech engine already opened"));
    EXPECT_EQ(frame_->Speech_State(), 0);
}

TEST_F(FrameSpeechTest, WithoutANameTheAgentsGrammarIsShown) {
    ASSERT_NO_FATAL_FAILURE(Create("voice_enabled=1\r\n"));
    ASSERT_EQ(Start(), 0);
    Open(nullptr);
    // Here the log shows the agent's own form, the full path without an extension, in contrast to
    // the plain yard.xml of a named open.
    EXPECT_TRUE(Logged("vvoice: active grammar=[" + home_.Path("yard") + "]"));
}

TEST_F(FrameSpeechTest, SpeechOffOrClosedTakesNoCall) {
    ASSERT_NO_FATAL_FAILURE(Create("voice_enabled=0\r\ndebug_proto=80\r\n"));
    // The agent binds even with voice switched off; it is the later messages that must not reach
    // the vendor.
    ASSERT_EQ(Start(), 0);
    PayloadOf<std::string> text("hello");
    Send(UWM_VOICE_OPEN, 0, 0, &text);
    Send(UWM_VOICE_CLOSE, 4, 0, nullptr);
    Send(UWM_VOICE_EVENT_PROMPT, 4, 0, nullptr);
    Send(UWM_VOICE_SAY_TEXT, 0, 1, &text);
    EXPECT_EQ(Vendor_Calls(), "");
    // The text was not said: the line says it went.
    EXPECT_TRUE(Logged("<<< WKZ_S48_TTS_FUNCTION: deallocated pointer @"));
}

TEST_F(FrameSpeechTest, ConnectedSpeechSaysAndCloses) {
    ASSERT_NO_FATAL_FAILURE(Open_Connected(""));
    PayloadOf<std::string> text("hello");
    // lparam is the number of characters to say: 2 of "hello" gives "he".
    Send(UWM_VOICE_SAY_TEXT, 0, 2, &text);
    Send(UWM_VOICE_EVENT_PROMPT, 9, 0, nullptr);
    Send(UWM_VOICE_CLOSE, 7, 0, nullptr);
    // The close was sent last, yet its VVTEClose stands before the spoken texts. The record is not
    // in the order of the messages, so the expected text must not be sorted to match them.
    EXPECT_EQ(Vendor_Calls(),
              "VVTESession 1 1\nVVTEClose\nVVSayStringA he\nVVSayStringA this is the loudest\n"
              "VVSayStringA voice is shutting down\n");
    EXPECT_TRUE(Logged("vvoice: speech engine closed"));
    EXPECT_EQ(frame_->Speech_State(), 1);
}

TEST_F(FrameSpeechTest, TheCursorIsAnsweredIntoTheAsker) {
    ASSERT_NO_FATAL_FAILURE(Open_Connected("screen_buffer_update=0\r\n"));
    frame_->View()->Display()->Set_Cursor(5, 3, false, false, 0);
    // Shared between the test and the message, so the answer written by the handler can be read
    // here after the call.
    auto request = std::make_shared<SpeechCursorRequest>();
    PayloadOf<std::shared_ptr<SpeechCursorRequest>> payload(request);
    Send(UWM_VVOICE_GET_CURSOR, 0, 0, &payload);
    EXPECT_TRUE(request->done);
    // The row is in the high byte and the column in the low one: column 5, row 3 gives 3 x 256 + 5
    // = 773.
    EXPECT_EQ(request->word, (3u << 8) | 5u);
}

TEST_F(FrameSpeechTest, WithTheScreenBufferAnUpdateOnlyStartsItsTimer) {
    ASSERT_NO_FATAL_FAILURE(Open_Connected("voice_findscreen_delay=70\r\n"));
    PayloadOf<std::u16string> text(u"ABC");
    // lparam packs length, column and row, from the high part down: 3 characters at column 4, row
    // 2 is 0x030402.
    Send(UWM_VOICE_SCREEN_UPDATE, 0, (3 << 16) | (4 << 8) | 2, &text);
    EXPECT_TRUE(frame_->Timers().Is_Running(TIMER_SPEECH_SCREEN_BUFFER));
    EXPECT_TRUE(Logged("mainap: SCREEN_UPDATE - voice_findscreen_delay[start]=70"));
    // Called by hand in place of waiting the 70 milliseconds; the handler has to stop its own
    // timer, as the next check shows.
    frame_->Speech_Screen_Buffer_Timer();
    EXPECT_FALSE(frame_->Timers().Is_Running(TIMER_SPEECH_SCREEN_BUFFER));
    EXPECT_TRUE(Logged("mainap: SCREEN_BUFFER - voice_findscreen_delay[stop]=70"));
    // 0 is the expected answer: with the screen buffer on, the text of the message itself is not
    // handed to speech.
    EXPECT_EQ(Screen_Shows(u"ABC", 4, 2), 0);
}

TEST_F(FrameSpeechTest, WithoutItTheTextGoesToSpeechWhileTheSharedSlotIsFree) {
    ASSERT_NO_FATAL_FAILURE(
        Open_Connected("voice_findscreen_delay=70\r\nscreen_buffer_update=0\r\n"));
    PayloadOf<std::u16string> text(u"ABC");
    // The length is 2 although the payload has three characters, so "AB" arrives and the third
    // cell stays blank, as the comparison with "AB " shows.
    Send(UWM_VOICE_SCREEN_UPDATE, 0, (2 << 16) | (4 << 8) | 2, &text);
    EXPECT_TRUE(frame_->Timers().Is_Running(TIMER_SPEECH_SCREEN_UPDATE));
    EXPECT_EQ(Screen_Shows(u"AB ", 4, 2), 1);
    // A character change passes at once, without a timer.
    PayloadOf<std::u16string> one(u"Z");
    Send(UWM_VOICE_SCREEN_TEXT, 0, (1 << 16) | (7 << 8) | 1, &one);
    EXPECT_EQ(Screen_Shows(u"Z", 7, 1), 1);
    EXPECT_TRUE(Logged("mainap: screen update=[Z] len=1 - at x-col=7, y-row=1"));
}

TEST_F(FrameSpeechTest, TheWholeScreenGoesWithItsSizeAndFlag) {
    ASSERT_NO_FATAL_FAILURE(Open_Connected("voice_findscreen_delay=70\r\n"));
    PayloadOf<std::string> screen("SCREEN");
    // 3 and 2 are the size and 1 is the flag; 3 x 2 makes the six characters of "SCREEN". This
    // payload is an 8-bit string, unlike the UTF-16 text of the updates.
    Send(UWM_VOICE_SCREEN_COMPLETE, 0, (1 << 16) | (3 << 8) | 2, &screen);
    EXPECT_TRUE(frame_->Timers().Is_Running(TIMER_SPEECH_SCREEN_UPDATE));
    EXPECT_TRUE(Logged("mainap: SCREEN-COMPLETE - voice_findscreen_delay[start]=70"));
    // A block of rows of the screen's width from the first row.
    EXPECT_EQ(Screen_Shows(u"SCREEN", 0, 0), 1);
}

TEST_F(FrameSpeechTest, TheUpdateTimerFindsTheScreenOrClosesSpeechTheServerRefused) {
    ASSERT_NO_FATAL_FAILURE(Open_Connected(""));
    Connect_Set_Server_Version(12);
    // A minute is far longer than the test runs, so the timer cannot fire by itself and its stop
    // below is the work of the handler called by hand.
    frame_->Timers().Set_Timer(TIMER_SPEECH_SCREEN_UPDATE, 60000);
    frame_->Speech_Screen_Update_Timer();
    EXPECT_FALSE(frame_->Timers().Is_Running(TIMER_SPEECH_SCREEN_UPDATE));
    EXPECT_EQ(Vendor_Calls(), "VVTEFindScreen\n");
    EXPECT_TRUE(Logged("mainap: SCREEN_UPDATE - voice_findscreen_delay[stop]=50"));
    EXPECT_TRUE(Logged("vvoice: *----- VVOICE_Screen_Find() - !!! screen change !!! -----*"));

    // The server withdraws its permission while speech is open. The handler then makes no vendor
    // call and posts a close with reason 21 instead of closing at once.
    ASSERT_NO_FATAL_FAILURE(Server_Voice(0));
    Record_Posts();
    frame_->Speech_Screen_Update_Timer();
    EXPECT_EQ(Vendor_Calls(), "");
    EXPECT_TRUE(Logged("vvoice: voice disabled by the server"));
    const auto posted = recorder_->Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, UWM_VOICE_CLOSE);
    EXPECT_EQ(posted[0].wparam, 21u);
    // The close says why, and speech stays closed.
    Send(posted[0].msg, posted[0].wparam, 0, nullptr);
    EXPECT_NE(Vendor_Calls().find("VVSayStringA voice is disabled by the server"),
              std::string::npos);
    EXPECT_EQ(QVVV_API_Is_Speech_Closed(), 1);
}

TEST_F(FrameSpeechTest, FindFieldWaitsItsDelayOnATimer) {
    ASSERT_NO_FATAL_FAILURE(
        Open_Connected("voice_findfield_delay=0\r\nscreen_buffer_update=0\r\n"));
    frame_->View()->Display()->Set_Cursor(6, 2, false, false, 0);
    Send(UWM_VVOICE_FIND_FIELD, 0, 0, nullptr);
    // Even a delay of 0 goes through a timer, so nothing has reached the vendor when the message
    // returns.
    EXPECT_EQ(Vendor_Calls(), "");
    std::string calls;
    // Runs the event loop until the timer has fired. Reading the record empties it, so the calls
    // are gathered in a string that can still be compared afterwards. The result gives the column
    // before the row.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        calls += Vendor_Calls();
        return !calls.empty();
    }));
    EXPECT_EQ(calls, "VVTEFindField 6 2\n");
    EXPECT_TRUE(Logged("main: UWM_VVOICE_FIND_FIELD (6x2)"));
}

}  // namespace

// The session, voice and companion services through the parser and the dispatcher:
// the screen size's clamps, the frame query's tries, the cipher key outside its mode, the
// voice functions, a pushed configuration and its restart, a new session id, the presentation
// space and the companion's answer. The printer's services are tested with the printer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "basecode/speech_link.h"
#include "display/screen_output.h"
#include "encryption/session_cipher.h"
#include "network/service_companion.h"
#include "network/service_dispatch.h"
#include "network/service_parser.h"
#include "network/service_screen.h"
#include "network/service_session.h"
#include "network/service_voice.h"
#include "network/session_end.h"
#include "platform/ui_messages.h"
#include "support/fake_companion_link.h"
#include "support/fake_screen.h"
#include "support/recording_voice_link.h"

namespace {

// Answers from a flag the test sets and counts Escapes instead of sending them, so a test can
// prove that one was sent or that none was.
class RecordingLink final : public EngineLink {
  public:
    bool Host_Menu_Active() override { return menu_active; }
    void Send_Escape() override { ++escapes; }
    bool menu_active = false;
    int escapes = 0;
};

// Each test starts with a fresh handler table holding the four services and with host_port 3006
// loaded. The handlers, engine link, cipher mode, server version and status observer are shared by
// the process, so TearDown puts them back; the client state and the stop request are restored by
// the tests that change them.
class ServiceHandlersTest : public FakeScreenTest {
  protected:
    void SetUp() override {
        FakeScreenTest::SetUp();
        Ini_Bind_Buffer();
        Service_Reset_Handlers();
        Service_Screen_Init();
        Service_Session_Init();
        Service_Voice_Init();
        Service_Companion_Init();
        Set_Engine_Link(&link_);
        Load("host_port=3006\r\n");
    }
    void TearDown() override {
        Set_Engine_Link(nullptr);
        // The restart test's observer refers to a local vector that is gone by now, so it must not
        // see another status.
        Connect_Set_Status_Observer({});
        Crypt_Set_Mode(CRYPT_MODE_OFF);
        Connect_Set_Server_Version(0);
        Service_Reset_Handlers();
        FakeScreenTest::TearDown();
    }

    void Load(const std::string& lines) {
        Config_Reset_Memory();
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + lines);
        ASSERT_EQ(Config_Load_All(0), 0);
    }

    // The request as the server builds it: opaque byte, 'A', '0', the scramble value in four
    // digits, the service number in two, '~', then the fields.
    static std::string Request(int service, const std::string& fields, int scramble = 0) {
        char head[16];
        // Service 48 with scramble 321 gives 0A0032148~, ten characters, which fit with the
        // terminator as long as both numbers keep to their digits.
        std::snprintf(head, sizeof(head), "0A0%04d%02d~", scramble, service);
        return head + fields;
    }
    int Run(int service, const std::string& fields, int scramble = 0) {
        // Kept in a named string until the dispatcher has returned, because the parser gets a
        // writable pointer into it and the entry may still refer to that text.
        std::string request = Request(service, fields, scramble);
        ServiceEntry entry;
        int number = 0;
        EXPECT_EQ(Service_Parse_Request(request.data(), static_cast<int>(request.size()), &number,
                                        &entry),
                  0);
        return Service_Dispatch(number, entry, Service_Result());
    }
    std::vector<RecordedMessage> Posts(uint32_t msg) {
        std::vector<RecordedMessage> found;
        // Take empties the port, so sent messages and those of other kinds are lost with this
        // call. A test that wants them must look before it calls Posts.
        for (RecordedMessage& m : port_.Take())
            if (m.msg == msg && !m.sent) found.push_back(std::move(m));
        return found;
    }

    RecordingLink link_;
};

// ---- 49: screen size ----

TEST_F(ServiceHandlersTest, ScreenSizeIsClampedOrIgnoredWhenEitherIsZero) {
    struct Case {
        const char* fields;
        int status;
        int rows;
        int cols;
    };
    // Rows are held to 5 through 28 and columns to 10 through 132, each on its own: 30 by 5
    // becomes 28 by 10. A zero in either field drops the whole request.
    const Case cases[] = {
        {"03~200~", 0, 5, 132},  // too few rows, too many columns
        {"12~040~", 0, 12, 40},
        {"30~005~", 0, 28, 10},
        {"05~010~", 0, 5, 10},
        {"24~000~", Screen_Size_Ignored, 12, 40},  // unchanged from the last one set
        {"00~080~", Screen_Size_Ignored, 12, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        if (c.status == 0) {
            Screen_Set_Size_Change_Pending(false);
        } else {
            // An ignored request can be shown to change nothing only from a known size, so 12 by
            // 40 is set first. That run raises the pending flag too, so the flag is cleared after
            // it.
            Run(49, "12~040~");
            Screen_Set_Size_Change_Pending(false);
        }
        // Throws away what the preparing run has just posted, or an ignored request would seem to
        // have posted it.
        port_.Take();
        EXPECT_EQ(Run(49, c.fields), c.status);
        EXPECT_EQ(Screen_Session_Rows(), c.rows);
        EXPECT_EQ(Screen_Session_Cols(), c.cols);
        const std::vector<RecordedMessage> posts = Posts(UWM_RECALCULATE_SCREEN_SIZE);
        EXPECT_EQ(Screen_Size_Change_Pending(), c.status == 0);
        ASSERT_EQ(posts.size(), c.status == 0 ? 1u : 0u);
        if (!posts.empty()) {
            EXPECT_EQ(posts[0].wparam, 1u);
        }
    }
}

// ---- 46: the frame's companion result ----

TEST_F(ServiceHandlersTest, FrameQueryAnswersOnceReadyOrGivesUpAfterTenTries) {
    // Ready on the first try, midway, on the last one, and one too late. With 4 the frame is asked
    // four times with three pauses between; with 11 it is asked ten times with nine pauses, and
    // the not-ready value becomes the status.
    for (int ready_at : {1, 4, 10, 11}) {
        SCOPED_TRACE(ready_at);
        int asked = 0;
        port_.Set_Send_Handler([&](WindowTarget, uint32_t msg, WPARAM, LPARAM, WindowPayload*) {
            if (msg != UWM_QVOH_GET_RESULT) return LRESULT{0};
            return ++asked >= ready_at ? LRESULT{42} : LRESULT{Query_Frame_Not_Ready};
        });
        const uint64_t slept = clock_.Slept_Ms();
        const int status = Run(46, "2~");
        const int tries = std::min(ready_at, Query_Frame_Tries);
        EXPECT_EQ(asked, tries);
        EXPECT_EQ(clock_.Slept_Ms() - slept, (tries - 1) * uint64_t{Query_Frame_Pause_Ms});
        EXPECT_EQ(status,
                  ready_at <= Query_Frame_Tries ? 42 : static_cast<int>(Query_Frame_Not_Ready));
    }
}

// The stop is raised from inside the second question, so a third one would mean that the loop
// doesn't look at the stop between its tries.
TEST_F(ServiceHandlersTest, FrameQueryEndsOnTheEnginesStop) {
    int asked = 0;
    port_.Set_Send_Handler([&](WindowTarget, uint32_t msg, WPARAM, LPARAM, WindowPayload*) {
        if (msg == UWM_QVOH_GET_RESULT && ++asked == 2) Client_Request_Stop();
        return LRESULT{Query_Frame_Not_Ready};
    });
    EXPECT_EQ(Run(46, "2~"), static_cast<int>(Query_Frame_Not_Ready));
    EXPECT_EQ(asked, 2);
    Client_Clear_Stop_Request();
}

// ---- 47: cipher key ----

// The payload a fixed generator state gives: it changes exactly when the Blowfish key does.
std::string Sealed(const std::string& plain) {
    // Encrypted in place: length goes in as the plain text's size and comes back as the payload's.
    uint8_t buffer[64] = {};
    std::memcpy(buffer, plain.data(), plain.size());
    size_t length = plain.size();
    Crypt_Set_Seed(77);
    EXPECT_EQ(Crypt_Encrypt_Payload(buffer, sizeof(buffer), &length), 0);
    return std::string(reinterpret_cast<const char*>(buffer), length);
}

TEST_F(ServiceHandlersTest, SetKeyOutsideBlowfishModeKeepsTheKeyAndNeverLogsIt) {
    Crypt_Set_Mode(CRYPT_MODE_BLOWFISH);
    ASSERT_EQ(Crypt_Set_Key(1234, 16), 0);
    const std::string before = Sealed("hello");
    for (int mode : {CRYPT_MODE_OFF, CRYPT_MODE_SCRAMBLE}) {
        SCOPED_TRACE(mode);
        Crypt_Set_Mode(mode);
        EXPECT_EQ(Run(47, "topsecret~"), Set_Key_Refused);
        EXPECT_TRUE(
            Logged("Failed to set RSA shared-key for encrypt-level=" + std::to_string(mode)));
    }
    // The payload depends on the key only in Blowfish mode, so the mode goes back before
    // comparing. The same bytes as before mean that neither refused request touched the key.
    Crypt_Set_Mode(CRYPT_MODE_BLOWFISH);
    EXPECT_EQ(Sealed("hello"), before);

    // In the right mode the same request does change the payload, which proves that the comparison
    // above could have failed.
    EXPECT_EQ(Run(47, "topsecret~"), 0);
    EXPECT_NE(Sealed("hello"), before);
    EXPECT_FALSE(Logged("topsecret"));
}

// ---- 48: voice ----

TEST_F(ServiceHandlersTest, VoiceSaysThroughTheEngineOrTheAgentAndRefusesUnknownFunctions) {
    RecordingVoiceLink voice;
    voice.rules_answer = 7;

    // Function 1 says the text; function 2 hands back the link's rules answer as the request's
    // status, here 7.
    EXPECT_EQ(Run(48, "1~005~hello~"), 0);
    EXPECT_EQ(voice.Calls(), std::vector<std::string>{"say hello"});
    EXPECT_TRUE(Posts(UWM_VOICE_SAY_TEXT).empty());

    EXPECT_EQ(Run(48, "2~003~yes~"), 7);
    EXPECT_EQ(voice.Calls(), (std::vector<std::string>{"say hello", "rules yes"}));

    EXPECT_EQ(Run(48, "3~003~abc~"), Voice_Not_Done);
    EXPECT_TRUE(Logged("err: unknown voice function=3"));

    // The agent gets its own copy of the text with the message.
    Speech_Link_Set_Agent_Bound(true);
    EXPECT_EQ(Run(48, "1~004~ship~"), 0);
    std::vector<RecordedMessage> posts = Posts(UWM_VOICE_SAY_TEXT);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].lparam, 4);
    const auto* text = dynamic_cast<PayloadOf<std::string>*>(posts[0].payload.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->value, "ship");
    // Still the two calls from before: with an agent bound, the text went to the window instead of
    // the engine.
    EXPECT_EQ(voice.Calls().size(), 2u);

    // Once the program closes, nothing more goes to the window.
    System_Request_Shutdown();
    EXPECT_EQ(Run(48, "1~004~ship~"), Voice_Not_Done);
    EXPECT_TRUE(Posts(UWM_VOICE_SAY_TEXT).empty());
    Speech_Link_Set_Agent_Bound(false);
}

TEST_F(ServiceHandlersTest, VoiceTextIsUnscrambledInCipherModeOne) {
    Crypt_Set_Mode(CRYPT_MODE_SCRAMBLE);
    ASSERT_EQ(Crypt_Set_Key(99, 8), 0);
    char text[] = "hello";
    Crypt_Xor_Decode(text, 5, 321);  // its own inverse
    RecordingVoiceLink voice;
    // Scrambled bytes may include a zero, so the string is built with its count of five. The 321
    // must match the value used above, as it travels in the request's head for the handler to
    // decode with.
    EXPECT_EQ(Run(48, "1~005~" + std::string(text, 5) + "~", 321), 0);
    EXPECT_EQ(voice.Calls(), std::vector<std::string>{"say hello"});
}

// ---- 41: pushed configuration ----

std::string Config_Fields(int save, const std::string& stamp, const std::string& text) {
    // Save flag 0 with a text of 19 characters gives 00~20260102030405~019~ and then the text. The
    // length counts the text alone, its closing marks included.
    char head[64];
    std::snprintf(head, sizeof(head), "%02d~%s~%03zu~", save, stamp.c_str(), text.size());
    return head + text;
}

TEST_F(ServiceHandlersTest, ConfigPushLogsNamesAndMasksSecretsWithoutSaving) {
    // Each item is a three-digit setting number, the value and a mark: 002 sets the port to 3007,
    // 029 the password to hunter2.
    const std::string text = "0023007~029hunter2~";
    EXPECT_EQ(Run(41, Config_Fields(0, "20260102030405", text)), 0);
    // The log gives the new value, then the old one in brackets. For a secret both are masked.
    const std::string devconfig = home_.Read_File("devconfig.log");
    EXPECT_NE(devconfig.find("host_port=3007,[3006]"), std::string::npos) << devconfig;
    EXPECT_NE(devconfig.find("sys_pass=****,[****]"), std::string::npos) << devconfig;
    EXPECT_EQ(devconfig.find("hunter2"), std::string::npos);
    EXPECT_FALSE(Logged("hunter2"));
    EXPECT_EQ(Config_Get_Int(CFG_HOST_PORT, 1), 3007);
    // Without the save flag the client goes on as it is.
    EXPECT_TRUE(Posts(UWM_EXIT_CLIENT).empty());
    EXPECT_EQ(link_.escapes, 0);
}

TEST_F(ServiceHandlersTest, ConfigPushWithTheSaveFlagRestartsTheClient) {
    std::vector<std::pair<int, int>> statuses;
    Connect_Set_Status_Observer([&](int phase, int code) { statuses.emplace_back(phase, code); });
    link_.menu_active = true;
    EXPECT_EQ(Run(41, Config_Fields(1, "20260102030405", "0023007~")), 0);

    char stamp[32] = {};
    Config_Get_String(CFG_CONFIG_UPDATED, stamp, sizeof(stamp));
    EXPECT_STREQ(stamp, "20260102030405");
    EXPECT_EQ(Config_Get_Int(CFG_AUTO_CONNECT, 1), 1);
    EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_FONT_SIZE), Config_Get_Int(CFG_FONT_SIZE, 1));
    EXPECT_EQ(statuses, (std::vector<std::pair<int, int>>{{CONNECT_PHASE_HOST_DISCONNECT, 22}}));
    // The host menu is left with Escape before the restart.
    EXPECT_EQ(link_.escapes, 1);
    EXPECT_GE(clock_.Slept_Ms(), Config_Push_Escape_Pause_Ms);
    const std::vector<RecordedMessage> exits = Posts(UWM_EXIT_CLIENT);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].wparam, 1u);
    EXPECT_EQ(exits[0].lparam, 3);
    EXPECT_TRUE(screen_.Text().find("CLIENT RESTARTING...") != std::string::npos);
}

// Both rounds set the save flag and open a menu, so the missing Escape, exit message and restart
// notice come from the failed apply and not from a condition left out.
TEST_F(ServiceHandlersTest, AConfigPushNotAppliedKeepsTheOldStampAndNeverRestarts) {
    const std::string devconfig = Ini_Get_Data_File_Path(INI_FILE_DEVCONFIG_LOG);
    for (const bool log_open : {true, false}) {
        SCOPED_TRACE(log_open ? "devconfig.log already open" : "quorvant.ini full");
        // Two bytes short of the writer's limit: a stamp of the same length fits, a port three
        // digits longer does not.
        std::string ini = "[defaults]\r\nhost_port=3006\r\nconfig_updated=00000000000000\r\n; ";
        // The filler sits in a comment line, so it takes room without being a setting. Leaving out
        // two spare bytes and the closing line break ends the file two bytes below the limit,
        // while 3006 to 3006000 needs three.
        ini += std::string(Ini_Work_Buffer_Bytes - 2 - ini.size() - 2, 'p') + "\r\n";
        home_.Write_File("quorvant.ini", ini);
        if (log_open) {
            ASSERT_EQ(Glog_Open(devconfig.c_str()), 0);
        }
        link_.menu_active = true;
        // The reply's status of a failed apply.
        EXPECT_EQ(Run(41, Config_Fields(1, "20260102030405", "0023006000~")), 1);
        // Closed before the next round, which needs the log free to reach its own cause of
        // failure.
        if (log_open) Glog_Close(false);
        char stamp[32] = {};
        Config_Get_String(CFG_CONFIG_UPDATED, stamp, sizeof(stamp));
        EXPECT_STREQ(stamp, "00000000000000");
        EXPECT_EQ(Config_Get_Int(CFG_HOST_PORT, 1), 3006);
        EXPECT_TRUE(Posts(UWM_EXIT_CLIENT).empty());
        EXPECT_EQ(link_.escapes, 0);
        EXPECT_EQ(screen_.Text().find("CLIENT RESTARTING..."), std::string::npos);
    }
}

TEST_F(ServiceHandlersTest, ConfigPushOfNothingDoesNothing) {
    EXPECT_EQ(Run(41, Config_Fields(1, "20260102030405", "")), 0);
    // Counted before Posts, which empties the port and would make a zero here prove nothing. A
    // length of 000 ends the request with success before the dialog's window is even asked for,
    // although the save flag is set.
    EXPECT_EQ(port_.Count(UWM_FIND_DIALOG_HWND), 0u);
    EXPECT_TRUE(Posts(UWM_EXIT_CLIENT).empty());
    EXPECT_FALSE(home_.Exists("devconfig.log"));
}

// ---- 42: new session ----

TEST_F(ServiceHandlersTest, NewSessionTakesTheIdAndSwitchesTheSession) {
    Client_Set_State(CLIENT_SESSION);
    EXPECT_EQ(Run(42, "x~ABCDE~00001~"), 0);
    EXPECT_EQ(Connect_Get_Session_Id(), "ABCDE");
    // The id is held by the connection and by session.ini. Both must have it, as the next start
    // reads the file.
    char id[16] = {};
    Session_Ini_Get_String(SESSION_ROW_ID, id, sizeof(id));
    EXPECT_STREQ(id, "ABCDE");
    EXPECT_EQ(Connect_Get_Disconnect_Reason(), 23);
    EXPECT_EQ(Client_Get_State(), CLIENT_SWITCH_DISCONNECT);
    Client_Set_State(CLIENT_IDLE);
}

// session.ini's reader trims blanks and cuts at ';' or '#': such an id would come back as
// another at the next start.
TEST_F(ServiceHandlersTest, NewSessionRefusesAnIdOfOtherThanFiveLettersAndDigits) {
    // A good id goes in first, so that a refused one has something to replace by mistake. This run
    // leaves reason 23 and the switching state behind, so each round below sets both again.
    ASSERT_EQ(Run(42, "x~ABCDE~00001~"), 0);
    const std::string session_ini = home_.Read_File("session.ini");
    // The last request is cut off: its id has neither five characters nor a closing mark, and the
    // part that came is what gets logged.
    const std::pair<const char*, const char*> cases[] = {
        {"x~12;45~00001~", "12;45"}, {"x~  123~00001~", "  123"}, {"x~12#45~00001~", "12#45"},
        {"x~1234 ~00001~", "1234 "}, {"x~AB-DE~00001~", "AB-DE"}, {"x~ABC", "ABC"},
    };
    for (const auto& [fields, id] : cases) {
        Client_Set_State(CLIENT_SESSION);
        Connect_Set_Disconnect_Reason(0);
        EXPECT_EQ(Run(42, fields), 1) << id;
        EXPECT_EQ(Connect_Get_Session_Id(), "ABCDE") << id;
        EXPECT_EQ(home_.Read_File("session.ini"), session_ini) << id;
        EXPECT_EQ(Connect_Get_Disconnect_Reason(), 0) << id;
        EXPECT_EQ(Client_Get_State(), CLIENT_SESSION) << id;
        EXPECT_TRUE(Logged("err: new session id |" + std::string(id) + "|")) << id;
    }
    Client_Set_State(CLIENT_IDLE);
}

// ---- 37: presentation space ----

TEST_F(ServiceHandlersTest, PresentationSpaceSetsItsSizeAndTheBufferUpdateByServerVersion) {
    ASSERT_TRUE(Screen_Buffer_Update());  // the setting's default
    // The border lies between 150 and 151. The update starts on, so version 150 has to turn it off
    // and version 151 has to turn it on again.
    Connect_Set_Server_Version(150);
    EXPECT_EQ(Run(37, "100~26~"), 0);
    EXPECT_FALSE(Screen_Buffer_Update());
    EXPECT_TRUE(Logged("presentation space (cols x rows): 100x26"));
    int cols = 0;
    int rows = 0;
    Pspace_Get_Size(&cols, &rows);
    EXPECT_EQ(cols, 100);
    EXPECT_EQ(rows, 26);

    Connect_Set_Server_Version(151);
    EXPECT_EQ(Run(37, "080~24~"), 0);
    EXPECT_TRUE(Screen_Buffer_Update());
}

// ---- 44: companion answer ----

TEST_F(ServiceHandlersTest, CompanionAnswerIsFilledAndNeverLeftFromAnEarlierRequest) {
    FakeCompanionLink link;
    // The status depends on what arrives, so a wrongly split request would end in 9: the fields A
    // and 01 must reach the link as 'A' and the number 1.
    link.wsdl = [](int kind, int sub_kind, ServiceCompanionAnswer* answer) {
        std::snprintf(answer->text, sizeof(answer->text), "answer");
        answer->length = 6;
        answer->has_answer = 1;
        answer->status = kind == 'A' && sub_kind == 1 ? 0 : 9;
        return answer->status;
    };
    EXPECT_EQ(Run(44, "1~A~01~02~"), 0);
    // A reference into the shared result, so the checks after the second request see what that one
    // left.
    const ServiceCompanionAnswer& a = Service_Result().companion;
    EXPECT_EQ(a.has_answer, 1);
    EXPECT_EQ(a.length, 6);
    EXPECT_STREQ(a.text, "answer");

    // Now nothing fills the answer. The request still ends with 0, and the earlier text, length
    // and flag must be gone.
    link.wsdl = nullptr;
    EXPECT_EQ(Run(44, "1~A~01~02~"), 0);
    EXPECT_EQ(a.has_answer, 0);
    EXPECT_EQ(a.length, 0);
    EXPECT_STREQ(a.text, "");
}

}  // namespace

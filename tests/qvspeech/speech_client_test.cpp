// The speech client: binding the agent from the program folder, its answers without an agent,
// and the agent's host requests (keys, session switches, the cursor and the records).
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/speech_link.h"
#include "engine/client_run.h"
#include "network/packet_transport.h"
#include "platform/ui_messages.h"
#include "qvspeech/speech_client.h"
#include "support/engine_setup.h"
#include "support/recording_window_port.h"
#include "support/speech_install.h"
#include "support/test_peer.h"

namespace {

// Stands in for the keyboard: each key event becomes one string, such as "down 65 ext" or "up 17
// ext", kept in the order of arrival, so a test can compare a whole sequence at once.
class RecordedKeys final : public SpeechKeys {
  public:
    void Key(uint32_t vkey, bool up, bool extended) override {
        keys.push_back((up ? "up " : "down ") + std::to_string(vkey) + (extended ? " ext" : ""));
    }
    std::vector<std::string> keys;
};

// Gives each test a program folder with a grammar pair in it but no agent. A test that needs the
// agent calls Install() before Start(), and one that leaves it out sees how the client answers
// with nothing bound.
class SpeechClientTest : public EngineSetupTest {
  protected:
    void SetUp() override {
        // Set before the base SetUp runs, since nothing later in this function loads settings.
        settings_ = "voice_enabled=1\r\ndebug_proto=80\r\n";
        EngineSetupTest::SetUp();
        home_.Write_File("yard.vbin", "compiled");
        home_.Write_File("yard.xml", "<grammar/>");
        Speech_Set_Keys(&keys_);
    }
    void TearDown() override {
        // The client is shut down first, while the key recorder and the installed agent still
        // exist. The recorder is a member of this fixture, so the client must let go of its
        // pointer before the fixture dies, and the CRC goes back to 0 because the test without an
        // agent expects to find it so.
        QVVV_API_Shutdown();
        Speech_Set_Keys(nullptr);
        Speech_Link_Set_Crc(0);
        speech_.reset();
        EngineSetupTest::TearDown();
    }
    void Install(const std::string& variant = "") {
        speech_ = std::make_unique<SpeechInstall>(home_.Program(), variant, true);
    }
    // The 8 is the length of "yard.xml". The answer is 0 once the agent is bound and 1 when it
    // could not be.
    int Start() { return QVVV_API_Start(&instance_, 0, "yard.xml", 8); }

    // A host request as the agent makes it: 260-byte buffers.
    int Request(int type, std::vector<std::string> values) {
        // The buffers get their final number and size before any pointer is taken, because growing
        // the vector or a string afterwards could leave the pointers dangling. They are members so
        // that an answer written by the callback can still be read after it returns.
        buffers_.assign(values.size(), std::string(QVVV_REQUEST_STRING_BYTES, '\0'));
        pointers_.clear();
        for (size_t i = 0; i < values.size(); ++i) {
            // Replacing as many characters as the value has keeps the buffer at its full size,
            // with the rest still NUL. This holds for values no longer than the buffer.
            buffers_[i].replace(0, values[i].size(), values[i]);
            pointers_.push_back(buffers_[i].data());
        }
        return QVVV_Host_Callback(type, pointers_.data(), static_cast<int>(values.size()));
    }
    // Going through c_str() cuts the buffer at its first NUL, so an answer of "17" compares equal
    // without its padding.
    std::string String(size_t i) const { return buffers_[i].c_str(); }

    int instance_ = 0;
    RecordedKeys keys_;
    std::unique_ptr<SpeechInstall> speech_;
    std::vector<std::string> buffers_;
    std::vector<char*> pointers_;
};

TEST_F(SpeechClientTest, WithoutTheAgentEveryOperationAnswersAsNoneIsBound) {
    EXPECT_EQ(Start(), 1);
    EXPECT_TRUE(Logged("QVVV: library not found=[" + home_.Path("system/libqvvocastrand.so")));
    EXPECT_EQ(QVVV_API_Is_Available(), 0);
    EXPECT_EQ(Speech_Link_Crc(), 0u);
    EXPECT_EQ(QVVV_API_Open_Speech("yard.xml", 8, 0), 0);
    // Not every operation answers 0 here: the loaded check gives -1, while the closed check and
    // the grammar query give 1. A change to one shared default answer would break these.
    EXPECT_EQ(QVVV_API_Methods_Loaded(), -1);
    EXPECT_EQ(QVVV_API_Screen_Update_Wide(u"a", 1, 0, 0, 0), 0);
    EXPECT_EQ(QVVV_API_Screen_Update("a", 1, 0, 0, 0), 0);
    EXPECT_EQ(QVVV_API_Screen_Find(nullptr), 0);
    EXPECT_EQ(QVVV_API_Find_Field(1, 1), 0);
    EXPECT_EQ(QVVV_API_Close_Speech(), 0);
    EXPECT_EQ(QVVV_API_Is_Speech_Closed(), 1);
    EXPECT_EQ(QVVV_API_Set_Active_Grammar("yard.xml", 8), 0);
    char text[8] = {};
    EXPECT_EQ(QVVV_API_Get_Active_Grammar(text, sizeof(text)), 1);
    EXPECT_EQ(QVVV_API_Say_Event_Prompt(2), 0);
    EXPECT_EQ(QVVV_API_Say_Text("hi", 2), 0);
    EXPECT_EQ(QVVV_API_Register_Callback(), 0);
    EXPECT_EQ(QVVV_API_Send_Find_Screen(), 0);
    EXPECT_EQ(QVVV_API_Shutdown(), 0);
}

TEST_F(SpeechClientTest, TheAgentIsTakenFromTheProgramFolderOrItsSystemFolderOnly) {
    Install();
    // Moving the agent out of the program folder leaves the system folder as the one place where
    // Start() can find it.
    ASSERT_EQ(mkdir(home_.Path("system").c_str(), 0700), 0);
    ASSERT_EQ(rename(home_.Path("libqvvocastrand.so").c_str(),
                     home_.Path("system/libqvvocastrand.so").c_str()),
              0);
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(QVVV_API_Is_Available(), 1);
    EXPECT_NE(Speech_Link_Crc(), 0u);
    EXPECT_TRUE(Speech_Link_Agent_Bound());
    EXPECT_EQ(QVVV_API_Methods_Loaded(), 1);
    // Started once; the grammar was opened and the callback registered.
    EXPECT_EQ(QVVV_API_Open_Speech(nullptr, 0, 0), 0);
    // The grammar was given as a bare name, but the vendor's library must receive its full path in
    // the program folder.
    EXPECT_NE(speech_->Vendor_Calls().find("VVTEInit " + home_.Path("yard.xml")),
              std::string::npos);
    QVVV_API_Shutdown();
    EXPECT_EQ(QVVV_API_Is_Available(), 0);
    EXPECT_FALSE(Speech_Link_Agent_Bound());
}

TEST_F(SpeechClientTest, AMissingGrammarExportOrVendorLeavesSpeechUnavailable) {
    // No grammar pair: nothing is loaded.
    EXPECT_EQ(QVVV_API_Start(&instance_, 0, "none.xml", 8), 1);
    EXPECT_TRUE(Logged("QVVV_API_Initialize: failed to find grammar file=["));
    EXPECT_EQ(QVVV_API_Initialize(nullptr, 4), 0);
    EXPECT_EQ(QVVV_API_Initialize("yard.xml", 0), 0);
    // The length 11 covers the whole of "../yard.xml", so it is the path that is turned down and
    // not a name cut short.
    EXPECT_EQ(QVVV_API_Initialize("../yard.xml", 11), 0);
    EXPECT_EQ(QVVV_API_Initialize("yard", 4), 1);
    // A library without the export.
    speech_ = std::make_unique<SpeechInstall>(home_.Program(), "without_VVTEInit", false);
    ASSERT_EQ(unlink(home_.Path("libqvvocastrand.so").c_str()), 0);
    // The agent's name now leads to the vendor's library, a real library that can be loaded but
    // has no agent export. The bind must then fail with -1 and leave the caller's object null.
    ASSERT_EQ(symlink(home_.Path("libVVDesktopTEInterface.so").c_str(),
                      home_.Path("libqvvocastrand.so").c_str()),
              0);
    CQVVocastrand* object = nullptr;
    EXPECT_EQ(QVVV_Intf_Bind(&instance_, 0, 0, &object), -1);
    EXPECT_EQ(object, nullptr);
    // The agent without one of the vendor's entry points: slot 0 fails.
    ASSERT_EQ(unlink(home_.Path("libqvvocastrand.so").c_str()), 0);
    // Dropping the SpeechInstall leaves its files in the folder, as the successful unlink calls
    // after it show. They are removed by hand so that the second install starts from an empty
    // place.
    speech_.reset();
    ASSERT_EQ(unlink(home_.Path("libVVDesktopTEInterface.so").c_str()), 0);
    ASSERT_EQ(unlink(home_.Path("libVocaspeechW2K.so").c_str()), 0);
    Install("without_VVTEInit");
    EXPECT_EQ(Start(), 1);
    EXPECT_EQ(QVVV_API_Is_Available(), 0);
    EXPECT_EQ(QVVV_API_Is_Speech_Closed(), 1);
}

TEST_F(SpeechClientTest, HostRequestsNeedTheirStringCounts) {
    RecordingWindowPort port;
    // The count is right here, since "65" alone is accepted elsewhere; it is the key 0 that is
    // refused. The next requests fail on their counts, on the type 7 and on a null list. None of
    // them may press a key or post a message.
    EXPECT_EQ(Request(QVVV_REQUEST_PRESS_KEY, {"0"}), 0);
    EXPECT_EQ(Request(QVVV_REQUEST_PRESS_KEY, {"65", "1"}), 0);
    EXPECT_EQ(Request(QVVV_REQUEST_FIND_FIELD, {"0"}), 0);
    EXPECT_EQ(Request(7, {"0", "0"}), 0);
    EXPECT_EQ(QVVV_Host_Callback(QVVV_REQUEST_FIND_FIELD, nullptr, 2), 0);
    EXPECT_TRUE(keys_.keys.empty());
    EXPECT_TRUE(port.Messages().empty());
    // The screen was found: the frame is asked to find the field.
    EXPECT_EQ(Request(QVVV_REQUEST_FIND_FIELD, {"0", "1"}), 1);
    std::vector<RecordedMessage> posts = port.Take();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].msg, UWM_VVOICE_FIND_FIELD);
    // The two strings arrive swapped and as characters, not numbers: from {"0", "1"} the second
    // gives wparam '1', which is 49, and the first gives lparam '0', which is 48.
    EXPECT_EQ(posts[0].wparam, static_cast<WPARAM>('1'));
    EXPECT_EQ(posts[0].lparam, static_cast<LPARAM>('0'));
}

TEST_F(SpeechClientTest, TheCursorIsAskedOfTheFrameWithABoundedWait) {
    RecordingWindowPort port;
    Install();
    ASSERT_EQ(Start(), 0);
    // The cursor request blocks its caller until the frame answers or the bound passes, so the
    // frame's part has to run on another thread.
    std::thread frame([&port] {
        // The frame answers the request it finds (bounded, so a fault ends the test).
        for (int i = 0; i < 5000; ++i) {
            for (RecordedMessage& m : port.Take()) {
                // The cast gives null for a message with another payload, so unrelated posts are
                // passed over. The request is held by a shared pointer, so it stays valid for
                // whichever side finishes last.
                auto* request =
                    dynamic_cast<PayloadOf<std::shared_ptr<SpeechCursorRequest>>*>(m.payload.get());
                if (m.msg == UWM_VVOICE_GET_CURSOR && request != nullptr) {
                    // The answer packs both numbers into one value: (4 << 8) | 17 is 1041. The low
                    // byte, 17, comes back in the first string and the next byte, 4, in the
                    // second.
                    request->value->Answer((4u << 8) | 17u);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(Request(QVVV_REQUEST_GET_CURSOR, {"", ""}), 1);
    // Joined before the second request, so nobody is left to answer that one, and before the port
    // that the thread refers to goes out of scope.
    frame.join();
    EXPECT_EQ(String(0), "17");
    EXPECT_EQ(String(1), "4");
    // Unanswered (the window thread is busy closing speech): 0, 0 after the bound.
    EXPECT_EQ(Request(QVVV_REQUEST_GET_CURSOR, {"", ""}), 1);
    EXPECT_EQ(String(0), "0");
    EXPECT_EQ(String(1), "0");
}

TEST_F(SpeechClientTest, SpokenKeysArePlainKeysModifiersOrIgnored) {
    RecordingWindowPort port;
    // Every call here answers 1, even for an ignored key, so only the recorded keys and the log
    // tell the cases apart.
    EXPECT_EQ(Request(QVVV_REQUEST_PRESS_KEY, {"65"}), 1);
    EXPECT_EQ(VVOICE_API_Press_Key(13), 1);
    EXPECT_EQ(VVOICE_API_Press_Key(0x8010), 1);
    EXPECT_EQ(VVOICE_API_Press_Key(0x4011), 1);
    EXPECT_EQ(VVOICE_API_Press_Key(0x9999), 1);
    // Without connections a session key is a plain key.
    EXPECT_EQ(VVOICE_API_Press_Key(0x1021), 1);
    // Keys 65 and 13 give a press and a release each. 0x8010 only presses 16 (0x10), 0x4011 only
    // releases 17 (0x11), 0x9999 gives nothing, and 0x1021 falls back to the plain key 33 (0x21):
    // eight events in all.
    EXPECT_EQ(keys_.keys,
              (std::vector<std::string>{"down 65 ext", "up 65 ext", "down 13 ext", "up 13 ext",
                                        "down 16 ext", "up 17 ext", "down 33 ext", "up 33 ext"}));
    EXPECT_TRUE(Logged("VVOICE_API_Press_Key() modifier=[0x10], key state=DOWN"));
    EXPECT_TRUE(Logged("**** VVOICE_API_Press_Key() ignore key=0x00009999"));
    EXPECT_EQ(VVOICE_API_Press_Key(0x2005), 1);
    // The logged code is one more than the low byte of the key: 0x2005 gives 6.
    EXPECT_TRUE(Logged("VVOICE_API_Press_Key() MNEMONIC code=6"));
}

// One spoken session key: the connection in use when it is said, the sentence the user must hear,
// and the menu command expected to follow.
struct SwitchRow {
    int key;
    int current;
    const char* said;
    uint32_t command;  // 0: none
};

class SpeechSwitchTest : public SpeechClientTest,
                         public ::testing::WithParamInterface<SwitchRow> {};

TEST_P(SpeechSwitchTest, SessionKeysSwitchAmongTheConfiguredConnections) {
    std::string list;
    for (int i = 1; i <= 3; ++i)
        list += "[connection" + std::to_string(i) + "]\r\nname=C" + std::to_string(i) +
                "\r\nserver=127.0.0.1\r\nport=300" + std::to_string(i) + "\r\n";
    home_.Write_File("connections.ini", list);
    // The settings are loaded again to allow three connections before the list is read, and the
    // count is asserted because the rows below depend on all three being there.
    Load_Settings("voice_enabled=1\r\ndebug_proto=80\r\nmax_connections=3\r\n");
    Connections_Load(0);
    ASSERT_EQ(Connections_In_Use(), 3);
    Connections_Set_Index(GetParam().current);
    RecordingWindowPort port;
    EXPECT_EQ(VVOICE_API_Press_Key(GetParam().key), 1);
    EXPECT_EQ(port.Commands(), GetParam().command != 0 ? std::vector<uint32_t>{GetParam().command}
                                                       : std::vector<uint32_t>{});
    std::vector<RecordedMessage> posts = port.Take();
    ASSERT_FALSE(posts.empty());
    // The spoken text must be the first message posted, carried as a string payload with its
    // length in lparam.
    EXPECT_EQ(posts[0].msg, UWM_VOICE_SAY_TEXT);
    const auto* text = dynamic_cast<PayloadOf<std::string>*>(posts[0].payload.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->value, GetParam().said);
    EXPECT_EQ(posts[0].lparam, static_cast<LPARAM>(text->value.size()));
    // With connections configured, the same kind of key that was typed as a plain key without them
    // must not reach the keyboard.
    EXPECT_TRUE(keys_.keys.empty());
}

// Connections count from 1, and the command is the base plus that number. From connection 1,
// 0x1020 leads to 3, the far end of the list. 0x1022 leads to 2, but said while already there it
// only speaks and posts no command.
INSTANTIATE_TEST_SUITE_P(
    Keys, SpeechSwitchTest,
    ::testing::Values(SwitchRow{0x1020, 1, "Switching to connection 3", ID_CONNECTION_BASE + 3},
                      SwitchRow{0x1025, 2, "Switching to connection 1", ID_CONNECTION_BASE + 1},
                      SwitchRow{0x1022, 1, "Switching to connection 2", ID_CONNECTION_BASE + 2},
                      SwitchRow{0x1022, 2, "You are already in connection 2", 0}));

TEST_F(SpeechClientTest, SayingWaitsForTheSpeechMode) {
    Install();
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(QVVV_API_Open_Speech("yard.xml", 8, 0), 0);
    // Reading the vendor's calls also empties them, so this drops what starting and opening
    // produced and the exact comparison below sees only the speech.
    speech_->Vendor_Calls();
    EXPECT_EQ(QVVV_API_Say_Text("first", 5), 0);
    // The length decides what is said, not the end of the string: 3 of "second" gives "sec".
    EXPECT_EQ(QVVV_API_Say_Text("second", 3), 0);
    EXPECT_EQ(QVVV_API_Say_Event_Prompt(2), 0);
    EXPECT_EQ(speech_->Vendor_Calls(),
              "VVSayStringA first\nVVSayStringA sec\nVVSayStringA client connected\n");
    // The agent stays bound and the calls still answer 0, but with the voice setting off nothing
    // may reach the vendor's library.
    Load_Settings("voice_enabled=0\r\n");
    EXPECT_EQ(QVVV_API_Say_Text("third", 5), 0);
    EXPECT_EQ(QVVV_API_Say_Event_Prompt(2), 0);
    EXPECT_EQ(speech_->Vendor_Calls(), "");
}

// The records the agent's requests queue for the host, against a peer on 127.0.0.1.
class SpeechRecordsTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        Connect(peer_);
        Net_Set_Reliable(1);
        Speech_Send_Task();  // whatever an earlier test left queued
        // Drops what the connect and the drained queue sent, so that each test sees only its own
        // records.
        Sent();
    }
    // Pushes out what is waiting and returns what the peer has received since the last call.
    // Calling it without using the result therefore clears the slate.
    std::vector<std::string> Sent() {
        Net_Transmit_Unsent();
        Flush_Transport();
        return peer_.Accept_Data();
    }
    // The padded strings die when this returns, yet the record goes out only with a later
    // Speech_Send_Task(), so the callback must take copies of the values and not keep the
    // pointers.
    int Request(int type, std::string first, std::string second) {
        first.resize(QVVV_REQUEST_STRING_BYTES, '\0');
        second.resize(QVVV_REQUEST_STRING_BYTES, '\0');
        char* strings[] = {first.data(), second.data()};
        return QVVV_Host_Callback(type, strings, 2);
    }

    TestPeer peer_;
};

TEST_F(SpeechRecordsTest, RecordsWaitInOrderWhileTheWindowIsFull) {
    // Fills the send window with unacknowledged records. The limit of 1000 makes a window that
    // never fills fail the assertion below instead of looping for ever.
    for (int sent = 0; Net_Tx_Has_Room() && sent < 1000; ++sent)
        ASSERT_EQ(Net_Send_Data("AC~x~", 5), 0);
    ASSERT_FALSE(Net_Tx_Has_Room());
    Sent();

    ASSERT_EQ(Request(QVVV_REQUEST_SET_CURSOR, "4", "2"), 1);
    ASSERT_EQ(Request(QVVV_REQUEST_SET_TEXT, "abc", "3"), 1);
    // Run twice, to show that a pass against a full window neither sends the waiting records nor
    // loses them.
    Speech_Send_Task();
    Speech_Send_Task();
    EXPECT_TRUE(Sent().empty()) << "nothing into the full window";

    ASSERT_TRUE(peer_.Send_Data("S1"));  // acknowledges everything sent
    ASSERT_TRUE(Net_Receive_Step().taken);
    ASSERT_TRUE(Net_Tx_Has_Room());
    Speech_Send_Task();
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // The cursor request was made first and its record must arrive first, or the text would go
    // into the field the cursor was in before.
    EXPECT_EQ(sent[0].substr(0, 2), "AJ") << "the navigate first";
    EXPECT_EQ(sent[1].substr(0, 2), "AI");
    Speech_Send_Task();
    EXPECT_TRUE(Sent().empty()) << "each went once";
}

// Records still waiting when the session ends or is reconnected go with it: sent into the next
// session they would type a stale value into whatever field its screen has.
TEST_F(SpeechRecordsTest, RecordsOfAnEndedSessionNeverReachTheNextOne) {
    Client_Run_Set_Connect_Stand_In([](int, KeyCode*) { return 0; });
    for (const int end : {CLIENT_SESSION_END, CLIENT_RECONNECT}) {
        SCOPED_TRACE(end);
        for (int sent = 0; Net_Tx_Has_Room() && sent < 1000; ++sent)
            ASSERT_EQ(Net_Send_Data("AC~x~", 5), 0);
        ASSERT_FALSE(Net_Tx_Has_Room());
        Sent();
        ASSERT_EQ(Request(QVVV_REQUEST_SET_TEXT, "stale", "5"), 1);
        // With the window full this pass sends nothing, so "stale" is still queued when the
        // session ends.
        Speech_Send_Task();

        Client_Set_State(end);
        Client_Run_Pass();
        // The window has room again, as in the next session: its first pass sends nothing old.
        ASSERT_TRUE(peer_.Send_Data("S1"));
        ASSERT_TRUE(Net_Receive_Step().taken);
        ASSERT_TRUE(Net_Tx_Has_Room());
        Speech_Send_Task();
        EXPECT_TRUE(Sent().empty());

        // The next session's own records still go.
        ASSERT_EQ(Request(QVVV_REQUEST_SET_TEXT, "fresh", "5"), 1);
        // Shows that ending a session empties the queue without closing it: a record requested
        // afterwards goes out, and alone.
        Speech_Send_Task();
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0].find("fresh"), std::string::npos) << sent[0];
    }
    Client_Run_Set_Connect_Stand_In({});
    Client_Set_State(CLIENT_IDLE);
}

}  // namespace

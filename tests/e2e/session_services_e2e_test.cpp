// The session services end to end: the whole engine on its client thread takes qvsim's screen
// size and a Blowfish key of the server's own in the middle of a running session.
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "network/packet_transport.h"

namespace {

class SessionServicesE2eTest : public EngineE2eTest {
  protected:
    // Every service answers, so each request's end shows on the wire.
    static constexpr const char* Settings = "return_service=1\r\n";

    std::string Tail(const std::string& request) {
        const std::optional<std::string> answer = Answer(request);
        return answer.has_value() ? answer->substr(qvsim::Request_Head_Bytes) : "(none)";
    }
    std::vector<std::string> Key_Records() {
        std::vector<std::string> keys;
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain.rfind("AC~", 0) == 0) keys.push_back(r.plain);
        return keys;
    }
    size_t Recalculations() {
        size_t n = 0;
        for (const RecordedMessage& m : port_.Take())
            if (m.msg == UWM_RECALCULATE_SCREEN_SIZE && m.wparam == 1) ++n;
        return n;
    }
};

TEST_F(SessionServicesE2eTest, ScreenSizeIsClampedIntoTheSessionSize) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Settings));
    port_.Take();
    EXPECT_EQ(Tail(Send(49, "03~200~")), "~0~");
    EXPECT_EQ(Screen_Session_Rows(), 5);
    EXPECT_EQ(Screen_Session_Cols(), 132);
    EXPECT_EQ(Recalculations(), 1u);

    EXPECT_EQ(Tail(Send(49, "40~004~")), "~0~");
    EXPECT_EQ(Screen_Session_Rows(), 28);
    EXPECT_EQ(Screen_Session_Cols(), 10);

    // Without columns nothing changes.
    EXPECT_EQ(Tail(Send(49, "24~000~")), "~1~");
    EXPECT_EQ(Screen_Session_Rows(), 28);
    EXPECT_EQ(Screen_Session_Cols(), 10);
    EXPECT_EQ(Recalculations(), 1u);
}

TEST_F(SessionServicesE2eTest, ServerKeyReplacesTheSessionKeyWhileRecordsFlowBothWays) {
    // Only 45 and 47 answer: the cipher services stay silent while the cipher changes.
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    // Outside mode 2 the key is refused and the session goes on in the clear.
    EXPECT_EQ(Tail(Send(47, "early-key~")), "~-1~");

    // qvsim holds its requests back while it changes its own cipher, so none reaches the
    // client before qvsim is ready for the answer.
    sim_->Set_Link_Mute(true);
    Send(20, "0000~000~2~0~0~");
    Send(18, "2024~01~02~03~04~05~");  // the key seed 11045
    std::string error;
    ASSERT_TRUE(sim_->Set_Cipher(2, true, 11045, 16, &error)) << error;
    sim_->Set_Link_Mute(false);
    // Answered through qvsim's Blowfish: the client enciphers too.
    EXPECT_EQ(Tail(Send(45, "")), "~0~");

    // The key request comes between two others that the client takes in at once: the reply to
    // the first still goes in the old key, the key request's own reply in the new one.
    Press(Make_Key_Code(0, '1', '1'));
    ASSERT_TRUE(Eventually([&] { return Key_Records().size() >= 1; }));
    sim_->Set_Link_Mute(true);
    const std::string before = Send(45, "");
    const std::string key = Send(47, "server-key~");
    ASSERT_TRUE(sim_->Rekey("server-key", &error)) << error;
    const std::string after = Send(45, "");
    sim_->Set_Link_Mute(false);
    Press(Make_Key_Code(0, '2', '2'));

    EXPECT_EQ(Tail(before), "~0~");
    EXPECT_EQ(Tail(key), "~00~");
    EXPECT_EQ(Tail(after), "~0~");
    EXPECT_TRUE(Eventually([&] { return Key_Records().size() >= 2; }));
    EXPECT_EQ(Key_Records(), (std::vector<std::string>{"AC~313100~ ~", "AC~323200~ ~"}));

    // Both sides go on with the new key.
    Press(Make_Key_Code(0, '3', '3'));
    EXPECT_EQ(Tail(Send(45, "")), "~0~");
    EXPECT_TRUE(Eventually([&] { return Key_Records().size() >= 3; }));
    EXPECT_EQ(sim_->Stats().malformed, 0u);
    EXPECT_FALSE(Logged("server-key"));
    EXPECT_FALSE(Logged("early-key"));
    // The client's counters belong to its thread: read once it has ended.
    ASSERT_TRUE(Stop_And_Time().has_value());
    EXPECT_EQ(Net_Get_Statistics().undecipherable, 0u);
}

}  // namespace

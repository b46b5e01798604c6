// The whole engine on its client thread against qvsim's demo application, in each cipher
// mode: the demo's screens reach the screen pages through the screen services, and keys typed
// on the window side travel the engine's key path (key filter, key mailbox, keyboard task, key
// record) to the demo, whose next screen appears.
#include <cctype>
#include <string>
#include <variant>

#include "basecode/wkzwinapi.h"
#include "cipher_stand_ins.h"
#include "demo_app.h"
#include "encryption/session_cipher.h"
#include "engine/keyboard_task.h"
#include "engine_fixture.h"
#include "network/service_dispatch.h"
#include "network/service_records.h"

namespace {

class DemoE2eTest : public EngineE2eTest, public ::testing::WithParamInterface<int> {
  protected:
    qvsim::SimOptions Sim_Options() override {
        qvsim::SimOptions options = EngineE2eTest::Sim_Options();
        qvsim::DemoOptions demo;
        demo.cipher_mode = GetParam();
        options.application = std::make_shared<qvsim::DemoApp>(demo);
        return options;
    }

    void SetUp() override {
        EngineE2eTest::SetUp();
        ASSERT_EQ(cipher_stand_ins::Install(), 0);
    }

    void TearDown() override {
        EngineE2eTest::TearDown();
        Service_Reset_Handlers();
    }

    static void Type(const std::string& text) {
        for (char c : text)
            Key(static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(c))),
                static_cast<unsigned char>(c));
    }

    bool Row_Shows(int row, const std::string& text) {
        return Eventually([&] { return screen_.Row_Text(row, 0) == text; });
    }
};

TEST_P(DemoE2eTest, SignsOnChoosesAFormAndBooksALine) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    // Each request draws a part of a screen: a test waits for each part it reads.
    ASSERT_TRUE(Row_Shows(3, "User: __________")) << screen_.Text(0);
    EXPECT_EQ(screen_.Row_Text(0, 0), " QV Demo Warehouse");
    EXPECT_EQ(screen_.Row_Text(1, 0), "Sign on");
    EXPECT_TRUE(
        Eventually([this] { return screen_.Cursor_Row() == 3 && screen_.Cursor_Column() == 6; }));

    Type("BOB");
    ASSERT_TRUE(Row_Shows(3, "User: BOB_______")) << screen_.Text(0);
    Key(VK_RETURN, '\r');
    ASSERT_TRUE(Row_Shows(1, "Main menu")) << screen_.Text(0);
    EXPECT_TRUE(Row_Shows(2, "User: BOB")) << screen_.Text(0);

    Type("1");
    ASSERT_TRUE(Row_Shows(1, "Receiving")) << screen_.Text(0);
    Type("A100");
    Key(VK_TAB, '\t');
    Type("12");
    ASSERT_TRUE(Row_Shows(4, "Qty:  12_")) << screen_.Text(0);
    Key(VK_RETURN, '\r');
    ASSERT_TRUE(Row_Shows(10, "12 x A100")) << screen_.Text(0);
    // The fields were cleared and the first message row written before the second.
    EXPECT_EQ(screen_.Row_Text(9, 0), "Received:");
    EXPECT_EQ(screen_.Row_Text(3, 0), "Item: __________");

    Key(VK_ESCAPE, 0x1B);
    EXPECT_TRUE(Row_Shows(1, "Main menu")) << screen_.Text(0);
}

std::string Mode_Name(const ::testing::TestParamInfo<int>& info) {
    switch (info.param) {
        case CRYPT_MODE_SCRAMBLE:
            return "Scramble";
        case CRYPT_MODE_BLOWFISH:
            return "Blowfish";
        default:
            return "Plain";
    }
}

INSTANTIATE_TEST_SUITE_P(CipherModes, DemoE2eTest,
                         ::testing::Values(CRYPT_MODE_OFF, CRYPT_MODE_SCRAMBLE,
                                           CRYPT_MODE_BLOWFISH),
                         Mode_Name);

}  // namespace

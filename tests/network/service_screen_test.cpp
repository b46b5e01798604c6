// The screen services through the dispatcher against an in-memory screen: the display
// messages each request produces, the data's closing byte, cut requests, the cipher's
// scramble, the screen notices, and what holds the screen back.
#include "network/service_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/screen_state.h"
#include "display/display_msg.h"
#include "display/screen_output.h"
#include "encryption/session_cipher.h"
#include "network/service_dispatch.h"
#include "network/service_parser.h"
#include "support/fake_screen.h"
#include "support/recording_neighbours.h"

namespace {

// A request as the server builds it: opaque byte, 'A', '0', the scramble value in four digits,
// the service number in two, '~', then the fields.
std::string Screen_Req(int service, const std::string& fields, int scramble = 0) {
    char head[16];
    std::snprintf(head, sizeof(head), "0A0%04d%02d~", scramble, service);
    return head + fields;
}

// One applied display message in a few words.
std::string Describe(const DisplayMsg& m) {
    char text[DISPLAY_TEXT_MAX + 64];
    switch (m.type) {
        case DISPLAY_MSG_SET_CURSOR:
            std::snprintf(text, sizeof(text), "cursor %u,%u notify %u draw %u", m.cursor.column,
                          m.cursor.row, m.cursor.notify, m.cursor.draw);
            return text;
        case DISPLAY_MSG_GET_CURSOR:
            return "ask cursor";
        case DISPLAY_MSG_TEXT:
            std::snprintf(text, sizeof(text), "text %u,%u type %u \"%.*s\"", m.text.column,
                          m.text.row, m.text.text_type, static_cast<int>(m.text.count),
                          m.text.text);
            return text;
        case DISPLAY_MSG_CARET:
            return m.value != 0 ? "caret on" : "caret off";
        case DISPLAY_MSG_CHAR_CHANGED:
            std::snprintf(text, sizeof(text), "char '%c' at %u,%u",
                          static_cast<char>(m.changed.character), m.changed.column, m.changed.row);
            return text;
        case DISPLAY_MSG_SCREEN_CHANGED:
            return "screen changed";
        default:
            return "type " + std::to_string(m.type);
    }
}

class ServiceScreenTest : public FakeScreenTest {
  protected:
    void SetUp() override {
        FakeScreenTest::SetUp();
        Service_Reset_Handlers();
        Service_Screen_Init();
    }
    void TearDown() override {
        Screen_Set_Pspace_Set(false);
        Crypt_Set_Mode(CRYPT_MODE_OFF);
        Service_Reset_Handlers();
        FakeScreenTest::TearDown();
    }

    // Parses and dispatches the request; the display messages it produced, in order.
    std::vector<std::string> Handle(const std::string& request, int* status = nullptr) {
        screen_.Clear_Applied();
        std::string text = request;
        int service = 0;
        ServiceEntry entry;
        EXPECT_EQ(
            Service_Parse_Request(text.data(), static_cast<int>(text.size()), &service, &entry), 0);
        const int rc = Service_Dispatch(service, entry, Service_Result());
        if (status != nullptr) *status = rc;
        std::vector<std::string> seen;
        for (const DisplayMsg& m : screen_.Applied())
            seen.push_back(Describe(m));
        return seen;
    }

    RecordingShell shell_;
    RecordingDevices devices_;
};

using Messages = std::vector<std::string>;

struct ScreenCase {
    const char* name;
    std::string request;
    Messages expected;
};

TEST_F(ServiceScreenTest, EachServiceDrawsWhatItsFieldsAsk) {
    const ScreenCase cases[] = {
        // 14: the cursor at the write position, then the data without its closing byte.
        {"data",
         Screen_Req(14, "05~07~0004~abc~"),
         {"cursor 7,5 notify 0 draw 1", "ask cursor", "text 7,5 type 2 \"abc\""}},
        {"closing byte is any byte",
         Screen_Req(14, "05~07~0003~abX~"),
         {"cursor 7,5 notify 0 draw 1", "ask cursor", "text 7,5 type 2 \"ab\""}},
        {"data length 0", Screen_Req(14, "05~07~0000~"), {"cursor 7,5 notify 0 draw 1"}},
        // Nothing drawn: the cursor is placed again where the screen has it, announced.
        {"data length 1",
         Screen_Req(14, "05~07~0001~~"),
         {"cursor 7,5 notify 0 draw 1", "ask cursor", "cursor 7,5 notify 1 draw 0"}},
        // A request cut before its announced length has no closing byte to drop.
        {"cut request",
         Screen_Req(14, "05~07~0009~abc"),
         {"cursor 7,5 notify 0 draw 1", "ask cursor", "text 7,5 type 2 \"abc\""}},
        {"host data",
         Screen_Req(14, "00~00~0009~\x1b[7mAB\xfe\x02~"),
         {"cursor 0,0 notify 0 draw 1", "ask cursor", "text 0,0 type 2 \"AB  \""}},

        // 17: the cursor, announced and drawn; flag 1 shows the caret, 3 hides it.
        {"cursor shown", Screen_Req(17, "05~12~1~"), {"cursor 12,5 notify 1 draw 1", "caret on"}},
        {"cursor hidden", Screen_Req(17, "05~12~3~"), {"cursor 12,5 notify 1 draw 1", "caret off"}},
        {"cursor kept", Screen_Req(17, "05~12~2~"), {"cursor 12,5 notify 1 draw 1"}},

        // 28: caret off, data at the first position, then the second position; flags 1 and 2
        // show the caret, and the cursor is drawn when both second coordinates are above 0.
        {"at, shown",
         Screen_Req(28, "05~07~0004~abc~~06~08~1~"),
         {"caret off", "cursor 7,5 notify 0 draw 0", "ask cursor", "text 7,5 type 2 \"abc\"",
          "caret on", "cursor 8,6 notify 1 draw 1"}},
        {"at, flag 2",
         Screen_Req(28, "05~07~0001~~~06~08~2~"),
         {"caret off", "cursor 7,5 notify 0 draw 0", "caret on", "cursor 8,6 notify 1 draw 1"}},
        {"at, column 0",
         Screen_Req(28, "05~07~0001~~~06~00~1~"),
         {"caret off", "cursor 7,5 notify 0 draw 0", "caret on", "cursor 0,6 notify 1 draw 0"}},
        {"at, hidden",
         Screen_Req(28, "05~07~0002~a~~06~08~0~"),
         {"caret off", "cursor 7,5 notify 0 draw 0", "ask cursor", "text 7,5 type 2 \"a\"",
          "cursor 8,6 notify 1 draw 0"}},
        {"at, cut before the second position",
         Screen_Req(28, "05~07~0000~"),
         {"caret off", "cursor 7,5 notify 0 draw 0", "cursor 0,0 notify 1 draw 0"}},
    };
    for (const ScreenCase& c : cases) {
        int status = -1;
        EXPECT_EQ(Handle(c.request, &status), c.expected) << c.name;
        EXPECT_EQ(status, 0) << c.name;
    }
}

TEST_F(ServiceScreenTest, NoticesTellOneCharacterOrTheScreen) {
    Screen_Set_Pspace_Set(true);
    const ScreenCase cases[] = {
        {"one character",
         Screen_Req(14, "05~07~0002~x~"),
         {"cursor 7,5 notify 0 draw 1", "ask cursor", "text 7,5 type 2 \"x\"", "char 'x' at 7,5"}},
        {"several",
         Screen_Req(14, "05~07~0003~xy~"),
         {"cursor 7,5 notify 0 draw 1", "ask cursor", "text 7,5 type 2 \"xy\"", "screen changed"}},
        {"at, one character",
         Screen_Req(28, "05~07~0002~x~~06~08~0~"),
         {"caret off", "cursor 7,5 notify 0 draw 0", "ask cursor", "text 7,5 type 2 \"x\"",
          "cursor 8,6 notify 1 draw 0", "char 'x' at 7,5"}},
        {"at, several",
         Screen_Req(28, "05~07~0003~xy~~06~08~0~"),
         {"caret off", "cursor 7,5 notify 0 draw 0", "ask cursor", "text 7,5 type 2 \"xy\"",
          "cursor 8,6 notify 1 draw 0", "screen changed"}},
    };
    for (const ScreenCase& c : cases)
        EXPECT_EQ(Handle(c.request), c.expected) << c.name;
}

TEST_F(ServiceScreenTest, ModeOneDataIsDescrambledWithTheRequestsValue) {
    Crypt_Set_Mode(CRYPT_MODE_SCRAMBLE);
    Crypt_Set_Key(11045, 16);
    constexpr int Scramble = 77;
    std::string data = "Hello";
    Crypt_Xor_Decode(data.data(), data.size(), Scramble);  // its own inverse
    ASSERT_NE(data, "Hello");
    EXPECT_EQ(Handle(Screen_Req(14, "02~03~0006~" + data + "~", Scramble)),
              (Messages{"cursor 3,2 notify 0 draw 1", "ask cursor", "text 3,2 type 2 \"Hello\""}));
    EXPECT_EQ(Handle(Screen_Req(28, "02~03~0006~" + data + "~~02~09~1~", Scramble)),
              (Messages{"caret off", "cursor 3,2 notify 0 draw 0", "ask cursor",
                        "text 3,2 type 2 \"Hello\"", "caret on", "cursor 9,2 notify 1 draw 1"}));
    // The other modes draw what came.
    Crypt_Set_Mode(CRYPT_MODE_BLOWFISH);
    EXPECT_EQ(Handle(Screen_Req(14, "02~03~0006~Plain~", Scramble)),
              (Messages{"cursor 3,2 notify 0 draw 1", "ask cursor", "text 3,2 type 2 \"Plain\""}));
}

TEST_F(ServiceScreenTest, ThePrinterHoldsTheScreen) {
    const std::string data = Screen_Req(14, "05~07~0004~abc~");
    const std::string at = Screen_Req(28, "05~07~0004~abc~~06~08~1~");
    devices_.printer_file_open = true;
    EXPECT_EQ(Handle(data), Messages{});
    EXPECT_EQ(Handle(at), Messages{});
    devices_.printer_file_open = false;
    devices_.printer_job_active = true;
    EXPECT_EQ(Handle(data), Messages{});
    EXPECT_EQ(Handle(at), Messages{});
    EXPECT_EQ(screen_.Text(0), "");
    // The cursor is not the printer's.
    EXPECT_EQ(Handle(Screen_Req(17, "05~12~1~")),
              (Messages{"cursor 12,5 notify 1 draw 1", "caret on"}));
}

TEST_F(ServiceScreenTest, ScreenDataAtWaitsForGuiModeAndKeepsAHostMenusCaret) {
    const std::string at = Screen_Req(28, "05~07~0004~abc~~06~08~1~");
    Client_Set_Gui_Mode(true);
    EXPECT_EQ(Handle(at), Messages{});
    Client_Set_Gui_Mode(false);
    struct MenuLink final : EngineLink {
        bool Host_Menu_Active() override { return true; }
    } link;
    Set_Engine_Link(&link);
    // The caret stays off, but is noted as visible for when the menu gives it back.
    EXPECT_EQ(Handle(at), (Messages{"caret off", "cursor 7,5 notify 0 draw 0", "ask cursor",
                                    "text 7,5 type 2 \"abc\"", "cursor 8,6 notify 1 draw 1"}));
    EXPECT_EQ(Display_Get_Cursor_Visible(), 1);
    Set_Engine_Link(nullptr);
}

TEST_F(ServiceScreenTest, BeepPlaysItsCountAsTheKind) {
    int status = -1;
    EXPECT_EQ(Handle(Screen_Req(15, "3~"), &status), Messages{});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Handle(Screen_Req(15, "0~"), &status), Messages{});
    EXPECT_EQ(status, -1);  // no such beep
    EXPECT_EQ(shell_.Calls(), std::vector<std::string>{"beep 3"});
}

}  // namespace

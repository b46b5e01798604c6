// The frame and the session: the connection-state change, the connections submenu, and the
// demo command.
#include <QMenu>
#include <QMenuBar>

#include "basecode/connections.h"
#include "display/cdisplay.h"
#include "display/display_msg.h"
#include "frame_fixture.h"

namespace {

// Builds a frame on a written connection list and reads the Host menu back as plain strings, so a
// test compares the whole menu in one go. A test first calls Create_With_Connections, or Create
// for a frame with no list, and only then uses frame_. After that it drives the frame directly by
// Connection_State_Changed or On_Message, or through the display mailbox.
class FrameConnectionTest : public FrameTest {
  protected:
    // connections.ini with these names (connection n to 10.0.0.n), the list loaded.
    void Create_With_Connections(const std::vector<std::string>& names,
                                 const std::string& lines = "") {
        std::string file;
        for (size_t i = 0; i < names.size(); ++i) {
            file += "[connection" + std::to_string(i + 1) + "]\r\nname=" + names[i] +
                    "\r\nserver=10.0.0." + std::to_string(i + 1) + "\r\nport=3006\r\n";
        }
        home_.Write_File("connections.ini", file);
        // A failed ASSERT leaves only the function it stands in, so this call is wrapped here and
        // the tests wrap their call of this helper in turn.
        ASSERT_NO_FATAL_FAILURE(
            Create(lines + "max_connections=" + std::to_string(names.size()) + "\r\n"));
        ASSERT_EQ(Connections_Load(0), 0);
        // An entry lost in loading stops the test here, before a wrong menu or title could puzzle
        // the reader.
        ASSERT_EQ(Connections_In_Use(), static_cast<int>(names.size()));
    }

    // The text is matched with its "&" mnemonic, as the action holds it. The result is nullptr
    // when the bar has no such menu.
    QMenu* Host_Menu() {
        for (QAction* a : frame_->menuBar()->actions())
            if (a->text() == QStringLiteral("&Host")) return a->menu();
        return nullptr;
    }

    // The Host menu's items below "&Connect".
    static std::vector<std::string> With_Rest(const std::string& connect) {
        return {connect, "&Disconnect", "&Quit Session", "Con&figure...", "E&xit"};
    }

    // The texts of the Host menu's items; a submenu as "text>item|item".
    std::vector<std::string> Host_Items() {
        std::vector<std::string> items;
        QMenu* host = Host_Menu();
        if (host == nullptr) return items;
        for (QAction* a : host->actions()) {
            if (a->isSeparator()) continue;
            std::string text = a->text().toStdString();
            // Each submenu entry carries its command id and a closing bar, also the last one: Dock
            // and Yard give "&Connect>Dock=40201|Yard=40202|". An action without data would show
            // as 0.
            if (a->menu() != nullptr) {
                text += ">";
                for (QAction* sub : a->menu()->actions())
                    text += sub->text().toStdString() + "=" + std::to_string(sub->data().toUInt()) +
                            "|";
            }
            items.push_back(text);
        }
        return items;
    }
};

TEST_F(FrameConnectionTest, TheTitleNamesTheConnectedConnectionAndItsRecordKeepsTheState) {
    ASSERT_NO_FATAL_FAILURE(Create_With_Connections({"Dock", "Yard"}));
    ASSERT_NO_FATAL_FAILURE(Show());

    // No connection is chosen beforehand, so the first record is the current one and "Dock" goes
    // into the title.
    frame_->Connection_State_Changed(true);
    EXPECT_EQ(frame_->windowTitle(), QStringLiteral("Quorvantel (Dock)"));
    EXPECT_TRUE(frame_->Connected());
    EXPECT_TRUE(frame_->View()->Display()->Connected());
    EXPECT_TRUE(Logged("screen: rows="));
    EXPECT_EQ(Connections_Get_Record(0)->local_state, 1);
    frame_->Connection_State_Changed(false);
    // After a disconnect the bare name is expected, not the "Quorvantel WIN Desktop" the frame
    // starts with.
    EXPECT_EQ(frame_->windowTitle(), QStringLiteral("Quorvantel"));
    EXPECT_FALSE(frame_->View()->Display()->Connected());
    EXPECT_EQ(Connections_Get_Record(0)->local_state, 0);
    // The second record must stay untouched by a change that concerns the first.
    EXPECT_EQ(Connections_Get_Record(1)->local_state, 0);
}

TEST_F(FrameConnectionTest, WithoutAConnectionListTheTitleStays) {
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(Show());
    frame_->Connection_State_Changed(true);
    EXPECT_EQ(frame_->windowTitle(), QStringLiteral("Quorvantel WIN Desktop"));
    // Record 0 can be read even with no list loaded, and the connect must not mark it as
    // connected.
    EXPECT_EQ(Connections_Get_Record(0)->local_state, 0);
}

TEST_F(FrameConnectionTest, EachConnectedMessageRunsTheChangeOnce) {
    // The change logs the screen size on connect.
    const auto connects = [this] {
        // Counts the log lines of the connect by stepping one character past each hit. Log() is
        // read anew on every call, so the count covers everything logged so far.
        const std::string log = Log();
        int n = 0;
        for (size_t at = log.find("screen: rows="); at != std::string::npos;
             at = log.find("screen: rows=", at + 1))
            ++n;
        return n;
    };
    ASSERT_NO_FATAL_FAILURE(Create_With_Connections({"Dock"}));
    ASSERT_NO_FATAL_FAILURE(Show());
    // As the engine sends it: queued in the display mailbox, announced by 0x8100.
    ASSERT_EQ(Win_Send_Display_Msg(Display_Msg_Connected(true)), 0);
    // No event loop is run in between: the change must be complete when the send returns.
    EXPECT_EQ(frame_->windowTitle(), QStringLiteral("Quorvantel (Dock)"));
    EXPECT_EQ(connects(), 1);
    EXPECT_TRUE(frame_->View()->Display()->Connected());
    ASSERT_EQ(Win_Send_Display_Msg(Display_Msg_Connected(false)), 0);
    // The count stays at 1 because a disconnect logs no screen size. Had the message run the
    // change twice, it would be 2 already after the connect.
    EXPECT_EQ(connects(), 1);
    EXPECT_FALSE(frame_->View()->Display()->Connected());
}

TEST_F(FrameConnectionTest, TheConnectItemBecomesASubmenuOfTheConnections) {
    ASSERT_NO_FATAL_FAILURE(Create_With_Connections({"Dock", "Yard"}));
    frame_->On_Message(UWM_CONNECTIONS_MENU, 1, 0, nullptr);
    // The ids run from 40201 in list order, so the first connection is 40201 and the second 40202.
    EXPECT_EQ(Host_Items(), With_Rest("&Connect>Dock=40201|Yard=40202|"));
    // Asked again, it is built afresh, not added to.
    frame_->On_Message(UWM_CONNECTIONS_MENU, 0, 0, nullptr);
    EXPECT_EQ(Host_Items(), With_Rest("&Connect>Dock=40201|Yard=40202|"));
}

// The grid writes names as UTF-8; the title and the menu show them so, and a byte that is no
// UTF-8 as the replacement character.
TEST_F(FrameConnectionTest, TheTitleAndTheMenuShowNamesAsUtf8) {
    ASSERT_NO_FATAL_FAILURE(Create_With_Connections({"Lager S\u00FCd", "Dock \xB3"}));
    ASSERT_NO_FATAL_FAILURE(Show());
    frame_->On_Message(UWM_CONNECTIONS_MENU, 1, 0, nullptr);
    EXPECT_EQ(Host_Items(), With_Rest("&Connect>Lager S\u00FCd=40201|Dock \uFFFD=40202|"));
    frame_->Connection_State_Changed(true);
    EXPECT_EQ(frame_->windowTitle(), QString::fromUtf8("Quorvantel (Lager S\u00FCd)"));
    frame_->Connection_State_Changed(false);
}

TEST_F(FrameConnectionTest, WithoutConnectionsThePlainConnectItemStaysOrComesBack) {
    ASSERT_NO_FATAL_FAILURE(Create());
    frame_->On_Message(UWM_CONNECTIONS_MENU, 1, 0, nullptr);  // the first request: nothing
    // With an empty list no submenu may appear, not even an empty one: the item has no ">" after
    // its text.
    EXPECT_EQ(Host_Items(), With_Rest("&Connect"));
    frame_->On_Message(UWM_CONNECTIONS_MENU, 1, 0, nullptr);
    EXPECT_EQ(Host_Items(), With_Rest("&Connect"));
    EXPECT_EQ(frame_->On_Message(UWM_CONNECTIONS_MENU, 2, 0, nullptr), 0);  // ignored
}

TEST_F(FrameConnectionTest, DemoSwitchesTheEngineToDemoModeAndConnects) {
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(Show());
    Record_Posts();
    frame_->On_Message(WM_COMMAND, ID_DEMO, 0, nullptr);
    EXPECT_EQ(Config_Working()->demo_mode, 1);
    // The connect is expected as exactly one posted command, not as a direct call out of the demo
    // handler.
    EXPECT_EQ(recorder_->Commands(), std::vector<uint32_t>{ID_HOST_CONNECT});
    // Demo mode sits in the engine's working configuration and not in the frame, so it is put back
    // for the tests that follow.
    Set_Demo_Mode(0);
}

TEST_F(FrameConnectionTest, DemoIsRefusedOnALockedDownDevice) {
    ASSERT_NO_FATAL_FAILURE(Create("app_lockdown=1\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    Record_Posts();
    frame_->On_Message(WM_COMMAND, ID_DEMO, 0, nullptr);
    EXPECT_EQ(Config_Working()->demo_mode, 0);
    // Both halves of the demo command are checked: the mode stays off and no connect is posted
    // either.
    EXPECT_TRUE(recorder_->Commands().empty());
}

}  // namespace

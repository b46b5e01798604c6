// The connection states that the instances share: this instance publishes its own entry and
// reads the others' into the connection records, with another instance played by the test
// through its own slot in the test's runtime folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app_fixture.h"
#include "base_mfc/app_shared_block.h"
#include "base_mfc/main_frame.h"
#include "basecode/connections.h"
#include "basecode/logger.h"
#include "platform/instance_slots.h"

namespace {

class AppSessionStatesTest : public AppTest {
  protected:
    void TearDown() override {
        if (app_ != nullptr && app_->Main_Frame() != nullptr) app_->Main_Frame()->close();
        if (app_ != nullptr) app_->ExitInstance();
        other_.Release();
        AppTest::TearDown();
    }

    // The test's instance holds slot 1, the application slot 2; three connections. A block
    // left_behind is there before the application starts, as one that outlived its owners.
    void Start(const SharedBlockImage* left_behind = nullptr) {
        // A second instance writes a log of its own only when asked.
        Settings("multiple_instances=2\r\nmulti_instance_logs=1\r\nmax_connections=3\r\n");
        LoggerSettings log_settings = Logger_Get_Settings();
        log_settings.multi_instance_logs = true;
        Logger_Set_Settings(log_settings);
        home_.Write_File("connections.ini",
                         "[connection1]\r\nname=Dock\r\nserver=10.0.0.1\r\nport=3006\r\n"
                         "[connection2]\r\nname=Yard\r\nserver=10.0.0.2\r\nport=3006\r\n"
                         "[connection3]\r\nname=Gate\r\nserver=10.0.0.3\r\nport=3006\r\n");
        ASSERT_EQ(other_.Take_Session_Slot(), 1);
        if (left_behind != nullptr) {
            bool created = false;
            ASSERT_TRUE(block_.Open(&created));
            ASSERT_TRUE(created);
            ASSERT_TRUE(other_.Write_Mapping(block_, *left_behind));
        }
        Idle_Engine();
        CQuorvantelApp& app = Make_App();
        ASSERT_TRUE(app.InitApplication());
        ASSERT_TRUE(app.InitInstance());
        ASSERT_EQ(App_Session_Number(), 2);
        ASSERT_EQ(Connections_Load(0), 0);
        ASSERT_EQ(Connections_In_Use(), 3);
        bool created = true;
        if (!block_.Is_Open()) {
            ASSERT_TRUE(block_.Open(&created));
        }
        frame_ = app.Main_Frame();
    }

    SharedBlockImage Block() {
        SharedBlockImage image{};
        EXPECT_TRUE(other_.Read_Mapping(block_, image));
        return image;
    }
    // The other instance writes entry (0-based) as its owner would.
    void Other_Writes(int entry, uint32_t session, uint32_t state) {
        SharedBlockImage image = Block();
        Shared_Block_Set(image, entry, session, state);
        ASSERT_TRUE(other_.Write_Mapping(block_, image));
    }

    InstanceSlots other_{App_Title};
    SharedMapping block_{Shared_Block_Name()};
    CMainFrame* frame_ = nullptr;
};

TEST_F(AppSessionStatesTest, EachInstanceWritesOnlyItsOwnEntryAndReadsTheOthers) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The other instance holds connection 1.
    Other_Writes(0, 1, 1);
    Connections_Set_Index(2);
    frame_->Connection_State_Changed(true);
    SharedBlockImage image = Block();
    EXPECT_EQ(Shared_Block_Session(image, 1), 2u);
    EXPECT_EQ(Shared_Block_State(image, 1), 1u);
    EXPECT_EQ(Shared_Block_Session(image, 0), 1u) << "the other's entry stays";
    EXPECT_EQ(Shared_Block_State(image, 0), 1u);

    // A read takes the others' states into the records and changes nothing of ours.
    EXPECT_EQ(frame_->Session_State_Read(1, 0), 0);
    EXPECT_EQ(Connections_Get_Record(0)->local_state, 1);
    EXPECT_EQ(Connections_Get_Record(1)->local_state, 1);
    EXPECT_EQ(Connections_Get_Record(2)->local_state, 0);

    // Connecting to another connection leaves this one as not connected for the others.
    frame_->Connect_To_Connection(2);
    image = Block();
    EXPECT_EQ(Shared_Block_Session(image, 1), 2u);
    EXPECT_EQ(Shared_Block_State(image, 1), 2u);
    EXPECT_EQ(Connections_Get_Index(), 3);
}

TEST_F(AppSessionStatesTest, AWrongEntryOfOursIsLoggedAndPutRightByTheConnectionsRule) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Connections_Set_Index(2);
    frame_->Connection_State_Changed(true);
    // Something wrote connection 2 as not connected while this instance holds it.
    Other_Writes(1, 2, 2);
    EXPECT_EQ(frame_->Session_State_Read(1, 0), 1);
    EXPECT_TRUE(Logged("sm-read: local connection state=2 for conn-#02 is invalid, should be=1"));
    EXPECT_EQ(Connections_Get_Record(1)->local_state, 1);
    EXPECT_EQ(Shared_Block_State(Block(), 1), 2u) << "a read alone writes nothing";

    // Opening the connections menu runs the rule: read, then publish on a change.
    frame_->On_Message(UWM_CONNECTIONS_MENU, 1, 0, nullptr);
    QMenu* connect_menu = nullptr;
    for (QAction* host : frame_->menuBar()->actions()) {
        if (host->menu() == nullptr) continue;
        for (QAction* item : host->menu()->actions())
            if (item->menu() != nullptr) connect_menu = item->menu();
    }
    ASSERT_NE(connect_menu, nullptr);
    emit connect_menu->aboutToShow();
    EXPECT_EQ(Shared_Block_State(Block(), 1), 1u);
}

TEST_F(AppSessionStatesTest, ConnectionsLeftConnectedByDeadInstancesReadAsNotConnected) {
    // A block that outlived a killed instance: connection 1 under this instance's number
    // (its dead predecessor in slot 2), connection 2 under the live other, connection 3
    // under slot 5, which nobody holds.
    SharedBlockImage left{};
    Shared_Block_Set(left, 0, 2, 1);
    Shared_Block_Set(left, 1, 1, 1);
    Shared_Block_Set(left, 2, 5, 1);
    ASSERT_NO_FATAL_FAILURE(Start(&left));
    EXPECT_EQ(frame_->Session_State_Read(1, 0), 0);
    EXPECT_NE(Connections_Get_Record(0)->local_state, 1);
    EXPECT_EQ(Connections_Get_Record(1)->local_state, 1) << "a live owner's entry stays";
    EXPECT_NE(Connections_Get_Record(2)->local_state, 1);

    // Connecting to the dead owner's connection takes its entry, and the publish puts right
    // what the predecessor left under this instance's number.
    Connections_Set_Index(3);
    frame_->Connection_State_Changed(true);
    SharedBlockImage image = Block();
    EXPECT_EQ(Shared_Block_Session(image, 2), 2u);
    EXPECT_EQ(Shared_Block_State(image, 2), 1u);
    EXPECT_NE(Shared_Block_State(image, 0), 1u);
    EXPECT_EQ(Shared_Block_Session(image, 1), 1u);
    EXPECT_EQ(Shared_Block_State(image, 1), 1u);
    EXPECT_EQ(frame_->Session_State_Read(1, 0), 0);
    EXPECT_EQ(Connections_Get_Record(2)->local_state, 1);
}

TEST_F(AppSessionStatesTest, NoLiveSlotFromTheFirstNumberOrABusyGuardReadsNothing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Other_Writes(0, 1, 1);
    // No instance holds slot 3 or above.
    EXPECT_EQ(frame_->Session_State_Read(3, 1), 0);
    EXPECT_EQ(Connections_Get_Record(0)->local_state, 0);
    EXPECT_EQ(frame_->Session_State_Read(2, 1), 0);
    EXPECT_EQ(Connections_Get_Record(0)->local_state, 1);

    // The other instance keeps the guard past the wait: nothing is read or written.
    InstanceLock guard;
    ASSERT_TRUE(guard.Try_Take(Mapping_Guard_Name(App_Title, 1)));
    Connections_Set_Local_State(0, 0);
    EXPECT_EQ(frame_->Session_State_Read(1, 1), 0);
    EXPECT_EQ(Connections_Get_Record(0)->local_state, 0);
    Connections_Set_Index(3);
    EXPECT_EQ(frame_->Session_State_Publish(1), 1);
    guard.Release();
    EXPECT_EQ(Shared_Block_State(Block(), 2), 0u);
}

TEST_F(AppTest, ASingleInstanceSharesNoStates) {
    Settings();
    CQuorvantelApp& app = Make_App();
    ASSERT_TRUE(app.InitApplication());
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.Main_Frame()->Session_State_Publish(1), 1);
    EXPECT_EQ(app.Main_Frame()->Session_State_Read(1, 1), 0);
    app.Main_Frame()->close();
    app.ExitInstance();
}

}  // namespace

// The hidden window's listener: the system's resume reaches the frame as UWM_POWER_RESUME, the
// frame lays its screen out again, and the listener's thread ends within its bound.
#include <QTest>

#include <chrono>

#include "base_mfc/hidden_window.h"
#include "frame_fixture.h"

namespace {

constexpr int Wait_Ms = 5000;

}  // namespace

class FramePowerTest : public FrameTest {
  protected:
    void Start_Listening() {
        ASSERT_NO_FATAL_FAILURE(Create("power_notifications=1\r\n"));
        ASSERT_NO_FATAL_FAILURE(Show());
        ASSERT_TRUE(QTest::qWaitFor([this] { return sleep_probe_->Listening(); }, Wait_Ms));
    }
};

TEST_F(FramePowerTest, AResumeReachesTheFrameWhichLaysItsScreenOutAgain) {
    ASSERT_NO_FATAL_FAILURE(Start_Listening());
    Record_Posts();
    sleep_probe_->Notify(true);  // going to sleep: nothing for the frame
    sleep_probe_->Notify(false);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return recorder_->Count(UWM_POWER_RESUME) == 1; }, Wait_Ms));
    const std::vector<RecordedMessage> posted = recorder_->Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].target, WindowTarget::MainFrame);

    frame_->On_Message(UWM_POWER_RESUME, 0, 0, nullptr);
    EXPECT_TRUE(Logged("pm: PBT_APMRESUMESUSPEND request to REFRESH screen."));
    const std::vector<RecordedMessage> after = recorder_->Take();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].msg, UWM_CLIENT_SCREEN_SIZE_EVENT);
    EXPECT_EQ(after[0].wparam, 1u);
    EXPECT_EQ(after[0].lparam, 1);
}

TEST_F(FramePowerTest, ASecondStartIsRefusedAndTheStopEndsTheThread) {
    ASSERT_NO_FATAL_FAILURE(Start_Listening());
    int made = 0;
    sleep_probe_->on_made = [&made] { ++made; };
    EXPECT_EQ(Hidden_Window_Start(), Hidden_Window_Err_Running);
    EXPECT_EQ(made, 0);

    EXPECT_EQ(Hidden_Window_Stop(), 0);
    EXPECT_FALSE(Hidden_Window_Started());
    EXPECT_TRUE(sleep_probe_->Gone());
    EXPECT_FALSE(Logged("did not end"));
    // A resume after the stop reaches no one.
    Record_Posts();
    sleep_probe_->Notify(false);
    QTest::qWait(static_cast<int>(Hidden_Window_Resume_Delay_Ms) + 200);
    EXPECT_EQ(recorder_->Count(UWM_POWER_RESUME), 0u);
    EXPECT_EQ(Hidden_Window_Stop(), 0);  // nothing left to stop
}

TEST_F(FramePowerTest, ASourceWithNothingToListenToEndsTheThreadWithoutAnError) {
    FakeSleepSource::Install(sleep_probe_, false);
    EXPECT_EQ(Hidden_Window_Start(), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return sleep_probe_->Gone(); }, Wait_Ms));
    EXPECT_EQ(Hidden_Window_Start(), Hidden_Window_Err_Running);  // until it is stopped
    EXPECT_EQ(Hidden_Window_Stop(), 0);
    EXPECT_EQ(Hidden_Window_Start(), 0);
    EXPECT_EQ(Hidden_Window_Stop(), 0);
}

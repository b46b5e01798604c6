/*
 * Tests the About box from both ends: run modally through the command, and built directly so its
 * reset button can be pressed. A scripted runner stands in for the modal loop and calls back while
 * the dialog is open, a fake frame answers the password question, and the UID is kept in the
 * test's own settings. Checks on the open dialog are made in the callback or on values copied
 * there.
 */
#include "base_mfc/about_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>

#include <string>
#include <vector>

#include "basecode/engine_state.h"
#include "basecode/settings_table.h"
#include "display/cautofont.h"
#include "network/udp_sockets.h"
#include "platform/device_registry.h"
#include "platform/profile_store.h"
#include "platform/qt/dialog_runner.h"
#include "support/logged_test.h"
#include "support/recording_window_port.h"

namespace {

// QApplication keeps a reference to the count and the pointer to the arguments, so both must
// outlive it; the array ends in a null pointer, as argv does.
int g_argc = 1;
char g_arg0[] = "test";
char* g_argv[] = {g_arg0, nullptr};

// The frame as the dialog sees it: its password answer, the dialog it records as open, and
// the password asks as "<ask always><hide bars>".
class FakeAboutFrame final : public AboutFrame {
  public:
    // Each ask is recorded whether or not it is granted. An ask with true and false is stored as
    // "10".
    int Verify_Password(bool ask_always, bool hide_bars) override {
        password_asks.push_back(std::to_string(ask_always) + std::to_string(hide_bars));
        return granted ? 1 : 0;
    }
    void Set_Open_Dialog(QDialog* dialog) override { open_dialog = dialog; }

    bool granted = false;
    QDialog* open_dialog = nullptr;
    std::vector<std::string> password_asks;
};

class AboutTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        LoggedIniTest::SetUp();
        Set_Dialog_Runner(&runner_);
        Profile_Write_String("Settings", Devreg_Uid_Value, Kept_Uid);
    }
    void TearDown() override {
        // The runner is a member of the fixture, so the global pointer to it is cleared before the
        // fixture is destroyed.
        Set_Dialog_Runner(nullptr);
        LoggedIniTest::TearDown();
    }

    void Settings_File(const std::string& lines) {
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + lines);
    }
    static QString Text(const CAboutDlg& dialog, const char* name) {
        return dialog.findChild<QLabel*>(name)->text();
    }
    void Grant_Password(bool granted) { frame_.granted = granted; }

    // Declared first among these members, so the application is built before them and destroyed
    // after them; widgets can exist only while it does.
    QApplication app_{g_argc, g_argv};
    ScriptedDialogRunner runner_;
    static constexpr const char* Kept_Uid = "0011223344AA";
    FakeAboutFrame frame_;
};

// Carries what the callback saw out to the test body, since the callback captures nothing and gets
// only a context pointer. The starting values fail the later checks if it never ran.
struct Seen {
    QString title;
    QString version;
    QString uid;
    int version_pixels = 0;
    int uid_pixels = 0;
    int client_state = -1;
    FakeAboutFrame* frame = nullptr;
};

TEST_F(AboutTest, CommandHoldsTheClientWhileTheDialogRunsThenRepostsTheWindowPosition) {
    RecordingWindowPort port;
    Client_Set_State(CLIENT_OFFLINE);
    Seen seen;
    seen.frame = &frame_;
    runner_.on_dialog_context = &seen;
    runner_.on_dialog = [](QDialog& dialog, void* context) {
        auto* s = static_cast<Seen*>(context);
        s->title = dialog.windowTitle();
        s->version = dialog.findChild<QLabel*>("version_text")->text();
        s->uid = dialog.findChild<QLabel*>("uid_text")->text();
        s->version_pixels = dialog.findChild<QLabel*>("version_text")->font().pixelSize();
        s->uid_pixels = dialog.findChild<QLabel*>("uid_text")->font().pixelSize();
        s->client_state = Client_Get_State();
        // Checked here because the frame's record is cleared again by the time About_Run returns.
        EXPECT_EQ(s->frame->open_dialog, &dialog);
    };
    QWidget parent;
    About_Run(frame_, &parent);
    EXPECT_EQ(seen.title, "About Quorvantel");
    EXPECT_EQ(seen.version, "Quorvantel Version 15.0.0(136) ");
    EXPECT_EQ(seen.uid, "0011223344AA");
    // Points become pixels by whole-number division: at 96 dots per inch, 14 points give 18 pixels
    // and 12 points give 16.
    EXPECT_EQ(seen.version_pixels, 14 * Font_Screen_Dpi() / 72);
    EXPECT_EQ(seen.uid_pixels, 12 * Font_Screen_Dpi() / 72);
    EXPECT_EQ(seen.client_state, CLIENT_HOLD_ABOUT);
    // Afterwards: the state as it was, no dialog recorded, the position re-posted.
    EXPECT_EQ(Client_Get_State(), CLIENT_OFFLINE);
    EXPECT_EQ(frame_.open_dialog, nullptr);
    auto messages = port.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].msg, UWM_REPOST_WND_POS);
    EXPECT_EQ(messages[0].wparam, 1u);
    EXPECT_FALSE(messages[0].sent);
    EXPECT_EQ(runner_.dialogs_run, std::vector<QString>{"About Quorvantel"});
}

// The session ends while the box is open: its close leaves the state the engine moved to.
TEST_F(AboutTest, TheCloseLeavesAStateTheEngineMovedToMeanwhile) {
    RecordingWindowPort port;
    Client_Set_State(CLIENT_SESSION);
    // Plays the engine changing state behind the open box. A close that simply put back the state
    // from before would return to CLIENT_SESSION and fail the check.
    runner_.on_dialog = [](QDialog&, void*) { Client_Set_State(CLIENT_READY); };
    QWidget parent;
    About_Run(frame_, &parent);
    EXPECT_EQ(Client_Get_State(), CLIENT_READY);
}

TEST_F(AboutTest, ResetUidNeedsThePasswordAndTakesTheDeviceMac) {
    Settings_File("uid_override=0123456789AB\r\n");
    Net_Set_Mac_From_Text(u"0A1B2C3D4E5F", 0, 0);
    CAboutDlg dialog(frame_, nullptr);

    Grant_Password(false);
    dialog.findChild<QPushButton*>("reset_uid")->click();
    // One ask, with ask_always set and hide_bars not; the refusal leaves both the stored UID and
    // the label alone.
    EXPECT_EQ(frame_.password_asks, std::vector<std::string>{"10"});
    EXPECT_EQ(Devreg_Stored_Uid(), Kept_Uid);
    EXPECT_EQ(Text(dialog, "uid_text"), "0011223344AA");

    Grant_Password(true);
    dialog.findChild<QPushButton*>("reset_uid")->click();
    EXPECT_EQ(Devreg_Stored_Uid(), "0A1B2C3D4E5F");  // it replaces the UID kept before
    // The label has a space on each side after a reset but none when the dialog opens, which tells
    // the two apart.
    EXPECT_EQ(Text(dialog, "uid_text"), " 0A1B2C3D4E5F ");
    // An override of a UID gives way to the MAC, and the files are kept.
    char value[32] = {};
    Config_Get_String(CFG_UID_OVERRIDE, value, sizeof(value));
    EXPECT_STREQ(value, "DISABLED");
    uint8_t configured[6] = {};
    Net_Get_Configured_Mac(configured);
    // The first and last bytes of 0A1B2C3D4E5F stand for the whole address.
    EXPECT_EQ(configured[0], 0x0A);
    EXPECT_EQ(configured[5], 0x5F);
}

TEST_F(AboutTest, ResetUidWithoutAMacFallsBackToTheConfiguredUid) {
    Settings_File("uid_override=DISABLED\r\n");
    Net_Set_Mac_From_Text(u"000000000000", 0, 0);
    Grant_Password(true);
    CAboutDlg dialog(frame_, nullptr);
    dialog.On_Reset_Uid();
    EXPECT_EQ(Devreg_Stored_Uid(), Kept_Uid);
    // The UID is the same as before, so the added spaces are what shows that the reset went
    // through.
    EXPECT_EQ(Text(dialog, "uid_text"), " 0011223344AA ");
    uint8_t configured[6] = {};
    Net_Get_Configured_Mac(configured);
    // AA is the last byte of the kept UID, so the configured address now follows it instead of the
    // zeros set above.
    EXPECT_EQ(configured[5], 0xAA);
}

}  // namespace

// A view under a stand-in frame, wired as the program wires it: display messages and the
// view's private messages arrive through the Qt window port on the window thread, keys and
// mnemonics land in their mailboxes.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base_mfc/child_view.h"
#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"
#include "display/cdisplay.h"
#include "display/display_msg.h"
#include "platform/qt/qt_window_port.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"

// What the view asks of its frame, recorded; the test sets the answers.
class FakeFrame final : public ViewFrame {
  public:
    void Connection_State_Changed(bool connected) override { connections.push_back(connected); }
    bool Take_Bound_Key(KeyCode code) override { return bound_key != 0 && code == bound_key; }
    void Page_Notice(int flag) override { page_notices.push_back(flag); }
    void Post_Key_Message(const KeyMessage& message) override { posted.push_back(message); }
    HeldModifiers Held_Modifiers() const override { return held; }

    std::vector<bool> connections;
    KeyCode bound_key = 0;
    std::vector<int> page_notices;
    std::vector<KeyMessage> posted;
    HeldModifiers held;
};

class ViewTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(Argc(), Argv());
        LoggedIniTest::SetUp();
        Load("");
        Client_Set_Connected(false);
        Win_Create_Display_Mbx();
        ASSERT_EQ(Mbx_Create(&boxes_.key), 0);
        ASSERT_EQ(Mbx_Create(&boxes_.mnemonic), 0);
        Win_Set_Input_Mailboxes(boxes_);
        frame_relay_.Set_Handler([this](uint32_t msg, WPARAM, LPARAM, WindowPayload*) {
            if (msg != UWM_DISPLAY_MSG) {
                frame_messages_.push_back(msg);
                return LRESULT{0};
            }
            ++pumps_;
            max_depth_ = std::max(max_depth_, ++depth_);
            const LRESULT result = view_->Pump_Display_Message();
            --depth_;
            return result;
        });
        view_relay_.Set_Handler([this](uint32_t msg, WPARAM w, LPARAM l, WindowPayload* p) {
            return view_->Def_Window_Proc(msg, w, l, p);
        });
        port_.Set_Relay(WindowTarget::MainFrame, &frame_relay_);
        port_.Set_Relay(WindowTarget::View, &view_relay_);
        Set_Window_Port(&port_);
        view_ = std::make_unique<CChildView>(nullptr, &frame_);
        view_->resize(800, 560);
    }
    void TearDown() override {
        port_.Begin_Shutdown();
        view_.reset();
        Set_Window_Port(nullptr);
        Win_Set_Input_Mailboxes(InputMailboxes{});
        Win_Delete_Display_Mbx();
        LoggedIniTest::TearDown();
    }

    // quorvant.ini with these entries (the scanner wedge off, so typed keys stay keys).
    void Load(const std::string& entries) {
        home_.Write_File("quorvant.ini", "[defaults]\r\nscanner_as_wedge=0\r\n" + entries);
        ASSERT_EQ(Config_Load_All(0), 0);
    }

    CDisplay& Display() { return *view_->Display(); }
    // Sends a display message as the engine does, from this (the window) thread.
    int Send(const DisplayMsg& msg, DisplayAnswer* answer = nullptr) {
        return Win_Send_Display_Msg(msg, answer);
    }
    // Delivers the messages posted to the frame so far.
    void Deliver_Posts() { QCoreApplication::sendPostedEvents(); }

    std::vector<KeyRecord> Keys() {
        std::vector<KeyRecord> out;
        KeyRecord k;
        while (Win_Take_Record(boxes_.key, &k))
            out.push_back(k);
        return out;
    }
    std::vector<int32_t> Mnemonics() {
        std::vector<int32_t> out;
        MnemonicRecord m;
        while (Win_Take_Record(boxes_.mnemonic, &m))
            out.push_back(m.code);
        return out;
    }

    FreshMailboxes mailboxes_;
    std::unique_ptr<QApplication> app_;
    InputMailboxes boxes_;
    MessageRelay frame_relay_;
    MessageRelay view_relay_;
    QtWindowPort port_;
    FakeFrame frame_;
    std::unique_ptr<CChildView> view_;
    std::vector<uint32_t> frame_messages_;  // every message but the display messages
    int pumps_ = 0;
    int depth_ = 0;
    int max_depth_ = 0;

  private:
    static int& Argc() {
        static int argc = 1;
        return argc;
    }
    static char** Argv() {
        static char arg0[] = "view_test";
        static char* argv[] = {arg0, nullptr};
        return argv;
    }
};

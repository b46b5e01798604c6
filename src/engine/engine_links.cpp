/*
 * Joins the lower layers to the engine: three adapter classes turn the layers' virtual calls into
 * calls of the engine's own functions, and install and remove set or clear the pointers the layers
 * call through. The adapters hold no data of their own; the state they read sits in the client
 * record and the tasks. They are globals, so an installed pointer stays good while the program
 * runs.
 */
#include "engine/engine_links.h"

#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/mnemonic_link.h"
#include "basecode/session_switch.h"
#include "basecode/voice_link.h"
#include "engine/client_start.h"
#include "engine/client_thread.h"
#include "engine/device.h"
#include "engine/echo_run.h"
#include "engine/host_menus.h"
#include "engine/keyboard_task.h"
#include "engine/mnemonics.h"
#include "engine/mouse_task.h"
#include "engine/script_control.h"
#include "network/companion_link.h"
#include "network/net_pump.h"
#include "network/session_end.h"
#include "orvexa/intf/companion_hooks.h"
#include "platform/device_hooks.h"
#include "voice/voice_functions.h"

namespace {

class ClientEngineLink final : public EngineLink {
  public:
    bool Take_Key(KeyCode* key) override { return Keyb_Get_Key(key) != 0; }
    void Mark_Clicks() override { Mouse_Mark_Held(); }
    // The record of the tap is dropped; the caller learns only that one was taken.
    bool Take_Mouse() override {
        MouseRecord click;
        return Mouse_Take_Tap(&click) != 0;
    }
    void Flush_Mouse() override { Mouse_Flush_Mail_Box(); }
    bool Can_Sleep() override { return Client_Can_Interrupt() != 0; }
    void Count_Oos() override { Stats_Count_Oos(); }
    void Count_Oor() override { Stats_Count_Oor(); }
    void Count_Ims() override { Stats_Count_Ims(); }
    void Print_And_Reset_Stats() override {
        Stats_Print();
        Stats_Reset();
    }
    bool Echo_Test_Running() override { return Echo_Test_Get_State() != ECHO_TEST_IDLE; }
    void Abandon_Echo_Test() override { Echo_Test_Abandon(); }
    // The override counts only while a restart deadline is set. With sync_timeout 30 and no
    // deadline the result is 0, no override.
    int Sync_Timeout_Override() override {
        const ClientRecord& r = Client_Record();
        return r.restart_deadline ? r.sync_timeout : 0;
    }
    void Apply_Session_Size() override { Session_Apply_Size(1); }
    bool Host_Menu_Active() override { return Menu_Is_Active(); }
    void Session_Ended_Cleanup() override {
        Menu_Abort_Choice();
        Script_Abort(0);
        Platform_Close_Test_Scanner(0);
    }
    void Session_Ended_Reload() override {
        if (Client_Record().session_reload.load()) Session_Load_Active(2);
    }
    void Device_Activity() override { Device_Activity_Hook(); }
    // The leading :: picks the engine's free function. Without it the name would find this method,
    // which would call itself without end.
    int Device_Get_Mode_Flag(int keyboard_timeout) override {
        return ::Device_Get_Mode_Flag(keyboard_timeout);
    }
    void Reset_Hotkey_Time() override { Keyb_Reset_Hotkey_Time(); }
    void Send_Escape() override { Keyb_Send_Escape(); }
    // The exchange reads and clears the flag in one step, so one request reports the running phase
    // once, even with several callers. A second call without a new request returns false.
    bool Complete_Renegotiation() override {
        if (!Client_Record().renegotiate_pending.exchange(false)) return false;
        Connect_Status_Hook(CONNECT_PHASE_RUNNING, 0);
        return true;
    }
};

class ClientSessionSwitch final : public SessionSwitch {
  public:
    bool Allowed() override { return Sync_Not_Showing_Oos(); }
    void Switch(int target) override { Client_Switch_Session(target); }
};

class ClientMnemonicLink final : public MnemonicLink {
  public:
    int Execute(int code, const char* key_text) override {
        return Mnemonic_Carry_Out(code, key_text);
    }
};

ClientEngineLink g_client_engine_link;
ClientSessionSwitch g_switch;
ClientMnemonicLink g_mnemonics;

}  // namespace

void Engine_Install_Links() {
    Set_Engine_Link(&g_client_engine_link);
    Set_Session_Switch(&g_switch);
    Set_Mnemonic_Link(&g_mnemonics);
    Companion_Install_Link();
    Voice_Install_Link();
}

// Clears five pointers, also the two that install leaves to the companion and voice modules. A
// link added to install needs its line here too.
void Engine_Remove_Links() {
    Set_Engine_Link(nullptr);
    Set_Session_Switch(nullptr);
    Set_Mnemonic_Link(nullptr);
    Set_Companion_Link(nullptr);
    Set_Voice_Link(nullptr);
}

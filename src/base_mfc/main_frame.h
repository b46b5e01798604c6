// CMainFrame: the one top-level window. Its creation starts every other subsystem in a fixed
// order; its pre-filter sees every key and mouse event of the application before the widgets
// do; its message switch takes the private messages of the engine.
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base_mfc/about_dialog.h"
#include "base_mfc/bar_control.h"
#include "base_mfc/child_view.h"
#include "base_mfc/qvrun_table.h"
#include "base_mfc/tray_icon.h"
#include "basecode/key_record.h"
#include "basecode/screen_state.h"
#include "platform/win_types.h"
#include "qvspeech/speech_client.h"

struct WindowPayload;
class CKeyTest;
class CScanTest;
class FrameTimers;
class CExtKeys;
class MessageRelay;
class ProfileSettings;
class QtWindowPort;
class QDialog;
class QLabel;
class QMenu;
class QPoint;
class QStatusBar;
class QTimer;
class QToolBar;

// A key message posted back through the frame's pre-filter.
class KeyMessageEvent final : public QEvent {
  public:
    static QEvent::Type Event_Type();
    explicit KeyMessageEvent(const KeyMessage& m) : QEvent(Event_Type()), message(m) {}
    KeyMessage message;
};

// Commands of the frame's menu and of its keys (WM_COMMAND ids).
constexpr uint32_t ID_KEY_BAR_PLACEMENT = 115;
constexpr uint32_t ID_DEMO = 32784;
constexpr uint32_t ID_TABLET_DEMO = 32785;
constexpr uint32_t ID_WEARABLE_DEMO = 32786;
constexpr uint32_t ID_HELP_OPTIONS = 32788;
constexpr uint32_t ID_HOST_CONNECT = 40009;
constexpr uint32_t ID_HOST_CONFIGURE = 40010;
// ID_CONNECTION_FIRST + i connects to connection record i (0..9).
constexpr uint32_t ID_CONNECTION_FIRST = 40201;

// The tool dialogs the frame runs, in the order 0x8179 closes them.
enum class ToolDialog { KeyTest, ScanTest, Ping, RadioSheet, ConnectionSwitcher, ConfigSheet };

class CMainFrame final : public QMainWindow,
                         public CBarControl,
                         public ViewFrame,
                         public AboutFrame {
  public:
    CMainFrame();
    ~CMainFrame() override;

    // The window's title, style and the engine's foundations; false when it fails.
    bool PreCreateWindow();
    // Starts everything in its order; 0, or -1 when the frame cannot be made.
    int OnCreate();
    // The first screen set-up, after the frame is shown.
    void Display_Setup_Screen();
    // Centres the frame on the screen when the configuration asks for it.
    void Center_Step();
    // The application's first show: fitted, shown (maximised unless it may be resized), centred.
    void Show_At_Start(bool resizable);

    CChildView* View() const { return view_; }
    // The private messages sent or posted to the frame, and WM_COMMAND.
    LRESULT On_Message(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload);

    // ViewFrame
    void Connection_State_Changed(bool connected) override;
    bool Take_Bound_Key(KeyCode code) override;
    void Page_Notice(int flag) override;
    void Post_Key_Message(const KeyMessage& message) override;
    HeldModifiers Held_Modifiers() const override;

    // ---- What PreCreateWindow decided ----
    const QString& Title() const { return title_; }
    const std::string& Profile_Section() const { return profile_section_; }

    // ---- The screen ----
    // The profile's font and screen size against the settings (Display_Setup_Screen).
    void Profile_Screen_Setup();
    // Lays the screen out again for the font settings; clear: clear the screen too.
    void Screen_Relayout(bool clear);
    // Bring the profile's screen font to the configured weight and quality.
    void Apply_Font_Weight(ProfileSettings& profile);
    void Apply_Font_Quality(ProfileSettings& profile);
    // Fits the window to the largest size the display allows; 1.
    int Frame_Size_Fitting();
    // The full-screen and bar layout, for a reason named in the log of later steps.
    void Layout_For_Reason(const char* reason);
    // Grows or shrinks the window to the sizes the screen and the settings allow.
    void Minimum_Size_Step();
    // The window's smallest and largest size once it has been fitted.
    void Apply_Min_Max_Info();
    void Set_Displayed_Size(int rows, int columns);
    // Leaves the full-screen layout: status bar, menu and caption come back.
    void Leave_Full_Screen_Layout();

    // ---- The key bar ----
    void Key_Bar_Show(bool show);
    void Key_Bar_Enable(bool enable, bool leave_shown);
    void Key_Bar_Placement();
    bool Key_Bar_Visible_Value() const { return Screen_Key_Bar_Shown(); }
    CExtKeys& Key_Bar() { return *key_bar_; }

    // ---- The device name in the profile (0x81AE, 0x81AF) ----
    LRESULT Get_Device_Name(char* buffer, int length);
    LRESULT Set_Device_Name();

    // ---- The pre-filter ----
    // One key message, in the order of the checks; true when it is consumed.
    bool PreTranslateMessage(const KeyMessage& message);

    // ---- Key-bound programs ----
    // Reads "qvrun.ini" once the engine runs (0x8185); 0.
    int Load_Key_Bound_Programs();
    const QvrunTable& Key_Bound_Programs() const { return qvrun_; }
    bool Key_Bound_Programs_Read() const { return qvrun_loaded_; }

    // ---- Connections ----
    // Rebuilds "&Host" > "&Connect" for the connection list (0x8192).
    void Build_Connections_Menu(int request);
    bool Connected() const { return connected_; }
    bool Size_Fitted() const { return size_fitted_; }
    Rect Fitted_Size() const { return fitted_; }

    // ---- The end, the password gate, the timers and the placement ----
    // 1 when the guarded command may go on, 0 when it is refused.
    int Verify_Password(bool ask_always, bool hide_bars) override;
    // Runs the dialog modally through the dialog runner and returns its result; meanwhile it
    // is the frame's open dialog.
    int Do_Dlg_Modal(QDialog& dialog);
    // The modal dialog the frame runs (null: none). While one is open the OK command and the
    // minimise to the tray are suppressed, and the tray's notice 522 closes it.
    void Set_Open_Dialog(QDialog* dialog) override { open_dialog_ = dialog; }
    bool Dialog_Suppressed() const { return !open_dialog_.isNull(); }
    // The exit command (ids 100 and 57665): ends in the close handler.
    void Exit_Command();
    void Save_Window_Placement();
    void Restore_Window_Placement();
    void Load_Session_Id();
    void Save_Session_Id();
    FrameTimers& Timers() { return *timers_; }
    // 6019 and 6020 share one slot: either one running takes it.
    bool Shared_Timer_Slot_Busy() const;
    // The system asks the program to end (a termination signal): the frame closes without
    // the password, which nobody is there to give. False when it did not close.
    bool Close_Without_Password();
    // (end work: public)
    // The frame's timer handler (WM_TIMER): the effect of each timer id.
    void On_Timer(uint32_t id);
    // Keeps a key record that timer 6011 sends to the engine when it fires.
    void Pend_Key_Record(const KeyRecord& record);

    // ---- The larger message handlers ----
    LRESULT On_Show_Screen(WPARAM wparam, LPARAM lparam);
    LRESULT On_Tray_Maximize(WPARAM wparam, LPARAM lparam);
    LRESULT On_Client_Screen_Size(WPARAM wparam, LPARAM lparam);
    LRESULT On_Recalculate_Screen_Size(WPARAM wparam, LPARAM lparam);
    LRESULT On_Font_Switch(WPARAM force);
    LRESULT On_Font_Larger();
    LRESULT On_Font_Smaller();
    LRESULT On_Session_Mutex_Sync();
    // 0x818B..0x818D, 0x8190 and 0x8191.
    LRESULT On_Menu_Edit(uint32_t msg, WPARAM wparam);
    LRESULT On_Execute_Action();
    // wparam: the index of a key-bound program table entry.
    LRESULT On_Execute_Help_Key(WPARAM wparam);
    LRESULT On_Echo_Test_Done();
    LRESULT On_Tray_Animate();
    LRESULT On_Tray_Reset_Icon();
    LRESULT On_Active_Connection_Size();
    // 0x81A8: the system resumed from a suspend.
    LRESULT On_Power_Resume();
    // (handlers work: public)
    // The flags and sizes the handlers above keep, as the message switch and tests see them.
    struct HandlerState {
        bool hold = false;
        bool keep_hidden = false;
        bool shown_by_show_screen = false;
        bool skip_next_password = false;
        bool echo_test_active = false;
        bool maximised = false;
        bool minimised = false;
        bool status_shown = false;
        int tray_step = 0;
        int displayed_font_size = 0;
        int displayed_rows = 0;
        int displayed_cols = 0;
    };
    HandlerState Handler_State() const;
    // Sets the hold, echo-test and displayed values of the record (the rest is read-only).
    void Set_Handler_State(const HandlerState& state);

    // ---- Speech ----
    // The expiries of 6020 and 6021.
    void Speech_Screen_Update_Timer();
    void Speech_Screen_Buffer_Timer();
    // (message switch work: public)
    // Speech is not closed (the speech client does not answer 1).
    bool Speech_Open() const;
    void Install_Speech_Keys();
    // The speech state the last open or close left (1 closed).
    int Speech_State() const { return speech_state_; }
    bool Foreground_Handed_Away() const { return foreground_handed_away_; }
    // A message waits for its re-post (0x8122, 0x8186, 0x8188).
    bool Retry_Pending(uint32_t msg) const;
    // ---- Tray ----
    CTrayIcon& Tray_Icon() { return *tray_icon_; }
    // Hides the frame behind its tray icon, after the password where the lock-down asks it.
    void Minimise_To_Tray();
    // Shows or hides the desktop task bar and, unless no_layout, lays the frame out again.
    void Set_TaskBar_State(bool show, bool no_layout);
    // 0x813A: a mouse notification of the icon.
    LRESULT On_Tray_Notify_Icon(WPARAM id, LPARAM mouse);
    // Command 1, the OK button of the title bar; false when it is left to the other commands.
    bool On_Ok_Command();
    bool Tray_Minimise_Flag() const { return tray_minimise_; }

    // ---- System commands ----
    // WM_SYSCOMMAND: the command (its low four bits ignored) and its lParam; 0.
    LRESULT On_Sys_Command(WPARAM wparam, LPARAM lparam);
    bool May_Minimise() const { return may_minimise_; }
    bool Restored_By_Message() const { return restored_by_message_; }

    // ---- Connection states shared with the other instances ----
    // Writes the active connection's entry (this instance as owner; value 1 connected, else
    // not connected). 1, also outside multi-instance mode; 0 without the application.
    int Session_State_Publish(int value);
    // Reads the shared table when a live instance holds a slot from first to 8: the records
    // take its states, except that the active connection's own state wins while connected
    // (a change). 1 when a change was found, else 0.
    int Session_State_Read(int first, int go_on);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // ---- Creation ----
    void Build_Menu();
    void Start_Up_Checks();
    void Read_Desktop_Profile();
    // ---- Messages and commands ----
    LRESULT On_Command(uint32_t id);
    void Demo_Command(int mode);
    void Help_Command();
    bool Demo_Enabled(int mode) const;
    // The screen has room for the tablet and wearable demos.
    bool Demo_Screen_Large() const;
    bool Help_Enabled() const;
    LRESULT On_Display_Message(LPARAM ticket, WindowPayload* payload);
    // Has the display draw its menu overlay again: its background, then the screen over it.
    void Redraw_Menu_Overlay();
    // ---- The pre-filter ----
    bool Filter_Key_Event(QObject* watched, QKeyEvent* event);
    bool Filter_Mouse_Event(QObject* watched, QEvent* event);
    bool Lockdown_Swallows(const QKeyEvent& event) const;
    bool Toggle_Key_Check(const KeyMessage& message);
    bool Offline_Shortcut(const KeyMessage& message);
    // The client waits on its offline screen, where the shortcuts and the help hot spot act.
    bool Offline_Shortcuts_Apply() const;
    // A left-button release at a point of the view; true when it hit the help hot spot.
    bool Help_Hot_Spot_Release(const QPoint& at);
    bool Session_Keys(const KeyMessage& message);
    bool Bound_Key_Check(const KeyMessage& message);
    void Fill_Key_Record(const KeyMessage& message);
    HeldModifiers Current_Modifiers() const;
    // ---- Layout ----
    void Set_Full_Screen_Layout(bool full);
    void Show_Task_Bar_For_Layout(bool full);
    // ---- Close ----
    void Shut_Down();

    CChildView* view_ = nullptr;  // owned by the window
    std::unique_ptr<QtWindowPort> port_;
    MessageRelay* frame_relay_ = nullptr;  // children of the frame
    MessageRelay* view_relay_ = nullptr;
    std::unique_ptr<FrameTimers> timers_;
    CExtKeys* key_bar_ = nullptr;  // a child of the frame
    QToolBar* tool_bar_ = nullptr;
    QStatusBar* status_bar_ = nullptr;
    std::array<QLabel*, 4> indicators_{};
    QMenu* host_menu_ = nullptr;

    QString title_;
    std::string profile_section_;

    // Flags of the frame.
    bool maximised_ = true;
    bool connected_ = false;
    bool status_bar_hidden_ = false;
    bool help_dialog_open_ = false;
    bool centre_ = true;
    bool restored_by_message_ = false;
    bool first_connection_made_ = false;
    bool size_fitted_ = false;
    bool font_applied_ = false;  // the font settings were applied after the first load
    bool full_screen_layout_ = false;
    bool local_mode_ = false;
    bool connections_menu_requested_ = false;
    int app_lockdown_ = 0;
    int repaint_count_ = 0;
    Rect fitted_;
    int displayed_rows_ = 0;
    int displayed_cols_ = 0;
    uint32_t next_font_change_tick_ = 0;
    uint32_t screen_size_answer_ = 0;

    // Start and end.
    bool foundations_started_ = false;
    bool thread_started_ = false;
    bool shut_down_ = false;

    // The pre-filter's state.
    ModifierTracker modifiers_;
    Qt::KeyboardModifiers event_modifiers_;  // of the key event being filtered
    KeyRecord key_record_;                   // the frame's own record of the key
    bool key_kept_ = false;
    uint32_t shortcut_vkey_ = 0;  // the key whose press ran an offline shortcut
    uint32_t toggle_modifier_ = 0;
    uint32_t toggle_char_ = 0;
    uint64_t sip_toggle_ms_ = 0;
    uint64_t ext_toggle_ms_ = 0;
    const QEvent* last_key_event_ = nullptr;
    QPointer<QObject> last_key_receiver_;

    QvrunTable qvrun_;
    bool qvrun_loaded_ = false;

    // ---- State that the message handlers and the end share ----
    bool skip_next_password_ = false;  // the next password check grants at once
    bool password_granted_ = false;    // the last password dialog granted: the close asks none
    bool password_dialog_open_ = false;
    QDialog* password_dialog_ = nullptr;  // the password dialog while it runs
    QPointer<QDialog> open_dialog_;       // the innermost modal dialog the frame runs
    QDialog* config_sheet_ = nullptr;     // the configuration sheet while it runs
    QDialog* switcher_ = nullptr;         // the connection switcher while it runs
    QDialog* tool_dialog_ = nullptr;      // the ping dialog or the radio sheet while it runs
    CKeyTest* key_test_ = nullptr;        // the key test while it runs
    CScanTest* scan_test_ = nullptr;      // the scan test while it runs
    bool exit_in_progress_ = false;
    bool hold_ = false;  // show-screen requests wait for one that forces
    bool status_shown_ = false;
    bool shown_by_show_screen_ = false;
    bool minimised_ = false;
    bool may_minimise_ = false;
    bool echo_test_active_ = false;
    // The caret and the cursor's visibility, kept across a password prompt or a dialog.
    bool saved_caret_valid_ = false;
    int saved_caret_x_ = 0;
    int saved_caret_y_ = 0;
    bool saved_cursor_visible_ = false;

    // (end work: private)
    void Save_Caret();
    void Restore_Caret();
    // Runs the dialog modally with the caret hidden around it, as the open dialog; its result.
    int Run_Modal_Dialog(QDialog& dialog, const char* failure_text);
    // Stops the client thread and waits for it; true once it has ended.
    bool Stop_Client_Thread();
    void Battery_Check();
    void Hide_Bars_For_Prompt(bool hide, bool* hidden);
    bool close_running_ = false;  // the close handler is under way
    int battery_level_ = -1;      // the last level the battery check read
    KeyRecord pending_key_{};
    bool key_pending_ = false;

    // (message switch work: private)
    // The switch by groups of the message table.
    LRESULT On_Companion_Message(uint32_t msg, WPARAM wparam, LPARAM lparam,
                                 WindowPayload* payload);
    LRESULT On_Device_Message(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload);
    LRESULT On_Frame_Message(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload);
    LRESULT On_Window_State_Message(uint32_t msg, WPARAM wparam, LPARAM lparam,
                                    WindowPayload* payload);
    LRESULT On_View_Message(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload);
    LRESULT On_Speech_Message(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload);
    LRESULT On_Exit_Message(uint32_t msg, WPARAM wparam, LPARAM lparam);
    LRESULT On_External_Command(WPARAM wparam, LPARAM lparam);
    LRESULT On_Log_Write(WPARAM level, WindowPayload* payload);
    LRESULT On_Touch_Keyboard_Sync(WPARAM show);
    LRESULT Close_First_Tool_Dialog();
    void Fit_Bar_To_Window(WindowPayload* payload);
    void On_Restore_Caret();
    // The window pixel of a host menu's cell (UWM_MENU_KEY); 1, or 0 without a screen.
    LRESULT Menu_Key_Point(WindowPayload* payload);
    // Posts the message again after ms, unless the close has begun by then.
    void Retry_Later(uint32_t msg, WPARAM wparam, LPARAM lparam, int ms);
    // Speech.
    bool Speech_Live() const;  // open, and connected
    void On_Voice_Open(const std::string* grammar);
    void On_Voice_Screen_Update(const std::u16string* text, LPARAM lparam);
    void On_Voice_Screen_Complete(const std::string* text, LPARAM lparam);
    void On_Voice_Find_Field();
    void Speech_Cursor(int* column, int* row) const;
    // Spoken keys reach the frame as key messages posted to it.
    std::unique_ptr<SpeechKeys> speech_keys_;
    // The ordinary window messages the frame watches.
    void Watch_Paint();
    void Watch_Window_Pos(bool size_move_end);
    void Restart_Size_Move_End();

    bool foreground_handed_away_ = false;
    bool menu_shown_ = false;  // the display's on-screen menu shows
    int speech_state_ = 1;
    std::map<uint32_t, QTimer*> retries_;  // children of the frame
    QTimer* size_move_end_ = nullptr;      // the end of a burst of moves and resizes
    // The frame's own re-layout after a move or resize is under way: the moves and resizes
    // it causes are not answered again until they have settled.
    bool window_pos_settling_ = false;

    // (handlers work: private)
    // A renegotiation with the splash screen when the server takes one, else a refresh.
    void Renegotiate_Or_Refresh();
    bool Font_Change_Allowed() const;
    void After_Font_Change();
    // The larger step of 0x8196 and 0x8197; true when it changed something.
    bool Font_Larger_Step();
    // The displayed pair less steps resize steps (more for negative steps), written to the
    // selected pair; false (and a beep) when it would leave the fixed sizes.
    bool Resize_Displayed_Pair(int steps);
    // Shows the frame as the user left it and brings it to the front.
    void Show_Screen_Operation();
    // Logs and queues the execute command for text, with a ",<digits>" tail as its count.
    LRESULT Queue_Execute_Command(const std::string& text);
    bool keep_hidden_ = false;
    int tray_step_ = 0;
    int displayed_font_size_ = 0;

    // ---- Tray ----
    // Brings the frame back from the tray (the icon's click and double click).
    void Show_From_Tray();
    // The icon's pop-up menu; the command chosen is posted.
    void Tray_Menu();
    void Refuse_Guarded_Step();
    std::unique_ptr<CTrayIcon> tray_icon_ = std::make_unique<CTrayIcon>();
    bool minimise_in_progress_ = false;
    LPARAM last_tray_notice_ = 0;
    uint64_t last_tray_notice_ms_ = 0;
    bool tray_minimise_ = false;  // the OK command sent the frame to the tray
    bool tray_menu_open_ = false;
    // ---- System commands ----
    // The command's effect; true when its default handling follows.
    bool System_Command_Effect(WPARAM command, LPARAM lparam);
    // before: the window's state when the command came.
    void Default_System_Command(WPARAM command, Qt::WindowStates before);
    // A minimise, maximise or restore that the window manager made, as the system command.
    void Window_Manager_State_Change();
    Qt::WindowStates settled_state_;  // as the frame's own last change left the window
    bool state_check_pending_ = false;
    // The window manager's close button, as the system command: true when the close goes on.
    bool Window_Manager_Close();
    void Write_Maximised();
    // The connection items' update rule: with several instances, the shared table is read
    // and a wrong entry of ours is put right.
    void Connections_Update_Rule();
    // ---- Commands ----
  public:
    // The rule that enables the command now, as its menu item shows it; the command does
    // nothing while it is off.
    bool Command_Enabled(uint32_t id) const;
    // The connect item while connected, a connection's item while it is the active one.
    bool Command_Checked(uint32_t id) const;
    // The tool dialog's open flag (or one its module reports open).
    bool Tool_Dialog_Is_Open(ToolDialog dialog) const;
    // The key path's character commands: 'A' the touch keyboard, 'B' the connection
    // switch, 'C' the disconnect.
    LRESULT Character_Command(char command);
    // Connects to connection record n (0..9).
    void Connect_To_Connection(int n);
    // The host configuration behind the password; the sheet runs through its slot.
    void Host_Configure();
    std::pair<int, int> Fit_Font_Text(const std::u16string& font_text) const;
    // The device id the last connection command took (upper case, at most 15 characters).
    const std::string& Connection_Device_Id() const { return connection_device_id_; }
    bool Configuring() const { return configuring_; }

  private:
    // The frame's command rows of the message table (0x8176, 0x817A, 0x8180).
    LRESULT On_Command_Row(uint32_t msg, WPARAM wparam);
    int Run_Tool_Dialog(ToolDialog dialog);
    LRESULT Touch_Keyboard_Command();
    void Refresh_Menu_Items(QMenu* menu) const;
    // Refreshes the menu's items from their rules each time it is about to show.
    void Watch_Menu(QMenu* menu);
    std::array<bool, 6> tool_open_{};
    std::string connection_device_id_;
    bool configuring_ = false;
    bool tray_busy_ = false;
};

// Computed by PreCreateWindow: the window may be resized (set before the frame is shown).
bool Frame_Resizable_Window();

// ---- Commands ----
constexpr uint32_t ID_TOUCH_KEYBOARD_MENU = 114;
constexpr uint32_t ID_SHOW_SCREEN_COMMAND = 212;
constexpr uint32_t ID_FONT_LARGER_COMMAND = 32807;
constexpr uint32_t ID_FONT_SWITCH_COMMAND = 32808;
constexpr uint32_t ID_FONT_SMALLER_COMMAND = 32812;
constexpr uint32_t ID_TRAY_CONFIGURE = 32824;
constexpr uint32_t ID_TRAY_CONNECT = 32825;
constexpr uint32_t ID_TRAY_DISCONNECT = 32826;
constexpr uint32_t ID_TRAY_EXIT = 32827;
constexpr uint32_t ID_TRAY_PING = 32832;
constexpr uint32_t ID_TRAY_HIDE = 32839;

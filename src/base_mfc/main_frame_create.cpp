// The frame's creation: the window's title and the engine's foundations, then every
// subsystem in its fixed order.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base_mfc/hidden_window.h"
#include "base_mfc/main_frame.h"
#include "base_mfc/quorvantel_app.h"
#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/profile_settings.h"
#include "basecode/screen_state.h"
#include "basecode/settings_table.h"
#include "dialogs/ext_keys.h"
#include "display/cdisplay.h"
#include "display/display_msg.h"
#include "engine/client_start.h"
#include "engine/client_thread.h"
#include "orvexa/intf/companion_hooks.h"
#include "platform/clock.h"
#include "platform/data_files.h"
#include "platform/device_hooks.h"
#include "platform/device_registry.h"
#include "platform/qt/frame_timers.h"
#include "platform/qt/qt_window_port.h"
#include "platform/window_port.h"
#include "printer/printer.h"
#include "scanner/scanner.h"

namespace {

bool g_resizable_window = false;

constexpr const char* Profile_Window_Section = "Window";

// The start-up delay applies only this early after the system started.
constexpr uint64_t Startup_Delay_Uptime_Ms = 30000;
constexpr int Startup_Delay_Min_Ms = 1000;
constexpr int Startup_Delay_Max_Ms = 20000;

constexpr size_t Uid_Chars = 12;
constexpr size_t Profile_Device_Name_Chars = 11;
constexpr uint32_t Execute_At_Start_Key = 0x15BEEF;
constexpr uint32_t Battery_Check_Ms = 60000;
constexpr int Indicator_Count = 4;

bool Equals_Ignoring_Case(const std::string& a, const char* b) {
    const std::string other(b);
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::string Setting_Text(int row) {
    char text[300] = {};
    Config_Get_String(row, text, sizeof(text));
    return text;
}

}  // namespace

bool Frame_Resizable_Window() {
    return g_resizable_window;
}

bool CMainFrame::PreCreateWindow() {
    title_ = QString::fromLatin1(App_Title);
    profile_section_ = Profile_Window_Section;

    // The settings are not loaded yet: these are read from the file.
    bool resizable = Config_Get_Int(CFG_ALLOW_WINDOW_RESIZE, 1) != 0;
    if (Config_Get_Int(CFG_FULL_SCREEN, 1) != 0 || Config_Get_Int(CFG_FIXED_ROWS_SESSION1, 1) == 0)
        resizable = false;
    g_resizable_window = resizable;
    if (resizable && App_Session_Number() > 0) {
        char suffix[32];
        std::snprintf(suffix, sizeof(suffix), "_Session.%02d", App_Session_Number());
        title_ += QString::fromLatin1(suffix);
        profile_section_ += suffix;
    }
    setWindowTitle(title_);

    Mbx_Init();
    Logger_Init();
    Win_Create_Display_Mbx();
    foundations_started_ = true;

    Start_Up_Checks();
    return true;
}

void CMainFrame::Start_Up_Checks() {
    std::string uid = Setting_Text(CFG_UID_OVERRIDE);
    if (uid.size() == Uid_Chars && std::all_of(uid.begin(), uid.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        })) {
        for (char& c : uid)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        Devreg_Store_Mac_Uid(uid.c_str(), true);
    }

    const bool connects =
        Config_Get_Int(CFG_ALWAYS_CONNECT, 1) != 0 || Config_Get_Int(CFG_AUTO_CONNECT, 1) != 0;
    const int delay = Config_Get_Int(CFG_STARTUP_DELAY, 1);
    if (!connects || delay == 0) return;
    if (Platform_Uptime_Ms() >= Startup_Delay_Uptime_Ms) return;
    // The network of a device that has just started needs the time to come up.
    Platform_Sleep(
        static_cast<uint32_t>(std::clamp(delay, Startup_Delay_Min_Ms, Startup_Delay_Max_Ms)));
}

int CMainFrame::OnCreate() {
    // 1. The frame itself and its menu.
    Build_Menu();

    // 2. The view, and the window port through which the engine reaches both windows; both
    // exist before the client thread starts.
    view_ = new CChildView(this, this);
    setCentralWidget(view_);
    // The focus the frame is given goes to the view, which takes the keys.
    setFocusProxy(view_);
    frame_relay_ = new MessageRelay(this);
    frame_relay_->Set_Handler([this](uint32_t msg, WPARAM w, LPARAM l, WindowPayload* p) {
        return On_Message(msg, w, l, p);
    });
    view_relay_ = new MessageRelay(this);
    view_relay_->Set_Handler([this](uint32_t msg, WPARAM w, LPARAM l, WindowPayload* p) {
        return view_->Def_Window_Proc(msg, w, l, p);
    });
    port_ = std::make_unique<QtWindowPort>();
    port_->Set_Relay(WindowTarget::MainFrame, frame_relay_);
    port_->Set_Relay(WindowTarget::View, view_relay_);
    // On_Display_Message applies the whole display mailbox, so the engine's writes need not
    // wait for the window thread.
    port_->Set_Display_Drain(true);
    Set_Window_Port(port_.get());

    // 3. The icons come from the desktop's own entry.
    // 4. The tool bar, hidden.
    tool_bar_ = addToolBar(QStringLiteral("Tools"));
    tool_bar_->hide();
    // 5. The status bar with its four indicators.
    status_bar_ = statusBar();
    for (int i = 0; i < Indicator_Count; ++i) {
        indicators_[static_cast<size_t>(i)] = new QLabel(status_bar_);
        if (i == 0) {
            status_bar_->addWidget(indicators_[0], 1);
        } else {
            status_bar_->addPermanentWidget(indicators_[static_cast<size_t>(i)]);
        }
    }
    // 6. The lock-down keys and every other key pass the pre-filter.
    qApp->installEventFilter(this);
    // 7. The key bar.
    if (!key_bar_->Create()) return -1;

    // 8..10. The data files, the key bar's keys (hidden until asked for) and the fonts.
    Platform_Load_File_Table();
    key_bar_->Load_Keys();
    key_bar_->Show_Window(false);

    // 11..12. The engine's record and the settings.
    status_bar_hidden_ = false;
    Client_Record_Reset();
    font_applied_ = false;
    Set_Demo_Mode(0);
    Config_Load_All(0);
    const auto cfg = Config_Working();
    // The key bar's visible value, which the engine reads too, starts as the bar's setting.
    Screen_Set_Key_Bar_Shown(cfg->ext_func_keys != 0);

    // 13. A monochrome screen when the settings say so.
    if (cfg->use_virtualstore != 0 && cfg->color_support == 0 && view_->Display() != nullptr)
        view_->Display()->Pages().Set_Colour_Capable(false);
    // 14..15. The window placement, then the desktop profile.
    Restore_Window_Placement();
    Read_Desktop_Profile();
    // 16. The scanner.
    Scanner_Open_Device();
    // 17. No soft input panel exists on this desktop to keep clear of.
    // 18.
    app_lockdown_ = cfg->app_lockdown;

    // 19. The engine.
    Client_Thread_Start();
    thread_started_ = true;

    // 20..22. The shell's "Start" button, the two empty hooks and the resolver's event have
    // no counterpart here.
    // 23..25.
    Printer_Create();
    Load_Session_Id();
    QVOH_Init_RPC_DLL();
    // 26.
    if (app_lockdown_ != 0) Platform_Apply_Device_Settings();
    // 27. The configured key action that runs at start.
    if (cfg->execute_program_key == Execute_At_Start_Key) Post_To_Frame(UWM_EXECUTE_ACTION);
    // 29. The key-bound programs and what follows them, once the engine runs.
    Post_To_Frame(UWM_LOAD_QVRUN);
    // 30. The battery check.
    if (cfg->battery_alarm != 0 || cfg->battery_display != 0)
        timers_->Set_Timer(TIMER_BATTERY, Battery_Check_Ms);
    // 31. The power notices.
    if (cfg->power_notifications != 0) Hidden_Window_Start();
    Frame_Layout_Flags.frame_created = true;
    return 0;
}

void CMainFrame::Build_Menu() {
    auto add = [this](QMenu* menu, const char* text, uint32_t id) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setData(id);
        connect(action, &QAction::triggered, this,
                [this, id] { On_Message(WM_COMMAND, id, 0, nullptr); });
        return action;
    };
    host_menu_ = menuBar()->addMenu(QStringLiteral("&Host"));
    add(host_menu_, "&Connect", ID_HOST_CONNECT);
    add(host_menu_, "&Disconnect", ID_DISCONNECT);
    add(host_menu_, "&Quit Session", ID_ALT_Q_COMMAND);
    host_menu_->addSeparator();
    add(host_menu_, "Con&figure...", ID_HOST_CONFIGURE);
    host_menu_->addSeparator();
    add(host_menu_, "E&xit", ID_HOST_EXIT);
    Watch_Menu(host_menu_);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    add(view, "&Larger Font", ID_FONT_LARGER_COMMAND);
    add(view, "&Smaller Font", ID_FONT_SMALLER_COMMAND);
    add(view, "S&witch Font", ID_FONT_SWITCH_COMMAND);
    view->addSeparator();
    add(view, "&Touch Keyboard", ID_TOUCH_KEYBOARD_MENU);
    Watch_Menu(view);
    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    add(tools, "Key &List", ID_ALT_L_COMMAND);
    add(tools, "&Echo Test", ID_ECHO_TEST);
    add(tools, "&Radio Stats", ID_RADIO_STATISTICS);
    add(tools, "&Ping", ID_PING_TEST);
    add(tools, "&Scan Test", ID_SCAN_TEST);
    add(tools, "&Key Test", ID_KEYBOARD_TEST);
    Watch_Menu(tools);
    QMenu* demo = menuBar()->addMenu(QStringLiteral("Demo"));
    add(demo, "Demo", ID_DEMO);
    // The larger demos do not fit a small screen: their items are not offered there.
    if (Demo_Screen_Large()) {
        add(demo, "Tablet Demo", ID_TABLET_DEMO);
        add(demo, "Wearable Demo", ID_WEARABLE_DEMO);
    }
    Watch_Menu(demo);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    add(help, "&Options...", ID_HELP_OPTIONS);
    help->addSeparator();
    add(help, "&About Quorvantel...", ID_APP_ABOUT);
    Watch_Menu(help);
}

void CMainFrame::Read_Desktop_Profile() {
    ProfileSettings profile;
    const auto cfg = Config_Working();
    if (!profile.device_name.empty()) {
        std::string name = cfg->device_name;
        name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
        if (name.size() > Profile_Device_Name_Chars) name.resize(Profile_Device_Name_Chars);
        if (Equals_Ignoring_Case(name, "RESET") || Equals_Ignoring_Case(name, "[RESET]")) {
            profile.Clear_Device_Name();
            profile.Save();
        } else if (name.empty()) {
            // Read as the platform reads it, so both see the same name.
            char text[Profile_Device_Name_Chars + 1] = {};
            Get_Device_Name(text, static_cast<int>(Profile_Device_Name_Chars));
            Config_Adopt_Device_Name(text);
        }
    }
    // A profile written by hand may hold any size; the engine keeps to the screen pages.
    Screen_Set_Last_Row(std::clamp(profile.screen_rows, 1, PSPACE_MAX_ROWS) - 1);
    Screen_Set_Last_Col(std::clamp(profile.screen_cols, 1, PSPACE_MAX_COLS) - 1);
    if (profile.font_size != cfg->font_size) {
        profile.font_size = cfg->font_size;
        profile.Save();
    }
}

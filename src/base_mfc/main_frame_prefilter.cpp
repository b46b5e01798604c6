// The frame's pre-filter: every key and mouse event of the frame's window passes here before
// the widgets see it. Keys become Windows key messages; each message goes through the checks
// in their order, and a consumed message stops the event. Also the key-bound programs.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include "base_mfc/main_frame.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/help_keys.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/wkzwinapi.h"
#include "display/cdisplay.h"
#include "engine/client_thread.h"
#include "platform/clock.h"
#include "platform/qt/qt_window_port.h"
#include "platform/system_actions.h"
#include "platform/utf.h"
#include "platform/window_port.h"

namespace {

constexpr uint32_t WM_DEADCHAR = 0x0103;
constexpr uint32_t WM_MOUSE_FIRST = 0x0200;

// The key-data bit that says Alt is down.
constexpr LPARAM Key_Data_Alt = LPARAM{1} << 29;

// A toggle key acts at most once in this time.
constexpr uint64_t Toggle_Key_Interval_Ms = 1000;
// Virtual keys 193..207 count as character keys with this modifier.
constexpr uint32_t Toggle_Char_Key_First = 193;
constexpr uint32_t Toggle_Char_Key_Last = 207;
constexpr uint32_t Toggle_Char_Key_Modifier = 31;

// 0x813D's lParam that shows the session window (the minimize-client key's).
constexpr LPARAM Show_Screen_Force = 0x10000;

constexpr uint32_t Help_Close_Pause_Ms = 100;
// The offline screen's help-key label: a click on it opens the options.
constexpr int Help_Key_Label = 1102;
// How often the frame looks again whether the engine runs, to read the key-bound programs.
constexpr int Key_Bound_Retry_Ms = 20;

// The Alt letters that the accelerator switch takes away.
bool Is_Accelerator_Letter(uint32_t vk) {
    switch (vk) {
        case 'K':
        case 'H':
        case 'X':
        case 'C':
        case 'G':
        case 'P':
        case 'S':
        case 'R':
            return true;
        default:
            return false;
    }
}

// The offline screen's shortcut for a character, 0 for none.
uint32_t Offline_Command(uint32_t c) {
    switch (c) {
        case '0':
        case 'H':
            return ID_HELP_OPTIONS;
        case '1':
        case 'C':
            return Connections_In_Use() > 0 ? ID_SWITCH_SESSION : ID_HOST_CONNECT;
        case '2':
        case 'G':
            return ID_HOST_CONFIGURE;
        case '3':
        case 'K':
            return ID_KEYBOARD_TEST;
        case '4':
        case 'P':
            return ID_PING_TEST;
        case '5':
        case 'R':
            return ID_RADIO_STATISTICS;
        case '6':
        case 'S':
            return ID_SCAN_TEST;
        case '9':
        case 'X':
            return ID_HOST_EXIT;
        default:
            return 0;
    }
}

bool Is_Key_Down(uint32_t message) {
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

uint32_t Mouse_Message(const QEvent& event) {
    const auto& mouse = static_cast<const QMouseEvent&>(event);
    uint32_t base = 0x0201;  // left button
    if (mouse.button() == Qt::RightButton) base = 0x0204;
    if (mouse.button() == Qt::MiddleButton) base = 0x0207;
    switch (event.type()) {
        case QEvent::MouseMove:
            return WM_MOUSE_FIRST;
        case QEvent::MouseButtonPress:
            return base;
        case QEvent::MouseButtonRelease:
            return base + 1;
        case QEvent::MouseButtonDblClick:
            return base + 2;
        default:
            return 0;
    }
}

}  // namespace

QEvent::Type KeyMessageEvent::Event_Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // A private message is its relay's: the relay takes it over from the sending thread, and
    // the filter has nothing to do with it, so it does not touch it first.
    if (qobject_cast<MessageRelay*>(watched) != nullptr) return false;
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return Filter_Key_Event(watched, static_cast<QKeyEvent*>(event));
        case QEvent::ShortcutOverride: {
            // A menu's Alt letter that the accelerator switch takes away reaches no menu.
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->modifiers().testFlag(Qt::AltModifier) && Help_Keys_Accelerators_Disabled() &&
                key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z &&
                Is_Accelerator_Letter(static_cast<uint32_t>(key->key()))) {
                event->accept();
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return Filter_Mouse_Event(watched, event);
        case QEvent::ApplicationStateChange:
            // Keys released while another application had the keyboard are never seen.
            if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() !=
                Qt::ApplicationActive)
                modifiers_ = {};
            return false;
        default:
            return false;
    }
}

bool CMainFrame::Filter_Key_Event(QObject* watched, QKeyEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    if (widget->window() != this) {
        // One keyboard serves every window of the program, and the key test's keys take the
        // view's key path, which reads the modifiers held from here.
        modifiers_.Update(Translate_Key_Event(*event));
        return false;
    }
    // An event the widgets did not take travels on to their parents; it was filtered once.
    if (event == last_key_event_ && last_key_receiver_ != nullptr &&
        watched != last_key_receiver_) {
        auto* last = qobject_cast<QWidget*>(last_key_receiver_.data());
        if (last != nullptr && widget->isAncestorOf(last)) return false;
    }
    last_key_event_ = event;
    last_key_receiver_ = watched;

    if (app_lockdown_ != 0 && Lockdown_Swallows(*event)) return true;
    const TranslatedKey key = Translate_Key_Event(*event);
    modifiers_.Update(key);
    event_modifiers_ = event->modifiers();
    bool consumed = false;
    for (const KeyMessage& message : key.messages)
        consumed = PreTranslateMessage(message) || consumed;
    return consumed;
}

// The keys a locked-down device keeps from the desktop, as far as they reach this window:
// Control+Escape, Alt+Tab, Alt+Escape and both Windows keys.
bool CMainFrame::Lockdown_Swallows(const QKeyEvent& event) const {
    const int key = event.key();
    if (key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R) return true;
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool control = mods.testFlag(Qt::ControlModifier) || modifiers_.Held().Control();
    const bool alt = mods.testFlag(Qt::AltModifier) || modifiers_.Held().Alt();
    if (key == Qt::Key_Escape && (control || alt)) return true;
    return (key == Qt::Key_Tab || key == Qt::Key_Backtab) && alt;
}

bool CMainFrame::Filter_Mouse_Event(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this) return false;
    const uint32_t message = Mouse_Message(*event);
    const auto& mouse = static_cast<const QMouseEvent&>(*event);
    const QPoint at = mouse.position().toPoint();
    return message == WM_LBUTTONUP && widget == view_ && Help_Hot_Spot_Release(at);
}

bool CMainFrame::PreTranslateMessage(const KeyMessage& m) {
    const auto cfg = Config_Working();
    // 1. The soft-input-panel and key-bar toggle keys.
    if ((cfg->sip_control != 0 && cfg->sip_toggle_key != 0) || cfg->ext_toggle_keys != 0) {
        if (Toggle_Key_Check(m)) return true;
    }
    // 2. A session, or the way to one, takes every key through the view.
    if (Client_Is_Connected() != 0 || Client_In_Session_States() != 0) {
        if (m.message < WM_KEYDOWN || m.message > WM_SYSKEYUP || m.message == WM_DEADCHAR)
            return false;
        if (m.wparam != 0) view_->Filter_Key(m);
        return true;
    }
    // 3. Offline.
    if (m.message == WM_SYSKEYDOWN) {
        if (Help_Keys_Accelerators_Disabled() && Is_Accelerator_Letter(m.wparam)) return true;
        if (m.wparam == 'X') {
            Exit_Command();
            return true;
        }
    }
    // The frame's own record of the key: built at its press, packed at its character or its
    // release.
    if (Is_Key_Down(m.message)) {
        key_record_ = KeyRecord{};
        Fill_Key_Record(m);
        key_kept_ = Screen_Active_Page() == 0;
    } else if (m.message == WM_CHAR || m.message == WM_SYSCHAR) {
        key_record_.character = static_cast<uint32_t>(m.wparam);
    }
    if (Screen_Active_Page() == 0 && Bound_Key_Check(m)) return true;
    if ((cfg->minimize_client != 0 || cfg->exit_key != 0) && Session_Keys(m)) return true;
    // No hand-over of keys and the mouse to the client thread: the sync manager has no state
    // in which that thread takes them itself.
    return Client_Get_State() == CLIENT_OFFLINE && Offline_Shortcut(m);
}

bool CMainFrame::Toggle_Key_Check(const KeyMessage& m) {
    if (m.message == WM_CHAR) toggle_char_ = static_cast<uint32_t>(m.wparam & 0xFF);
    if (m.message != WM_KEYDOWN && m.message != WM_KEYUP && m.message != WM_SYSKEYDOWN)
        return false;
    const auto vk = static_cast<uint32_t>(m.wparam);
    const uint32_t character = toggle_char_;
    // The character belongs to the key that typed it, never to the next one.
    if (m.message == WM_KEYUP) toggle_char_ = 0;
    if (vk >= VK_SHIFT && vk <= VK_CAPITAL) return false;
    const HeldModifiers held = Current_Modifiers();
    uint32_t modifier = held.Shift() ? 1 : held.Control() ? 2 : held.Alt() ? 4 : 0;
    if (vk >= Toggle_Char_Key_First && vk <= Toggle_Char_Key_Last)
        modifier = Toggle_Char_Key_Modifier;
    const uint32_t code = (vk << 16) | (character << 8) | modifier;
    const auto cfg = Config_Working();
    const uint64_t now = Platform_Now_Ms();
    if (cfg->sip_control != 0 && cfg->sip_toggle_key != 0 &&
        code == static_cast<uint32_t>(cfg->sip_toggle_key)) {
        if (now - sip_toggle_ms_ >= Toggle_Key_Interval_Ms || sip_toggle_ms_ == 0) {
            sip_toggle_ms_ = now;
            // No key is held by a soft input panel here; the panel's own message follows.
            if (cfg->show_vrc_keyboard != 0 && QApplication::activeModalWidget() == nullptr)
                Post_To_Frame(UWM_FRAME_MSG_180);
        }
        return true;
    }
    if (cfg->ext_toggle_keys != 0 && code == static_cast<uint32_t>(cfg->ext_toggle_keys)) {
        if (now - ext_toggle_ms_ >= Toggle_Key_Interval_Ms || ext_toggle_ms_ == 0) {
            ext_toggle_ms_ = now;
            if (connected_) Post_To_Frame(UWM_EXTKEYS_TOGGLE);
        }
        return true;
    }
    return false;
}

// The tracker's modifiers, and those the event says are held when the tracker did not see
// them go down (a key sent with its modifiers, as a test sends it).
HeldModifiers CMainFrame::Current_Modifiers() const {
    HeldModifiers held = modifiers_.Held();
    if (event_modifiers_.testFlag(Qt::ShiftModifier) && !held.Shift()) held.shift_left = true;
    if (event_modifiers_.testFlag(Qt::ControlModifier) && !held.Control()) held.control_left = true;
    if (event_modifiers_.testFlag(Qt::AltModifier) && !held.Alt()) held.alt_left = true;
    return held;
}

void CMainFrame::Fill_Key_Record(const KeyMessage& m) {
    const HeldModifiers held = Current_Modifiers();
    key_record_.message = m.message;
    key_record_.wparam = static_cast<uint32_t>(m.wparam);
    key_record_.lparam = static_cast<uint32_t>(m.lparam);
    key_record_.vkey = static_cast<uint32_t>(m.wparam);
    key_record_.vkey_raw = static_cast<uint32_t>(m.wparam);
    key_record_.alt_left = held.alt_left;
    key_record_.alt_right = held.alt_right;
    key_record_.alt = held.Alt() || (m.lparam & Key_Data_Alt) != 0;
    key_record_.control_left = held.control_left;
    key_record_.control_right = held.control_right;
    key_record_.control = held.Control();
    key_record_.shift_left = held.shift_left;
    key_record_.shift_right = held.shift_right;
    key_record_.shift = held.Shift();
}

bool CMainFrame::Bound_Key_Check(const KeyMessage& m) {
    if (m.message != WM_KEYUP && m.message != WM_CHAR && m.message != WM_SYSKEYUP) return false;
    if (!key_kept_ || !Take_Bound_Key(Win_Pack_Key_Code(key_record_))) return false;
    key_record_ = KeyRecord{};
    key_kept_ = false;
    return true;
}

bool CMainFrame::Session_Keys(const KeyMessage& m) {
    if (m.message != WM_KEYUP && m.message != WM_CHAR && m.message != WM_SYSCHAR) return false;
    const KeyCode code = Win_Pack_Key_Code(key_record_);
    const auto cfg = Config_Working();
    if (cfg->minimize_client != 0 && code == static_cast<KeyCode>(cfg->minimize_client)) {
        Post_To_Frame(UWM_SHOW_SCREEN, 0, Show_Screen_Force);
    } else if (cfg->exit_key != 0 && code == static_cast<KeyCode>(cfg->exit_key)) {
        Post_To_Frame(UWM_EXIT_REQUEST);
    } else {
        return false;
    }
    key_record_ = KeyRecord{};
    key_kept_ = false;
    return true;
}

bool CMainFrame::Offline_Shortcuts_Apply() const {
    return Master_Get_State() == MASTER_RUN && !help_dialog_open_ && !connected_ &&
           Client_Is_Connected() == 0 && Client_In_Session_States() == 0 &&
           Client_Get_State() == CLIENT_OFFLINE;
}

// One command a key: its press posts it when the key is one of the shortcuts, else its
// character does (a keypad digit is a digit only as a character); the rest of the key's
// messages are taken with it.
bool CMainFrame::Offline_Shortcut(const KeyMessage& m) {
    if (!Offline_Shortcuts_Apply()) return false;
    if (m.message == WM_KEYUP) {
        if (shortcut_vkey_ == 0 || m.wparam != shortcut_vkey_) return false;
        shortcut_vkey_ = 0;
        return true;
    }
    if (m.message == WM_CHAR && shortcut_vkey_ != 0) return true;
    if (!Is_Key_Down(m.message) && m.message != WM_CHAR) return false;
    uint32_t code = Key_Code_Vkey(Win_Pack_Key_Code(key_record_));
    const bool translated = Help_Keys_Translate(&code) == 1;
    if (!translated && Help_Keys_Accelerators_Disabled()) return false;
    uint32_t character = static_cast<uint32_t>(m.wparam);
    // A letter typed counts as the key that carries it.
    if (m.message == WM_CHAR && character >= 'a' && character <= 'z') character -= 'a' - 'A';
    const uint32_t command = Offline_Command(translated ? code : character);
    if (command == 0) return false;
    shortcut_vkey_ = key_record_.vkey;
    if (help_dialog_open_) Platform_Sleep(Help_Close_Pause_Ms);
    Post_Command_To_Frame(command);
    return true;
}

bool CMainFrame::Help_Hot_Spot_Release(const QPoint& at) {
    if (!Offline_Shortcuts_Apply() || view_->Display() == nullptr) return false;
    const QLabel* help = view_->Display()->Label(Help_Key_Label);
    if (help == nullptr || !help->isVisible() || !help->geometry().contains(at)) return false;
    Post_Command_To_Frame(ID_HELP_OPTIONS);
    return true;
}

void CMainFrame::Post_Key_Message(const KeyMessage& message) {
    QCoreApplication::postEvent(this, new KeyMessageEvent(message));
}

HeldModifiers CMainFrame::Held_Modifiers() const {
    return modifiers_.Held();
}

void CMainFrame::Page_Notice(int) {
    // The key bars follow the page when they come.
}

// ---- Key-bound programs ----

bool CMainFrame::Take_Bound_Key(KeyCode code) {
    const int n = qvrun_.Find(code);
    // A modal window keeps the keys to itself.
    if (n < 0 || QApplication::activeModalWidget() != nullptr) return false;
    if (Verify_Password(false, true) != 0)
        Post_To_Frame(UWM_EXECUTE_HELP_KEY, static_cast<WPARAM>(n));
    return true;
}

int CMainFrame::Load_Key_Bound_Programs() {
    // Read once, after the engine has started; until then the frame asks again.
    if (qvrun_loaded_ || shut_down_) return 0;
    const int master = Master_Get_State();
    if (master == MASTER_START) {
        QTimer::singleShot(Key_Bound_Retry_Ms, this, [this] { Load_Key_Bound_Programs(); });
        return 0;
    }
    if (master != MASTER_RUN) return 0;
    qvrun_loaded_ = true;
    qvrun_ = Qvrun_Load();
    return 0;
}

/*
 * A row of buttons in a tool bar is turned into commands posted to the frame, or into mnemonic and
 * key records queued for the engine. Press and Execute_Action both reach Run, which returns 1 when
 * the action is dealt with and 0 when the caller has to send it on. Load_Keys refills the key
 * table and Layout puts it on the buttons; until then the table holds its defaults. Keys are
 * indexed by button number from 1, while buttons_ counts from 0.
 */
#include "dialogs/ext_keys.h"

#include <QFont>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPushButton>

#include <algorithm>
#include <cstring>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/key_record.h"
#include "basecode/logger.h"
#include "basecode/mnemonic_codes.h"
#include "basecode/screen_state.h"
#include "basecode/wkzwinapi.h"
#include "engine/host_menus.h"
#include "network/session_end.h"
#include "platform/desktop_facilities.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

constexpr QRgb Background = 0xC0C0C0;
constexpr WPARAM Soft_Trigger = 1;

bool Tile_Settings_On(const WorkingConfig& cfg) {
    return !cfg.zelkotile_startup_id.empty() && cfg.zelkotile_menu_button != 0;
}

// Hands the engine's mnemonic task a name to carry out on the client thread: a name of the
// mnemonic table runs that mnemonic, any other is named to the host.
void Run_On_Engine(const std::string& name) {
    MnemonicRecord record{};
    record.code = MNEMONIC_UNKNOWN;
    record.argument = Mnemonic_Run_Action;
    // A name may fill the field exactly, in which case it has no terminator; a longer one is
    // refused rather than cut, since a cut name would be another name. Shorter names are followed
    // by the zeros the record was initialised with.
    if (name.empty() || name.size() > sizeof(record.name)) {
        Log_Info("extkeys: action [%.*s] does not fit a mnemonic\n", MNEMONIC_NAME_MAX,
                 name.c_str());
        return;
    }
    std::memcpy(record.name, name.data(), name.size());
    Win_Send_Mnemonic(record);
}

// The mnemonic text of an action: its table name, "[key=" the digits "]", or the name.
std::string Action_Text(int action, const std::string& key_name) {
    // The digits "000123" become "[key=000123]".
    if (action == MNEMONIC_KEY) return "[key=" + key_name + "]";
    const char* name = Mnemonic_Name(action);
    // An action that is not positive, or that has no table name, is passed on by its own text.
    return name != nullptr && action > 0 ? std::string(name) : key_name;
}

// The clipboard's key (Ctrl and the letter) through the key path, so that the keyboard task
// hands it to the clipboard on the client thread.
void Clipboard_Key(uint32_t letter) {
    KeyRecord record{};
    record.message = WM_KEYDOWN;
    record.wparam = letter;
    record.vkey = letter;
    record.vkey_raw = letter;
    // This is the control character of the letter: 'C' gives 67 - 65 + 1 = 3 and 'V' gives 22.
    record.character = letter - 'A' + 1;
    record.control = 1;
    record.control_left = 1;
    Win_Send_Key(record);
}

// The result is always 1, so that Run can return it directly as "carried out".
int Connection_Command(int number) {
    Post_Command_To_Frame(static_cast<uint32_t>(ID_CONNECTION_BASE + number));
    return 1;
}

}  // namespace

CExtKeys::CExtKeys(QMainWindow* frame) : QToolBar(frame), frame_(frame) {
    setObjectName(QStringLiteral("1073"));
    setMovable(false);
    setFloatable(false);
    setAutoFillBackground(true);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor::fromRgb(Background));
    setPalette(grey);
    // One row holds the buttons, so that each shows or hides as a widget of its own.
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int n = 1; n <= KEY_BUTTON_COUNT; ++n) {
        // The row owns the button through Qt's parent link; buttons_ only refers to it.
        auto* button = new QPushButton(row);
        button->setObjectName(QString::number(Id_First_Button + n - 1));
        // The keys stay with the view: a press never takes the keyboard focus.
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, n] { Press(n); });
        buttons_[static_cast<size_t>(n - 1)] = button;
    }
    addWidget(row);
}

bool CExtKeys::Create() {
    // Without a frame there is nothing to dock to, and the bar is left as it was.
    if (frame_ == nullptr) return false;
    frame_->addToolBar(Qt::BottomToolBarArea, this);
    return true;
}

QPushButton* CExtKeys::Button(int n) const {
    // Numbers outside the range give nullptr. The loops in Layout and Show_Keys stay within 1 to
    // KEY_BUTTON_COUNT and so use the result unchecked.
    if (n < 1 || n > KEY_BUTTON_COUNT) return nullptr;
    return buttons_[static_cast<size_t>(n - 1)];
}

Rect CExtKeys::Window_Rect() const {
    const QPoint at = mapToGlobal(QPoint(0, 0));
    // In screen coordinates; right and bottom lie just past the last pixel, so right minus left is
    // the width.
    return Rect{at.x(), at.y(), at.x() + width(), at.y() + height()};
}

void CExtKeys::Place(int, int) {
    show();
}

void CExtKeys::Load_Keys() {
    setWindowTitle(QString::fromLatin1(Title));
    Key_Buttons_Load(&keys_, &font_size_);
    Layout();
}

void CExtKeys::Layout() {
    // Starting from the first button's font keeps its family; only the size and weight are
    // replaced.
    QFont font = Button(1)->font();
    font.setPixelSize(font_size_);
    font.setWeight(QFont::Normal);
    // A button the file does not give keeps its default key, and shows that key's label: a
    // blank button would send a key nobody can see.
    for (int n = 1; n <= KEY_BUTTON_COUNT; ++n) {
        const KeyButton& key = Key(n);
        QPushButton* button = Button(n);
        button->setText(QString::fromLatin1(key.label));
        button->setFont(font);
        // Only the enabled state is set here. Hiding a button whose action is MNEMONIC_HIDE is
        // left to Show_Keys.
        button->setEnabled(key.action != MNEMONIC_DISABLED);
    }
}

void CExtKeys::Show_Keys(int show) {
    for (int n = 1; n <= KEY_BUTTON_COUNT; ++n) {
        const int action = Key(n).action;
        QPushButton* button = Button(n);
        button->setVisible(show != 0 && action != MNEMONIC_HIDE);
        // The enabled state depends on the action alone, so it is the same whether the bar's
        // buttons are being shown or hidden.
        button->setEnabled(action != MNEMONIC_HIDE && action != MNEMONIC_DISABLED);
    }
}

void CExtKeys::Press(int n) {
    if (n < 1 || n > KEY_BUTTON_COUNT) return;
    const KeyButton& key = Key(n);
    // Anything but 0 means that Run has dealt with the press, and sending it below as well would
    // carry it out twice.
    if (Execute_Key_Action(key.action, n) != 0) return;
    // strnlen stops at the field's end, so a name without a terminator is still read within
    // bounds.
    const std::string name(key.key_name, strnlen(key.key_name, sizeof(key.key_name)));
    MnemonicRecord record{};
    record.code = key.action;
    // Only a named action carries text. The others travel as their code with the name field left
    // zeroed.
    if (key.action == KEY_ACTION_NAMED) {
        if (name.empty() || name.size() > sizeof(record.name)) {
            Log_Info("extkeys: key name [%s] does not fit a mnemonic\n", name.c_str());
            return;
        }
        std::memcpy(record.name, name.data(), name.size());
    }
    Win_Send_Mnemonic(record);
}

int CExtKeys::Execute_Key_Action(int action, int button) {
    // Button 0, used for an action without a button, gives an empty key name instead of reading
    // the table.
    const std::string key_name =
        button >= 1 && button <= KEY_BUTTON_COUNT
            ? std::string(Key(button).key_name,
                          strnlen(Key(button).key_name, KEY_BUTTON_NAME_CHARS + 1))
            : std::string();
    return Run(action, key_name);
}

int CExtKeys::Run(int action, const std::string& key_name) {
    const auto cfg = Config_Working();
    // With the bar switched off or a menu open, the frame commands below are not reached. The
    // result is 1 even when ext_keys_mnemonics is 0 and nothing is sent, so Press does not send
    // the key either.
    if (cfg->ext_func_keys == 0 || Menu_Is_Active()) {
        // Outside the bar's own work an action is the engine's mnemonic, or nothing.
        if (cfg->ext_keys_mnemonics != 0) Run_On_Engine(Action_Text(action, key_name));
        return 1;
    }
    // This is decided before the range check below. The tile keyboard goes first, then the touch
    // keyboard; with neither configured, 0 hands the action back to the caller.
    if (action == MNEMONIC_TOGGLE_SIP) {
        if (Tile_Settings_On(*cfg)) {
            Run_On_Engine(Mnemonic_Name(MNEMONIC_TILE_TOGGLE));
            return 1;
        }
        if (cfg->show_vrc_keyboard != 0) return Toggle_Touch_Keyboard();
        return 0;
    }
    // From here on only codes from MNEMONIC_RENEGOTIATE to MNEMONIC_NEXT_CONNECTION remain; others
    // go back to the caller.
    if (action < MNEMONIC_RENEGOTIATE || action > MNEMONIC_NEXT_CONNECTION) return 0;

    const int count = Connections_In_Use();
    const int current = Connections_Get_Index();
    switch (action) {
        case MNEMONIC_RENEGOTIATE:
            Post_To_Frame(UWM_FONT_SWITCH);
            return 1;
        case MNEMONIC_HIDE:
        // A hidden or disabled key counts as done, so that its caller sends nothing for it.
        case MNEMONIC_DISABLED:
            return 1;
        case MNEMONIC_SWITCH_SESSION:
            // With neither another instance nor a connection there is nothing to switch to; the
            // action still counts as done.
            if (cfg->instance_count != 0 || count > 0) Post_Command_To_Frame(ID_SWITCH_SESSION);
            return 1;
        case MNEMONIC_DISCONNECT_DEVICE:
            // The reason is recorded before the command is posted, so that it is in place when the
            // frame acts on it.
            Connect_Set_Disconnect_Reason(DISCONNECT_REASON_DEVICE);
            Post_Command_To_Frame(ID_DISCONNECT);
            return 1;
        case MNEMONIC_MINIMIZE_CLIENT:
            Post_To_Frame(WM_SYSCOMMAND, SC_MINIMIZE);
            return 1;
        case MNEMONIC_EXECUTE_PROGRAM:
            Post_To_Frame(UWM_EXECUTE_ACTION);
            return 1;
        case MNEMONIC_SWITCH_FONT:
            // The last column and row count from 0, so a last column of 79 matches a setting of
            // 80. A fixed screen that already has both configured sizes keeps its font.
            if (cfg->fixed_size && Screen_Last_Col() + 1 == cfg->fixed_cols_session1 &&
                Screen_Last_Row() + 1 == cfg->fixed_rows_session1)
                return 1;
            Post_To_Frame(UWM_FONT_SWITCH);
            return 1;
        case MNEMONIC_DECREASE_FONT:
            Post_To_Frame(UWM_FONT_SMALLER);
            return 1;
        case MNEMONIC_INCREASE_FONT:
            Post_To_Frame(UWM_FONT_LARGER);
            return 1;
        case MNEMONIC_SOFT_TRIGGER:
            Post_To_Frame(UWM_SCAN_READ_RESET, Soft_Trigger);
            return 1;
        case MNEMONIC_CLIP_COPY:
            Clipboard_Key('C');
            return 1;
        case MNEMONIC_CLIP_PASTE:
            Clipboard_Key('V');
            return 1;
        case MNEMONIC_KEY:
            Run_On_Engine(Action_Text(action, key_name));
            return 1;
        case MNEMONIC_EXIT_CLIENT:
        case MNEMONIC_TILE_SHOW:
        case MNEMONIC_TILE_HIDE:
        case MNEMONIC_TILE_TOGGLE:
        case MNEMONIC_PICTURE:
            Run_On_Engine(Mnemonic_Name(action));
            return 1;
        case MNEMONIC_OSK:
            Platform_Toggle_Onscreen_Keyboard();
            return 1;
        default:
            break;
    }
    if (action >= MNEMONIC_CONNECTION1 && action <= MNEMONIC_CONNECTION10 && count > 0) {
        // MNEMONIC_CONNECTION1 gives number 1. Choosing the connection in use posts nothing but
        // still counts as done.
        const int number = action - MNEMONIC_CONNECTION1 + 1;
        if (number != current) Connection_Command(number);
        return 1;
    }
    if (action == MNEMONIC_PREVIOUS_CONNECTION && count > 0)
        return Connection_Command(current - 1 < 1 ? count : current - 1);
    // [next_connection], and without connections every connection action.
    if (action >= MNEMONIC_CONNECTION1 && action <= MNEMONIC_NEXT_CONNECTION)
        return Connection_Command(current + 1 > count ? 1 : current + 1);
    return 0;
}

int CExtKeys::Execute_Action(const char* name, std::size_t length) {
    if (name == nullptr) return 0;
    std::string text(name, strnlen(name, length));
    if (text.empty()) return 0;
    // Each bracket is added only where it is missing, so "name", "[name" and "name]" are all
    // matched as "[name]".
    if (text.front() != '[') text.insert(text.begin(), '[');
    if (text.back() != ']') text.push_back(']');
    // Room for six digits and a terminator.
    char digits[7] = {};
    const int action =
        Key_Action_Match(text.c_str(), text.size(), Config_Working()->max_connections > 0, digits);
    // The name matched no key action, so nothing is run and the caller may treat it otherwise.
    if (action == KEY_ACTION_NAMED) return 0;
    const std::string key_name = action == MNEMONIC_KEY ? std::string(digits) : text;
    // When Run declines a known action, the engine gets it by its text, so the result is 1 either
    // way.
    if (Run(action, key_name) == 0) Run_On_Engine(Action_Text(action, key_name));
    return 1;
}

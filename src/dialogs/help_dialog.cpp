/*
 * Each button stands for one frame command, which is only noted when picked and posted when the
 * dialog ends. Clicks and keys meet in Choose, which sets chosen_ and schedules the close; done()
 * then hands the command over once. The key handlers act only while the help keys are active and
 * otherwise leave the event to QDialog. Settings decide at construction which buttons are hidden,
 * and a key for a hidden button just closes the dialog.
 */
#include "dialogs/help_dialog.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "base_mfc/main_frame.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/help_keys.h"
#include "platform/qt/key_translator.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

constexpr QRgb Help_Background = 0x5A5A5A;
constexpr int Help_Button_Height_Px = 44;
constexpr int Help_Button_Width_Px = 306;

struct Template {
    int id;
    const char* caption;
};
// The order here is the order on screen. The constructor walks this table and buttons_ with one
// index, so both must have the same number of entries.
constexpr Template Templates[] = {
    {CHelpDlg::Id_Connect, "ALT-C Connect-to-Host"},
    {CHelpDlg::Id_Configure, "ALT-G Configuration"},
    {CHelpDlg::Id_Key_Test, "ALT-K Key Test"},
    {CHelpDlg::Id_Ping_Test, "ALT-P Ping Test"},
    {CHelpDlg::Id_Radio_Stats, "ALT-R Radio Stats"},
    {CHelpDlg::Id_Scan_Test, "ALT-S Scan Test"},
    {CHelpDlg::Id_Exit, "ALT-X Exit"},
};

// Asked when the dialog is built, to hide the button, and again in Choose, before the command is
// taken.
bool Scan_Test_Offered() {
    const auto cfg = Config_Working();
    return cfg->wedge_active && cfg->scanner_enabled != 0;
}

// The button a help key's letter or digit picks; 0 for a key that only closes.
int Button_Of_Key(uint32_t key) {
    // Letters are matched in upper case, as virtual key codes give them. '7' and '8' have no case
    // and yield 0.
    switch (key) {
        case '1':
        case 'C':
            return CHelpDlg::Id_Connect;
        case '2':
        case 'G':
            return CHelpDlg::Id_Configure;
        case '3':
        case 'K':
            return CHelpDlg::Id_Key_Test;
        case '4':
        case 'P':
            return CHelpDlg::Id_Ping_Test;
        case '5':
        case 'R':
            return CHelpDlg::Id_Radio_Stats;
        case '6':
        case 'S':
            return CHelpDlg::Id_Scan_Test;
        case '9':
        case 'X':
            return CHelpDlg::Id_Exit;
        default:
            return 0;
    }
}

bool Closing_Key(uint32_t key) {
    // The digit range lets '7' and '8' close the dialog although they pick no button; a letter
    // closes it only when it has one.
    return (key >= '1' && key <= '9') || Button_Of_Key(key) != 0;
}

}  // namespace

CHelpDlg::CHelpDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, QColor::fromRgb(Help_Background));
    setPalette(shade);

    group_ = new QGroupBox(QString::fromLatin1(Group_Caption), this);
    group_->setObjectName(QString::number(Id_Group));
    auto* stack = new QVBoxLayout(group_);
    for (size_t i = 0; i < buttons_.size(); ++i) {
        auto* button = new QPushButton(QString::fromLatin1(Templates[i].caption), group_);
        button->setObjectName(QString::number(Templates[i].id));
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("text-align: left;"));
        button->setFixedSize(Help_Button_Width_Px, Help_Button_Height_Px);
        // Keeps Enter from pressing an option button that happens to have the focus.
        button->setAutoDefault(false);
        stack->addWidget(button);
        const int id = Templates[i].id;
        connect(button, &QPushButton::clicked, this, [this, id] { Choose(id); });
        buttons_[i] = Entry{id, button};
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(Id_Ok));
    // OK leaves chosen_ at 0, so the dialog closes without giving the frame a command.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group_);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    if (!Scan_Test_Offered()) Button(Id_Scan_Test)->hide();
    // Runs after the scan test check. Apply_Help_Keys hides buttons but never shows one, so a Scan
    // Test button hidden above stays hidden.
    if (Help_Keys_Active()) Apply_Help_Keys();
}

QPushButton* CHelpDlg::Button(int id) const {
    for (const Entry& e : buttons_)
        if (e.id == id) return e.button;
    // Close_For_Key relies on this for id 0, which no button has.
    return nullptr;
}

void CHelpDlg::Apply_Help_Keys() {
    for (int i = 1; i < HELP_KEY_COUNT; ++i) {
        const HelpKeyEntry key = Help_Keys_Entry(i);
        QPushButton* button = Button(key.button);
        // An entry whose id belongs to no button of this dialog is passed over.
        if (button == nullptr) continue;
        char caption[HELP_KEY_TEXT_CHARS + HELP_KEY_DESCRIPTION_CHARS + 8];
        // The key text is padded to a fixed number of characters so that each description starts
        // at the same character position; snprintf cuts a caption that would not fit.
        std::snprintf(caption, sizeof(caption), "%-*s %s", HELP_KEY_TEXT_CHARS, key.key_text,
                      key.description);
        button->setText(QString::fromLatin1(caption));
        if (key.enabled == 0 || key.shown == 0) button->hide();
    }
}

void CHelpDlg::Choose(int id) {
    switch (id) {
        case Id_Connect:
            // With connections in use, Connect opens the choice between them; without any, it
            // connects to the single host.
            chosen_ = Connections_In_Use() > 0 ? ID_SWITCH_SESSION : ID_HOST_CONNECT;
            break;
        case Id_Configure:
            chosen_ = ID_HOST_CONFIGURE;
            break;
        case Id_Key_Test:
            chosen_ = ID_KEYBOARD_TEST;
            break;
        case Id_Ping_Test:
            chosen_ = ID_PING_TEST;
            break;
        case Id_Radio_Stats:
            chosen_ = ID_RADIO_STATISTICS;
            break;
        case Id_Scan_Test:
            // If the scan test is no longer offered, no command is noted, but the dialog still
            // closes.
            if (Scan_Test_Offered()) chosen_ = ID_SCAN_TEST;
            break;
        case Id_Exit:
            chosen_ = ID_HOST_EXIT;
            break;
        default:
            break;
    }
    // Closed from the event loop, as a close posted to the dialog.
    QTimer::singleShot(0, this, [this] { close(); });
}

void CHelpDlg::done(int result) {
    // The flag lets the frame get the command only once, even if done() runs again. Both a press
    // and its release can ask for the close.
    if (!handed_over_ && chosen_ != 0) {
        handed_over_ = true;
        // The frame switches a little later, once this dialog is gone.
        if (chosen_ == ID_SWITCH_SESSION) {
            Post_To_Frame(UWM_SWITCH_CONNECTION_LATER, Switch_Later_Ms);
        } else {
            Post_Command_To_Frame(chosen_);
        }
    }
    // close() ends a dialog as rejected, so a picked command turns the result into Accepted.
    // Closing without a pick keeps the result it came with.
    QDialog::done(chosen_ != 0 || result == Accepted ? Accepted : result);
}

// The frame's own key shortcuts rest while this dialog is open, so a key that closes it
// picks the button that the key stands for.
void CHelpDlg::Close_For_Key(uint32_t key) {
    const int id = Button_Of_Key(key);
    QPushButton* button = Button(id);
    // A key with no button, or with a hidden one, must not trigger a command, so it falls through
    // to the plain close.
    if (button != nullptr && button->isVisible()) {
        Choose(id);
        return;
    }
    QTimer::singleShot(0, this, [this] { close(); });
}

void CHelpDlg::keyPressEvent(QKeyEvent* event) {
    if (Help_Keys_Active()) {
        const TranslatedKey key = Translate_Key_Event(*event);
        const QString text = event->text();
        const bool alt = (event->modifiers() & Qt::AltModifier) != 0;
        // Alt+K arrives as virtual key 'K' and picks Key Test; Alt with a letter that has no
        // button goes on to QDialog.
        if (alt && key.vkey >= 'A' && key.vkey <= 'Z' && Button_Of_Key(key.vkey) != 0) {
            Close_For_Key(key.vkey);
            return;
        }
        // Digits are recognised by the typed text, because a keypad digit has a different virtual
        // key from the one in the top row.
        if (!alt && text.size() == 1 && text[0] >= QLatin1Char('1') &&
            text[0] <= QLatin1Char('9')) {
            uint32_t code = key.vkey;
            // A translated help key replaces the digit. Otherwise the typed character decides, so
            // an untranslated "4" picks Ping Test.
            Close_For_Key(Help_Keys_Translate(&code) == 1 ? code : text[0].unicode());
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void CHelpDlg::keyReleaseEvent(QKeyEvent* event) {
    // Releases produced by auto-repeat while a key is held down are ignored; only the real one
    // counts.
    if (Help_Keys_Active() && !event->isAutoRepeat()) {
        const TranslatedKey key = Translate_Key_Event(*event);
        uint32_t code = key.vkey;
        const bool translated = Help_Keys_Translate(&code) == 1;
        const bool alt = (event->modifiers() & Qt::AltModifier) != 0;
        const uint32_t picked = translated ? code : key.vkey;
        // Without Alt, only a key that the help key table translates may close the dialog, so
        // releasing a plain K does nothing here, while releasing it with Alt held picks Key Test.
        if ((alt || translated) && Closing_Key(picked)) {
            Close_For_Key(picked);
            return;
        }
    }
    QDialog::keyReleaseEvent(event);
}

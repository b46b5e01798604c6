/*
 * Shows what the keyboard path and the scanner deliver, for checking a device by hand. In the key
 * test a Qt key event is translated into key messages and handed to filter_, and nothing is
 * displayed until the resulting key code comes back through Receive. In the scan test an incoming
 * message is only a notice: the handler that Receive picks then fetches text, length and symbology
 * from the scan engine. The scan test opens the scanner when no client is connected, and released_
 * makes sure that done and the destructor give it back only once between them.
 */
#include "dialogs/key_scan_test.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <string>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/scan_config.h"
#include "basecode/unicode.h"
#include "basecode/wkzwinapi.h"
#include "platform/device_hooks.h"
#include "platform/ui_messages.h"
#include "scanner/scan_symbology.h"
#include "scanner/scanner.h"

namespace {

// The key-test rows: label and field id, top to bottom.
struct KeyTestRow {
    const char* label;
    int id;
};
// The position in this table is also the position in CKeyTest::fields_, so a new row needs that
// array and the loops up to 7 changed with it.
constexpr KeyTestRow Key_Test_Rows[7] = {
    {"Scan code:", CKeyTest::Id_Scan_Code},   {"ASCII code:", CKeyTest::Id_Ascii_Code},
    {"ASCII char:", CKeyTest::Id_Ascii_Char}, {"Shift key:", CKeyTest::Id_Shift},
    {"Alt key:", CKeyTest::Id_Alt},           {"Ctrl key:", CKeyTest::Id_Ctrl},
    {"Key code:", CKeyTest::Id_Key_Code},
};
// The fields hold at most this many characters.
constexpr int Key_Field_Chars = 16;
// "MFG:0x" or "WKZ:0x" and up to four digits: engine codes go past one byte.
constexpr int Scan_Code_Chars = 10;

// Keys whose second press in a row closes the key test, and that close the scan test.
bool Is_Closing_Key(uint32_t vkey) {
    return vkey == VK_ESCAPE || vkey == VK_BACK || vkey == VK_RETURN;
}

// "<prefix>0x" and two or more hexadecimal digits.
QString Hex_Text(const char* prefix, unsigned value) {
    char text[24];
    // The precision is a minimum: 5 gives "0x05", while 0x1A2 keeps its three digits and gives
    // "0x1A2".
    std::snprintf(text, sizeof(text), "%s0x%.2X", prefix, value);
    return QString::fromLatin1(text);
}

QString From_U16(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

}  // namespace

// ---- Key test ----

CKeyTest::CKeyTest(DialogKeyFilter filter, QWidget* parent)
    : QDialog(parent), filter_(std::move(filter)) {
    setWindowTitle(QString::fromLatin1(Caption));
    auto* group = new QGroupBox(this);
    auto* grid = new QGridLayout(group);
    for (int i = 0; i < 7; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(Key_Test_Rows[i].label), group), i, 0);
        auto* field = new QLabel(group);
        field->setObjectName(QString::number(Key_Test_Rows[i].id));
        field->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Plain text keeps a typed "<" or "&" from being read as markup or a shortcut.
        field->setTextFormat(Qt::PlainText);
        field->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("MMMMMM")));
        grid->addWidget(field, i, 1);
        fields_[i] = field;
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    // Every key goes to the key path; none may move the focus or end the dialog by itself.
    setFocusPolicy(Qt::StrongFocus);
}

QString CKeyTest::Field_Text(int id) const {
    for (int i = 0; i < 7; ++i)
        if (Key_Test_Rows[i].id == id) return fields_[i]->text();
    // An id outside the table gives a null string, not an error.
    return {};
}

void CKeyTest::Receive(uint32_t msg, WPARAM wparam) {
    if (msg == UWM_KEY_TO_DIALOG) Show_Key(static_cast<KeyCode>(wparam));
}

void CKeyTest::Show_Key(KeyCode key) {
    // A key code packs three bytes: virtual key, character, flags. For example 0x414101 splits
    // into vkey 65, character 65 and flags 1, which is Shift alone; flag 2 is Ctrl and flag 4 is
    // Alt.
    const uint32_t vkey = (key >> 16) & 0xFF;
    const uint32_t character = (key >> 8) & 0xFF;
    const uint32_t flags = key & 0xFF;
    // Only the same closing key twice running ends the dialog: Escape then Enter does not, nor
    // does Escape, A, Escape. last_vkey_ starts at 0, so a first press is displayed like any other
    // key.
    if (vkey == last_vkey_ && Is_Closing_Key(vkey)) {
        // Queued, so the dialog closes from the event loop after the key handling now on the stack
        // has returned.
        QMetaObject::invokeMethod(this, "reject", Qt::QueuedConnection);
        return;
    }
    last_vkey_ = vkey;
    auto set = [this](int id, const QString& text) {
        for (int i = 0; i < 7; ++i)
            if (Key_Test_Rows[i].id == id) fields_[i]->setText(text.left(Key_Field_Chars));
    };
    set(Id_Scan_Code, QString::number(vkey));
    set(Id_Ascii_Code, QString::number(character));
    // Control characters have no glyph to show, so 13 appears as "0x0D".
    if (character < 32) {
        set(Id_Ascii_Char, Hex_Text("", character));
    } else {
        // The host byte as the host's code page shows it (a plain label shows "&" as itself).
        const LocaleMap map = Locale_Get_Map();
        set(Id_Ascii_Char, QString(QChar(static_cast<char16_t>(map.entries[character] & 0xFFFF))));
    }
    set(Id_Shift, QString::number((flags & 1) != 0 ? 1 : 0));
    set(Id_Alt, QString::number((flags & 4) != 0 ? 1 : 0));
    set(Id_Ctrl, QString::number((flags & 2) != 0 ? 1 : 0));
    char code[16];
    // Each part was masked to one byte, so this is six digits with leading zeros kept: vkey 13,
    // character 13 and no flags give "0D0D00".
    std::snprintf(code, sizeof(code), "%.2X%.2X%.2X", vkey, character, flags);
    set(Id_Key_Code, QString::fromLatin1(code));
    repaint();
}

void CKeyTest::Filter(const QKeyEvent& event) {
    // Calling an empty std::function would throw, so a dialog made without a filter just drops its
    // keys.
    if (!filter_) return;
    // One Qt event can yield several key messages; they go on in order, and the filter's result is
    // not used.
    for (const KeyMessage& m : Translate_Key_Event(event).messages)
        filter_(m);
}

void CKeyTest::keyPressEvent(QKeyEvent* event) {
    // The event is not passed to QDialog, whose own handler would close the dialog on the first
    // Escape and let Enter press a default button.
    Filter(*event);
    event->accept();
}

void CKeyTest::keyReleaseEvent(QKeyEvent* event) {
    Filter(*event);
    event->accept();
}

// ---- Scan test ----

CScanTest::CScanTest(DialogKeyFilter filter, QWidget* parent)
    : QDialog(parent), filter_(std::move(filter)) {
    setWindowTitle(QString::fromLatin1(Caption));
    auto field = [this](int id) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::number(id));
        edit->setReadOnly(true);
        // The fields refuse focus so that key events keep arriving at the dialog's own handlers.
        edit->setFocusPolicy(Qt::NoFocus);
        return edit;
    };
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Scanned data:"), this));
    data_ = field(Id_Data);
    data_->setMaxLength(Data_Max_Chars);
    layout->addWidget(data_);
    layout->addWidget(new QLabel(QStringLiteral("Length:"), this));
    length_ = field(Id_Length);
    layout->addWidget(length_);
    layout->addWidget(new QLabel(QStringLiteral("Type:"), this));
    name_ = field(Id_Name);
    layout->addWidget(name_);
    auto* codes = new QHBoxLayout;
    engine_code_ = new QLabel(QStringLiteral("MFG:"), this);
    engine_code_->setObjectName(QString::number(Id_Engine_Code));
    host_code_ = new QLabel(QStringLiteral("WKZ:"), this);
    host_code_->setObjectName(QString::number(Id_Host_Code));
    codes->addWidget(engine_code_);
    codes->addWidget(host_code_);
    layout->addLayout(codes);
    scan_ = new QPushButton(QStringLiteral("Scan"), this);
    scan_->setObjectName(QString::number(Id_Scan_Button));
    // Without this, QDialog could make the button its default and Enter would click it.
    scan_->setAutoDefault(false);
    layout->addWidget(scan_);
    connect(scan_, &QPushButton::clicked, this, [this] { Scan_Pressed(); });
    pending_timer_ = new QTimer(this);
    pending_timer_->setSingleShot(true);
    connect(pending_timer_, &QTimer::timeout, this, [this] { Release_Pending(); });
    setFocusPolicy(Qt::StrongFocus);

    if (Client_Is_Connected() == 0) {
        // Outside a session nobody else has the scanner open: the test opens it.
        Platform_Set_Scan_Test_Holds_Scanner(true);
        // Both flags are set before the open request goes out, so whatever the request sets off
        // already finds them set.
        opened_scanner_ = true;
        Send_To_Frame(UWM_SCAN_OPEN, ID_SCAN_TEST);
    }
}

CScanTest::~CScanTest() {
    pending_timer_->stop();
    // A run that never showed the dialog ends here, and must give the scanner back too.
    if (opened_scanner_ && !released_) Platform_Close_Test_Scanner(1);
}

void CScanTest::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The soft trigger stays hidden, as the device's own trigger is the way to scan.
    scan_->hide();
    // The code labels are filled only outside wedge mode, so in wedge mode they are hidden. The
    // setting is read again each time the dialog is shown.
    const bool wedge = Config_Working()->scanner_as_wedge != 0;
    engine_code_->setVisible(!wedge);
    host_code_->setVisible(!wedge);
    setFocus();
}

QString CScanTest::Field_Text(int id) const {
    switch (id) {
        case Id_Data:
            return data_->text();
        case Id_Length:
            return length_->text();
        case Id_Name:
            return name_->text();
        case Id_Engine_Code:
            return engine_code_->text();
        case Id_Host_Code:
            return host_code_->text();
        default:
            return {};
    }
}

bool CScanTest::Field_Visible(int id) const {
    const QWidget* w = findChild<QWidget*>(QString::number(id));
    // isVisible is also false while the dialog itself is hidden, so this answers usefully only
    // after show.
    return w != nullptr && w->isVisible();
}

bool CScanTest::Wedge_Active() const {
    // This flag steers the key handling; the display code goes by scanner_as_wedge, which is a
    // separate setting.
    return Config_Working()->wedge_active;
}

void CScanTest::Receive(uint32_t msg, WindowPayload* /*payload*/) {
    switch (msg) {
        case UWM_SCAN_TO_DIALOG:
            Show_Scan();
            break;
        case UWM_SCAN_TO_DIALOG_124:
            Show_Info();
            break;
        case UWM_SCAN_TO_DIALOG_125:
            // Clear_Texts leaves name and length alone, so a full reset clears them here. A soft
            // scan still pending stays pending.
            Clear_Texts();
            name_->clear();
            length_->clear();
            break;
        default:
            break;
    }
}

void CScanTest::Show_Scan() {
    const std::u16string text = Scan_Engine_Query_Text();
    if (!text.empty()) {
        // The engine's reported length and the size of its text are separate values. With 10
        // reported and 8 characters present, 8 bytes are converted below but the length field
        // shows 10.
        size_t n = std::min<size_t>(Scan_Engine_Query_Length(), Data_Max_Chars);
        // A configuration scan still takes effect while the test runs.
        std::string bytes;
        const size_t taken = std::min(n, text.size());
        bytes.reserve(taken);
        for (size_t i = 0; i < taken; ++i)
            bytes.push_back(static_cast<char>(Uni_Wide_To_Host(text[i]) & 0xFF));
        Scan_To_Config(bytes.data(), bytes.size());

        Clear_Texts();
        data_->setText(From_U16(text.substr(0, Data_Max_Chars)));
        const uint32_t c = Scan_Engine_Query_Symbology();
        const bool wedge = Config_Working()->scanner_as_wedge != 0;
        QString name = QStringLiteral("RFID");
        if (c == SCAN_CODE_WEDGE_THIRD) name = QStringLiteral("MSR");
        if (!wedge) {
            // The mapping rewrites host in place, so it works on a copy and c remains the engine's
            // code for both the label and the name lookup.
            uint32_t host = c;
            uint32_t type = 0;
            Scan_Map_Symbology(&host, &type);
            engine_code_->setText(Hex_Text("MFG:", c).left(Scan_Code_Chars));
            host_code_->setText(Hex_Text("WKZ:", host).left(Scan_Code_Chars));
        }
        bool named = true;
        // The second and third wedge codes keep the fixed names RFID and MSR; other codes are
        // looked up, in the host's table in wedge mode and in the engine's otherwise.
        if (c != SCAN_CODE_WEDGE_THIRD && c != SCAN_CODE_WEDGE_SECOND) {
            const std::string engine_name = Scan_Engine_Name(c);
            if (wedge) {
                name = From_U16(Scan_Symbology_Name(c)).trimmed();
            } else if (!engine_name.empty()) {
                name = QString::fromLatin1(engine_name.c_str());
            } else {
                named = false;  // the field keeps its text
            }
        }
        // In wedge mode a reported length of 0 with text present counts as an unknown label, and
        // the length is taken from the text itself.
        if (wedge && n == 0) {
            name = QStringLiteral("Label Unknown");
            named = true;
            n = text.size();
        }
        if (named) name_->setText(name);
        length_->setText(QString::number(n));
        repaint();
    }
    // Outside the text check on purpose of order: an empty scan also ends the wait and frees the
    // button.
    if (pending_) Release_Pending();
}

void CScanTest::Show_Info() {
    std::u16string info;
    // A failed read returns before any field is touched, so the previous scan stays on view.
    if (!Scan_Engine_Info_Text(&info)) return;
    data_->setText(From_U16(info.substr(0, Data_Max_Chars)));
    name_->setText(QStringLiteral("RFID"));
    length_->setText(QString::number(Scan_Read_Engine_Data()));
}

void CScanTest::Clear_Texts() {
    data_->clear();
    engine_code_->setText(QString());
    host_code_->setText(QString());
}

void CScanTest::Scan_Pressed() {
    // One soft scan at a time: pending_ holds from here until a scan notice or the timeout calls
    // Release_Pending.
    if (pending_) return;
    scan_->setEnabled(false);
    pending_ = true;
    Clear_Texts();
    name_->clear();
    length_->clear();
    // Painted at once, so the old scan is gone from the screen before the scanner starts.
    repaint();
    Scan_Test_Start();
    pending_timer_->start(Scan_Pending_Ms);
}

void CScanTest::Release_Pending() {
    // The scan notice and the timeout both lead here; whichever comes second finds nothing to do.
    if (!pending_) return;
    pending_ = false;
    pending_timer_->stop();
    // Enabled before focusing, because a disabled widget cannot take the focus.
    scan_->setEnabled(true);
    scan_->setFocus();
}

void CScanTest::keyPressEvent(QKeyEvent* event) {
    const TranslatedKey key = Translate_Key_Event(*event);
    const bool wedge = Wedge_Active();
    // Enter closes only while the wedge is inactive; with it active, Enter passes to the key path
    // like other scanned keys. Escape and Backspace close in both modes.
    if (key.vkey == VK_ESCAPE || key.vkey == VK_BACK || (key.vkey == VK_RETURN && !wedge)) {
        // QDialog::reject ends in done, which gives the scanner back.
        reject();
        event->accept();
        return;
    }
    // With the wedge active the keys are the scanner's: the key path collects them.
    if (wedge && filter_) {
        for (const KeyMessage& m : key.messages)
            filter_(m);
    }
    event->accept();
}

void CScanTest::keyReleaseEvent(QKeyEvent* event) {
    if (Wedge_Active() && filter_) {
        for (const KeyMessage& m : Translate_Key_Event(*event).messages)
            filter_(m);
    }
    event->accept();
}

void CScanTest::done(int result) {
    pending_timer_->stop();
    // Only the scanner the test opened is closed; a session's scanner stays as it is.
    if (opened_scanner_ && !released_) {
        // Set before the close, so the destructor does not close the scanner a second time.
        released_ = true;
        Platform_Close_Test_Scanner(1);
    }
    QDialog::done(result);
}

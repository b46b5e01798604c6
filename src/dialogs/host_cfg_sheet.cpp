#include "dialogs/host_cfg_sheet.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/settings_table.h"
#include "dialogs/config_rules.h"
#include "dialogs/host_cfg_work.h"
#include "dialogs/host_pages.h"
#include "platform/qt/key_translator.h"
#include "platform/ui_messages.h"

namespace {

// Alt with the virtual key 0x54, when sip_toggle_key gives none.
constexpr KeyCode Default_Sip_Toggle_Key = 0x540004;

std::string Utf8(const std::u16string& text) {
    return QString::fromStdU16String(text).toStdString();
}

// The key path's two bytes: the modifier state and the character of the last key typed into
// the sheet. Window thread only.
uint8_t g_key_modifier = 0;
uint8_t g_key_character = 0;

// Shift, Control and Alt with the keys beside them (Pause, Caps Lock): a press or release of
// one of them leaves the bytes alone.
constexpr uint32_t First_Modifier_Key = 16;
constexpr uint32_t Last_Modifier_Key = 20;

uint8_t Modifier_Byte(Qt::KeyboardModifiers held) {
    if (held.testFlag(Qt::ShiftModifier)) return 1;
    if (held.testFlag(Qt::ControlModifier)) return 2;
    if (held.testFlag(Qt::AltModifier)) return 4;
    return 0;
}

}  // namespace

CHostCfgPS::CHostCfgPS(int unused_flag, QWidget* parent, FitFunction fit)
    : QDialog(parent),
      work_(std::make_unique<HostCfgWork>()),
      fit_(std::move(fit)),
      unused_flag_(unused_flag) {
    setWindowTitle(QString::fromLatin1(Caption));
    auto_run_at_start_ = Config_Memory(CFG_AUTO_RUN).value;
    const int sip_key = Config_Memory(CFG_SIP_TOGGLE_KEY).value;
    sip_toggle_key_ = sip_key != 0 ? static_cast<KeyCode>(sip_key) : Default_Sip_Toggle_Key;
    sip_top_ = Config_Memory(CFG_SIP_DEFAULT_TOP).value;

    tabs_ = new QTabWidget(this);
    host_ = new CHostConfig(this);
    conn_ = new CHostConn(this);
    disp_ = new CHostDisp(this);
    misc_ = new CHostMisc(this);
    wedge_ = new CHostWedge(this);
    wlan_ = new CWlanPersist(this);
    host_->hide();
    conn_->hide();
    wlan_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("1"));
    // Enter is OK, except in the connections grid, which edits with it and keeps it.
    ok->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &CHostCfgPS::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CHostCfgPS::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);

    if (work_->connection_count == 0) {
        Add_Page(host_);
    } else {
        Add_Page(conn_);
        connections_shown_ = true;
    }
    Add_Page(disp_);
    Add_Page(misc_);
    Add_Page(wedge_);
    // Like a dialog's own message filter: the sheet sees its keys before its controls do.
    qApp->installEventFilter(this);
}

CHostCfgPS::~CHostCfgPS() {
    qApp->removeEventFilter(this);
}

uint8_t CHostCfgPS::Key_Modifier() {
    return g_key_modifier;
}

uint8_t CHostCfgPS::Key_Character() {
    return g_key_character;
}

bool CHostCfgPS::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    Note_Key(key);
    if (event->type() != QEvent::KeyPress) return false;
    if (key.key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && connections_shown_ &&
        tabs_->currentWidget() == conn_) {
        conn_->OnOK();
        return true;
    }
    return false;
}

void CHostCfgPS::Note_Key(const QKeyEvent& event) {
    for (const KeyMessage& m : Translate_Key_Event(event).messages) {
        const auto vk = static_cast<uint32_t>(m.wparam);
        if (m.message == WM_CHAR || m.message == WM_SYSKEYDOWN) {
            g_key_modifier = Modifier_Byte(event.modifiers());
            if (m.message == WM_CHAR) g_key_character = static_cast<uint8_t>(m.wparam & 0xFF);
        }
        const bool modifier_key = vk >= First_Modifier_Key && vk <= Last_Modifier_Key;
        if ((m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN) && !modifier_key) {
            g_key_modifier = 0;
            g_key_character = 0;
        }
    }
}

int CHostCfgPS::Connection_Count() const {
    return work_->connection_count;
}

int CHostCfgPS::Default_Columns() {
    return Default_Screen_Cols;
}

int CHostCfgPS::Default_Rows() {
    return Default_Screen_Rows;
}

std::pair<int, int> CHostCfgPS::Fit(const std::u16string& font_text) const {
    if (fit_) return fit_(font_text);
    return {Default_Screen_Rows, Default_Screen_Cols - 1};
}

void CHostCfgPS::Add_Page(HostCfgPage* page, int at) {
    page->Load(*work_);
    if (at < 0) {
        tabs_->addTab(page, page->Caption());
    } else {
        tabs_->insertTab(at, page, page->Caption());
    }
}

void CHostCfgPS::Remove_Trailing_Pages() {
    for (HostCfgPage* page : {static_cast<HostCfgPage*>(disp_), static_cast<HostCfgPage*>(misc_),
                              static_cast<HostCfgPage*>(wedge_)}) {
        // What the page holds so far goes with it when it is added again.
        page->Commit(*work_);
        tabs_->removeTab(tabs_->indexOf(page));
    }
}

std::pair<std::string, std::string> CHostCfgPS::New_Row_Server_And_Port() const {
    if (host_->Loaded()) return {host_->Server(), host_->Port()};
    const int port = work_->Int(CFG_HOST_PORT);
    return {work_->Text(CFG_HOST_IP), port > 0 ? std::to_string(port) : std::string()};
}

void CHostCfgPS::Swap_To_Connections(int n) {
    if (n <= 1) return;
    Remove_Trailing_Pages();
    work_->connection_count = n;
    // The list connections.ini holds, read for n connections as a reload of the table would
    // read it; the table in use and the settings stay as they are until OK.
    auto stored = std::make_shared<ConnectionsTable>();
    Connections_Read(n, stored.get());
    conn_->Set_Source(std::move(stored));
    Add_Page(conn_, 0);
    conn_->Set_Count(n);
    tabs_->setCurrentWidget(conn_);
    tabs_->removeTab(tabs_->indexOf(host_));
    connections_shown_ = true;
    Add_Page(disp_);
    Add_Page(misc_);
    Add_Page(wedge_);
    tabs_->setCurrentWidget(conn_);
}

void CHostCfgPS::Swap_To_Host() {
    Remove_Trailing_Pages();
    work_->connection_count = 0;
    Add_Page(host_, 0);
    tabs_->setCurrentWidget(host_);
    tabs_->removeTab(tabs_->indexOf(conn_));
    connections_shown_ = false;
    disp_->Reset_Defaults();
    disp_->Commit(*work_);
    Add_Page(disp_);
    Add_Page(misc_);
    Add_Page(wedge_);
    tabs_->setCurrentWidget(host_);
}

void CHostCfgPS::accept() {
    modal_result_ = 1;
    accepted_ = 0;
    HostCfgPage* first =
        connections_shown_ ? static_cast<HostCfgPage*>(conn_) : static_cast<HostCfgPage*>(host_);
    // Every page is checked on every OK; the first refusal keeps the sheet open on its page.
    for (HostCfgPage* page :
         {first, static_cast<HostCfgPage*>(disp_), static_cast<HostCfgPage*>(misc_),
          static_cast<HostCfgPage*>(wedge_)}) {
        if (!page->Validate(*work_)) {
            tabs_->setCurrentWidget(page);
            return;
        }
    }
    for (HostCfgPage* page : {first, static_cast<HostCfgPage*>(disp_),
                              static_cast<HostCfgPage*>(misc_), static_cast<HostCfgPage*>(wedge_)})
        page->Commit(*work_);
    const int auto_run = misc_->Auto_Run();
    if (auto_run != auto_run_at_start_) work_->autostart = auto_run != 0 ? 1 : -1;
    work_->write_connections = connections_shown_;
    if (connections_shown_) work_->connections = conn_->Rows();
    if (work_->Commit() == 0) return;
    Collect();
    accepted_ = 1;
    QDialog::accept();
}

void CHostCfgPS::reject() {
    modal_result_ = 2;
    accepted_ = 0;
    QDialog::reject();
}

void CHostCfgPS::done(int result) {
    QDialog::done(result);
    // The sheet may have brought the task bar up over a full-screen client; OK or Cancel.
    const auto cfg = Config_Working();
    if (cfg->full_screen != 0 && cfg->app_lockdown != 2 && cfg->show_taskbar != 1)
        Show_Task_Bar(false, false);
}

void CHostCfgPS::Collect() {
    fixed_size_ = connections_shown_ ? 1 : 0;
    // A list whose load left no connection in use falls back to the single host.
    if (work_->connection_count == 0) {
        if (host_->Loaded()) {
            server_ = host_->Server();
            port_ = host_->Port();
            device_id_ = host_->Device_Id();
            device_name_ = host_->Device_Name();
        } else {
            // The Host page was never shown: its values are the settings', unchanged.
            server_ = work_->Text(CFG_HOST_IP);
            port_ = std::to_string(work_->Int(CFG_HOST_PORT));
            device_id_ = work_->Text(CFG_DEVICE_ID);
            device_name_ = work_->Text(CFG_DEVICE_NAME);
        }
        fixed_size_ = disp_->Fixed() ? 1 : 0;
        rows_ = std::to_string(disp_->Rows_Value());
        const int cols = disp_->Columns_Value();
        cols_ = std::to_string(fixed_size_ != 0 ? cols : Unfixed_Result_Columns(cols));
    }
    font_ = Utf8(disp_->Font_Text());
    face_ = Utf8(disp_->Face_Name());
    font_size_ = std::to_string(disp_->Font_Size());
    weight_ = disp_->Weight_Text();
    scroll_bars_ = disp_->Scroll_Bar_Text();
    cursor_type_ = disp_->Cursor_Text();
    font_family_ = disp_->Font_Family();
}

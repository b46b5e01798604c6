/*
 * Polls the WLAN layer and the published packet counters and shows them on two tabbed pages. Each
 * page keeps its own timer, and each handled tick queries, updates the labels and sets the timer
 * again. The sheet decides who polls: on a page change it stops the page being left, calls Init on
 * the new one the first time, then Set_Active. Nothing starts before the sheet is first shown, and
 * closing it stops both pages. The WLAN layer's unavailable state is shared, so a failed first
 * query on one page also affects what the other displays.
 */
#include "dialogs/radio_sheet.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "basecode/config_load.h"
#include "network/packet_transport.h"
#include "network/udp_sockets.h"
#include "platform/net_adapters.h"
#include "platform/qt/frame_timers.h"
#include "platform/utf.h"
#include "platform/wlan.h"

namespace {

constexpr uint32_t Signal_First_Ms = 250;
constexpr uint32_t Signal_Period_Ms = 1000;
// The first tick comes early so that the starting zeros are soon replaced; later ticks use the
// longer period.
constexpr uint32_t Stats_First_Ms = 100;
constexpr uint32_t Stats_Period_Ms = 500;
constexpr int Radio_Text_Chars = 64;

constexpr const char16_t* Acquiring_Text = u"acquiring...";
constexpr const char16_t* Not_Available_Text = u"N/A";
constexpr const char16_t* Unknown_Radio_Text = u"Unknown radio state";

QString Text_Of(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

std::u16string Cut(std::u16string text, size_t chars) {
    // The limit counts UTF-16 units, and shorter text is returned unchanged.
    if (text.size() > chars) text.resize(chars);
    return text;
}

std::u16string Wide(const char* text) {
    return Utf8_To_Utf16(text);
}

// The own adapter as the settings name it. Read here rather than through the network
// layer's record, which the client thread refreshes.
NetAdapterInfo Own_Adapter() {
    NetAdapterInfo info;
    // After a failed read the record is reset, so no partly filled values are displayed.
    if (!Platform_Net_Adapters().Read_Adapter(Config_Working()->lan_adapter, &info))
        info = NetAdapterInfo{};
    // An adapter without an address is shown with the loopback address instead of zero.
    if (info.address == 0) info.address = NET_ADDRESS_LOOPBACK;
    return info;
}

// Reads exactly six bytes from mac; each takes two digits, so a byte of 0x0A is written "0A".
std::u16string Mac_Text(const uint8_t* mac) {
    char text[24];
    std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return Wide(text);
}

void Fill_Own(RadioRecord* record) {
    const NetAdapterInfo own = Own_Adapter();
    record->ip = Wide(Net_Ip_Text(own.address).c_str());
    record->mac = Mac_Text(own.mac);
}

// Copies only what the link query knows; ip and mac are left for Fill_Own. Without an association
// the network name is replaced by the unknown-state text, while the access point and signal are
// still taken over.
void Take_Link(const WlanLinkStats& link, RadioRecord* record) {
    record->essid =
        Cut(link.associated ? link.essid : std::u16string(Unknown_Radio_Text), Radio_Text_Chars);
    record->ap_mac = Cut(link.access_point, Radio_Text_Chars);
    record->signal = Cut(link.signal, Radio_Text_Chars);
    record->signal_in_dbm = link.signal_in_dbm;
}

QLabel* Value_Label(QWidget* parent, int id) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::number(id));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

std::u16string Count_Text(unsigned long value) {
    char text[24];
    std::snprintf(text, sizeof(text), "%lu", value);
    return Wide(text);
}

}  // namespace

bool Radio_Query_Link_Stats(RadioRecord* record) {
    if (record == nullptr) return false;
    WlanLinkStats link;
    // On failure the record is left as the caller passed it, so a caller that wants blank texts
    // must clear them first, as CRadioConfig::Init does.
    if (Wlan_Query_Link_Stats(&link) == 0) return false;
    Take_Link(link, record);
    Fill_Own(record);
    return true;
}

bool Radio_Query_Signal(RadioRecord* record, bool in_dbm) {
    if (record == nullptr) return Wlan_Query_Signal(nullptr, in_dbm) != 0;
    WlanLinkStats link;
    if (Wlan_Query_Signal(&link, in_dbm) == 0) return false;
    Take_Link(link, record);
    // The unit asked for wins over whatever unit Take_Link copied from the link.
    record->signal_in_dbm = in_dbm;
    Fill_Own(record);
    return true;
}

std::u16string Radio_Rate_Text(int speed_mbps) {
    char text[32];
    // The WLAN layer's own wording is used when it has one for this speed; otherwise the number is
    // printed as it is, so 54 would give "54 Mbps".
    if (const char* rate = Wlan_Rate_Text(speed_mbps))
        std::snprintf(text, sizeof(text), "%s Mbps", rate);
    else
        std::snprintf(text, sizeof(text), "%d Mbps", speed_mbps);
    return Cut(Wide(text), CRadioStats::Text_Chars);
}

// ---- WLAN Interface ----

CRadioConfig::CRadioConfig(QWidget* parent) : QWidget(parent) {
    // These placeholders stay on view until Init runs, which happens when the page is first
    // activated.
    record_.essid = record_.mac = record_.ip = record_.signal = record_.ap_mac = Acquiring_Text;
    auto* group = new QGroupBox(QStringLiteral("Radio Config"), this);
    auto* grid = new QGridLayout(group);
    ip_label_ = Value_Label(group, Id_Ip);
    mac_label_ = Value_Label(group, Id_Mac);
    essid_label_ = Value_Label(group, Id_Essid);
    ap_mac_label_ = Value_Label(group, Id_Ap_Mac);
    signal_label_ = Value_Label(group, Id_Signal);
    caption_ = new QLabel(QStringLiteral("Signal (%):"), group);
    caption_->setObjectName(QString::number(Id_Signal_Caption));
    const std::pair<const char*, QLabel*> rows[] = {{"IP Address:", ip_label_},
                                                    {"MAC:", mac_label_},
                                                    {"ESSID:", essid_label_},
                                                    {"AP Mac:", ap_mac_label_}};
    int row = 0;
    for (const auto& [text, value] : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(text), group), row, 0);
        // The row advances only here, after the caption has been placed, so caption and value
        // share a row.
        grid->addWidget(value, row++, 1);
    }
    grid->addWidget(caption_, row, 0);
    grid->addWidget(signal_label_, row++, 1);
    unit_ = new QPushButton(QStringLiteral("Signal (%)"), group);
    unit_->setObjectName(QString::number(Id_Unit));
    unit_->setVisible(false);
    unit_->setEnabled(false);
    grid->addWidget(unit_, row, 0);
    connect(unit_, &QPushButton::clicked, this, &CRadioConfig::On_Unit_Button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    timers_ = std::make_unique<FrameTimers>(this, [this](uint32_t id) { On_Timer(id); });
    Show_Texts();
}

// Defined here because FrameTimers is only declared in the header, and unique_ptr needs the
// complete type to delete it.
CRadioConfig::~CRadioConfig() = default;

void CRadioConfig::Init() {
    initialised_ = true;
    signal_in_dbm_ = 0;
    // Filled before the WLAN check, so the page shows its own address and MAC even when the
    // adapter cannot be queried.
    Fill_Own(&record_);
    if (!Wlan_Unavailable()) {
        // The layer writes all five texts.
        record_.essid.clear();
        record_.signal.clear();
        record_.ap_mac.clear();
        // A failed query leaves the three cleared texts blank and marks the whole layer
        // unavailable; Set_Active, called next by the sheet, then writes "N/A" over them.
        if (Radio_Query_Link_Stats(&record_)) {
            timers_->Set_Timer(Timer_Signal, Signal_First_Ms);
        } else {
            Wlan_Set_Unavailable();
        }
        // The unit starts as the one the adapter reported, and later ticks keep asking for that
        // unit.
        if (record_.signal_in_dbm) {
            signal_in_dbm_ = 1;
            caption_->setText(QStringLiteral("Signal (dBm):"));
        }
    }
    unit_->setEnabled(false);
    Show_Texts();
}

void CRadioConfig::Show_Texts() {
    ip_label_->setText(Text_Of(record_.ip));
    mac_label_->setText(Text_Of(record_.mac));
    essid_label_->setText(Text_Of(record_.essid));
    ap_mac_label_->setText(Text_Of(record_.ap_mac));
    signal_label_->setText(Text_Of(record_.signal));
}

void CRadioConfig::On_Timer(uint32_t id) {
    if (id != Timer_Signal) return;
    // The result is not checked: after a failed query the record still holds the last values,
    // which are shown again, and the timer continues.
    Radio_Query_Signal(&record_, signal_in_dbm_ != 0);
    Show_Texts();
    timers_->Set_Timer(Timer_Signal, Signal_Period_Ms);
}

bool CRadioConfig::Timer_Running() const {
    return timers_->Is_Running(Timer_Signal);
}

void CRadioConfig::Set_Active() {
    if (Wlan_Unavailable()) {
        // The page's own address and MAC stay; what only the adapter knows does not.
        essid_label_->setText(Text_Of(Not_Available_Text));
        ap_mac_label_->setText(Text_Of(Not_Available_Text));
        signal_label_->setText(Text_Of(Not_Available_Text));
    } else {
        timers_->Set_Timer(Timer_Signal, Signal_Period_Ms);
        // The null record refreshes just the WLAN layer; the labels follow on the next tick.
        Radio_Query_Signal(nullptr, signal_in_dbm_ != 0);
    }
    On_Activate();
}

void CRadioConfig::Kill_Active() {
    timers_->Kill_Timer(Timer_Signal);
}

void CRadioConfig::On_Unit_Button() {
    if (Wlan_Unavailable()) return;
    unit_->setText(signal_in_dbm_ != 0 ? QStringLiteral("Signal (%):")
                                       : QStringLiteral("Signal (dBm):"));
    signal_in_dbm_ = signal_in_dbm_ != 0 ? 0 : 1;
    // Running the tick by hand fetches the signal in the new unit at once and restarts the period
    // from now.
    On_Timer(Timer_Signal);
}

// ---- Stats ----

CRadioStats::CRadioStats(QWidget* parent) : QWidget(parent) {
    auto* group = new QGroupBox(QStringLiteral("Radio Stats"), this);
    auto* grid = new QGridLayout(group);
    const char* const names[Text_Count] = {"TxRate:", "TxRetry:", "Sent:", "Recv:", "OSQ:", "RTX:"};
    for (int i = 0; i < Text_Count; ++i) {
        texts_[i].assign(1, u'0');
        grid->addWidget(new QLabel(QString::fromLatin1(names[i]), group), i, 0);
        // The ids run without gaps in row order, so i = 4 gives 1055, the OSQ field. names, the
        // ids and the texts_ indexes in On_Timer must keep the same order.
        labels_[i] = Value_Label(group, Id_Tx_Rate + i);
        labels_[i]->setText(Text_Of(texts_[i]));
        grid->addWidget(labels_[i], i, 1);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    timers_ = std::make_unique<FrameTimers>(this, [this](uint32_t id) { On_Timer(id); });
}

CRadioStats::~CRadioStats() = default;

void CRadioStats::Init() {
    initialised_ = true;
    timers_->Set_Timer(Timer_Stats, Stats_First_Ms);
}

void CRadioStats::On_Timer(uint32_t id) {
    if (id != Timer_Stats) return;
    int speed = 0;
    unsigned long tx_errors = 0;
    if (Wlan_Query_Global_Stats(&speed, &tx_errors) != 0) {
        // The client thread's published copy: the transport itself is that thread's alone.
        const NetStatistics net = Net_Published_Statistics();
        // Only the rate turns to "N/A" when the WLAN is unavailable; the counters are still shown.
        texts_[0] =
            Wlan_Unavailable() ? std::u16string(Not_Available_Text) : Radio_Rate_Text(speed);
        texts_[1] = Count_Text(tx_errors);
        texts_[2] = Count_Text(net.snt);
        texts_[3] = Count_Text(net.rcv);
        texts_[4] = Count_Text(net.osq);
        texts_[5] = Count_Text(net.rtx);
        for (int i = 0; i < Text_Count; ++i)
            labels_[i]->setText(Text_Of(Cut(texts_[i], Text_Chars)));
    }
    // A failed query keeps the values shown and tries again.
    timers_->Set_Timer(Timer_Stats, Stats_Period_Ms);
}

bool CRadioStats::Timer_Running() const {
    return timers_->Is_Running(Timer_Stats);
}

void CRadioStats::Set_Active() {
    // Back on show, the page counts again at once.
    if (!timers_->Is_Running(Timer_Stats)) timers_->Set_Timer(Timer_Stats, Stats_First_Ms);
    On_Activate();
}

void CRadioStats::Kill_Active() {
    timers_->Kill_Timer(Timer_Stats);
}

// ---- The sheet ----

CRadioPS::CRadioPS(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(Caption));
    tabs_ = new QTabWidget(this);
    config_ = new CRadioConfig(tabs_);
    stats_ = new CRadioStats(tabs_);
    tabs_->addTab(config_, QStringLiteral("WLAN Interface"));
    tabs_->addTab(stats_, QStringLiteral("Stats"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CRadioPS::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CRadioPS::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
    // Connected after the tabs are added, because adding the first one already emits
    // currentChanged.
    connect(tabs_, &QTabWidget::currentChanged, this, &CRadioPS::On_Page_Changed);
    // Escape, Backspace and Enter close the sheet wherever the focus is.
    installEventFilter(this);
    // This covers the widgets that exist now, so it must stay after the pages and buttons are
    // built; a widget added later would need the filter installed separately.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

CRadioPS::~CRadioPS() = default;

void CRadioPS::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centring and the first page start happen once; a repeated show event leaves the position and
    // the timers alone.
    if (shown_) return;
    shown_ = true;
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->frameGeometry();
        // Lines up the two centres: for an owner frame of 800 by 600 at the origin, centre (399,
        // 299), and a sheet of 400 by 300, centre (199, 149), the sheet moves to (200, 150).
        move(area.center() - rect().center());
    }
    // Tab 0 became current before the signal was connected, so its start is made up for here.
    On_Page_Changed(tabs_->currentIndex());
}

void CRadioPS::On_Page_Changed(int index) {
    if (!shown_) return;
    // active_ is -1 on the first call, so no page is stopped then.
    if (active_ == 0) config_->Kill_Active();
    if (active_ == 1) stats_->Kill_Active();
    active_ = index;
    if (index == 0) {
        // Init must come before Set_Active, which relies on the WLAN state and the signal unit
        // that Init settles.
        if (!config_->Initialised()) config_->Init();
        config_->Set_Active();
    } else if (index == 1) {
        if (!stats_->Initialised()) stats_->Init();
        stats_->Set_Active();
    }
}

void CRadioPS::Stop_Pages() {
    // Stopping a page that is not polling is part of the normal path, so neither call depends on
    // active_.
    config_->Kill_Active();
    stats_->Kill_Active();
}

void CRadioPS::accept() {
    Stop_Pages();
    QDialog::accept();
}

void CRadioPS::reject() {
    // Closing the window also arrives here through QDialog, so the timers stop on that path too.
    Stop_Pages();
    QDialog::reject();
}

bool CRadioPS::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Backspace || key == Qt::Key_Return ||
            key == Qt::Key_Enter) {
            // Enter rejects as well, even with OK focused. The call is queued so that the sheet
            // closes after the watched widget's event has been dealt with.
            QMetaObject::invokeMethod(this, &CRadioPS::reject, Qt::QueuedConnection);
            // Consumes the key, so the focused button or tab bar does not act on it as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

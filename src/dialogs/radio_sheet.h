// CRadioPS: the "Radio Stats" sheet. Its "WLAN Interface" page (CRadioConfig) shows the own
// address and MAC, the network name, the access point and the signal, refreshed every second;
// its "Stats" page (CRadioStats) shows the link rate, the transmit retries and the packet
// counters, refreshed every half second. A page's timer runs only while the page is shown.
// The packet counters come from the copy the client thread publishes, never from the
// transport itself, which belongs to that thread.
#pragma once

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "base_mfc/bar_control.h"
#include "platform/win_types.h"

class FrameTimers;
class QLabel;
class QPushButton;
class QTabWidget;

// The five texts the WLAN layer fills for the WLAN Interface page.
struct RadioRecord {
    std::u16string essid;
    std::u16string mac;
    std::u16string ip;
    std::u16string signal;
    std::u16string ap_mac;
    bool signal_in_dbm = false;
};

// Opens the adapter's query and fills the record; false when the WLAN cannot be used.
bool Radio_Query_Link_Stats(RadioRecord* record);
// Refreshes the record's network name, access point and signal (the signal in dBm when
// in_dbm); a null record only refreshes the WLAN layer.
bool Radio_Query_Signal(RadioRecord* record, bool in_dbm);
// The TxRate text of a link speed.
std::u16string Radio_Rate_Text(int speed_mbps);

class CRadioConfig : public QWidget, public CBarControl {
    Q_OBJECT

  public:
    static constexpr int Id_Mac = 1014;
    static constexpr int Id_Essid = 1017;
    static constexpr int Id_Ip = 1019;
    static constexpr int Id_Signal = 1020;
    static constexpr int Id_Ap_Mac = 1034;
    static constexpr int Id_Unit = 1111;
    static constexpr int Id_Signal_Caption = 1133;
    static constexpr uint32_t Timer_Signal = 1;

    explicit CRadioConfig(QWidget* parent = nullptr);
    ~CRadioConfig() override;

    void Init();
    bool Initialised() const { return initialised_; }
    void Set_Active();
    void Kill_Active();
    void On_Timer(uint32_t id);
    bool Timer_Running() const;
    void On_Unit_Button();

  private:
    void Show_Texts();

    QLabel* caption_ = nullptr;
    QPushButton* unit_ = nullptr;
    QLabel* mac_label_ = nullptr;
    QLabel* ap_mac_label_ = nullptr;
    QLabel* essid_label_ = nullptr;
    QLabel* ip_label_ = nullptr;
    QLabel* signal_label_ = nullptr;
    RadioRecord record_;
    int signal_in_dbm_ = 0;
    bool initialised_ = false;
    std::unique_ptr<FrameTimers> timers_;
};

class CRadioStats : public QWidget, public CBarControl {
    Q_OBJECT

  public:
    static constexpr int Id_Tx_Rate = 1051;
    static constexpr int Id_Tx_Retry = 1052;
    static constexpr int Id_Sent = 1053;
    static constexpr int Id_Recv = 1054;
    static constexpr int Id_Osq = 1055;
    static constexpr int Id_Rtx = 1056;
    static constexpr uint32_t Timer_Stats = 6000;
    static constexpr int Text_Chars = 16;

    explicit CRadioStats(QWidget* parent = nullptr);
    ~CRadioStats() override;

    void Init();
    bool Initialised() const { return initialised_; }
    void Set_Active();
    void Kill_Active();
    void On_Timer(uint32_t id);
    bool Timer_Running() const;

  private:
    // TxRate, TxRetry, Sent, Recv, OSQ, RTX in the order of their ids.
    static constexpr int Text_Count = 6;
    std::u16string texts_[Text_Count];
    QLabel* labels_[Text_Count] = {};
    bool initialised_ = false;
    std::unique_ptr<FrameTimers> timers_;
};

class CRadioPS : public QDialog, public CBarControl {
    Q_OBJECT

  public:
    static constexpr const char* Caption = "Radio Stats";

    explicit CRadioPS(QWidget* parent = nullptr);
    ~CRadioPS() override;

    CRadioConfig* Config_Page() const { return config_; }
    CRadioStats* Stats_Page() const { return stats_; }
    QTabWidget* Tabs() const { return tabs_; }

  public slots:
    void accept() override;
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void On_Page_Changed(int index);
    void Stop_Pages();

    QTabWidget* tabs_ = nullptr;
    CRadioStats* stats_ = nullptr;
    CRadioConfig* config_ = nullptr;
    int active_ = -1;
    bool shown_ = false;
};

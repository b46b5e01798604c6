// The radio sheet shown offscreen over a fake WLAN layer and fake adapters: the texts of both
// pages, their timers (stepped by hand), the packet counters as the client thread publishes
// them, the process-wide unavailable mark and the keys that close the sheet.
#include "dialogs/radio_sheet.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

#include "dialogs_fixture.h"
#include "network/packet_transport.h"
#include "platform/net_adapters.h"
#include "platform/wlan.h"
#include "support/fake_clock.h"

namespace {

constexpr uint8_t Radio_Ap[WLAN_MAC_BYTES] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
constexpr uint8_t Own_Mac[NET_MAC_BYTES] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

WlanLinkInfo Radio_Link(int dbm, int rate_mbps) {
    WlanLinkInfo link;
    link.up = true;
    link.has_signal = true;
    link.signal_dbm = dbm;
    link.has_bssid = true;
    std::memcpy(link.bssid, Radio_Ap, sizeof(Radio_Ap));
    link.has_essid = true;
    link.essid = "Depot";
    link.has_rate = true;
    link.rate_mbps = rate_mbps;
    link.has_tx_failed = true;
    link.tx_failed = 7;
    return link;
}

class RadioSheetTest : public DialogsTest {
  protected:
    void SetUp() override {
        DialogsTest::SetUp();
        Platform_Set_Wlan(&wlan_);
        NetAdapterInfo own;
        own.name = "wlan0";
        own.address = 0x0A010203;
        std::memcpy(own.mac, Own_Mac, sizeof(Own_Mac));
        own.has_mac = true;
        adapters_.Set_Adapters({own});
        Platform_Set_Net_Adapters(&adapters_);
        Net_Reset_Statistics();
    }
    void TearDown() override {
        Net_Reset_Statistics();
        Wlan_Close();
        Platform_Set_Net_Adapters(nullptr);
        Platform_Set_Wlan(nullptr);
        DialogsTest::TearDown();
    }
    // The settings, then the WLAN layer opened as the program's start opens it.
    void Open_Layer(const std::string& settings = "") {
        Load(settings);
        Wlan_Open();
    }
    static QString Text(const QWidget& page, int id) {
        const auto* label = page.findChild<QLabel*>(QString::number(id));
        return label != nullptr ? label->text() : QStringLiteral("<none>");
    }

    FakeWlan wlan_;
    FakeNetAdapters adapters_;
};

TEST_F(RadioSheetTest, InterfacePageShowsTheAdapterAndRefreshesTheSignal) {
    wlan_.Set_Link("wlan0", Radio_Link(-70, 54));
    Open_Layer();
    CRadioPS sheet;
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Radio Stats"));
    ASSERT_EQ(sheet.Tabs()->count(), 2);
    EXPECT_EQ(sheet.Tabs()->tabText(0), QStringLiteral("WLAN Interface"));
    EXPECT_EQ(sheet.Tabs()->tabText(1), QStringLiteral("Stats"));
    CRadioConfig& page = *sheet.Config_Page();
    // Nothing is asked before the sheet shows.
    EXPECT_EQ(Text(page, CRadioConfig::Id_Essid), QStringLiteral("acquiring..."));
    sheet.show();
    EXPECT_EQ(Text(page, CRadioConfig::Id_Ip), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(Text(page, CRadioConfig::Id_Mac), QStringLiteral("02:11:22:33:44:55"));
    EXPECT_EQ(Text(page, CRadioConfig::Id_Essid), QStringLiteral("Depot"));
    EXPECT_EQ(Text(page, CRadioConfig::Id_Ap_Mac), QStringLiteral("00:1A:2B:3C:4D:5E"));
    // The driver path gives a percentage: (-70 + 100) x 2.
    EXPECT_EQ(Text(page, CRadioConfig::Id_Signal), QStringLiteral("60%"));
    EXPECT_EQ(Text(page, CRadioConfig::Id_Signal_Caption), QStringLiteral("Signal (%):"));
    EXPECT_TRUE(page.Timer_Running());

    WlanLinkInfo moved = Radio_Link(-55, 54);
    moved.up = false;
    wlan_.Set_Link("wlan0", moved);
    page.On_Timer(CRadioConfig::Timer_Signal);
    EXPECT_EQ(Text(page, CRadioConfig::Id_Signal), QStringLiteral("90%"));
    EXPECT_EQ(Text(page, CRadioConfig::Id_Essid), QStringLiteral("Unknown radio state"));
    EXPECT_TRUE(page.Timer_Running());
    sheet.reject();
    EXPECT_FALSE(page.Timer_Running());
}

TEST_F(RadioSheetTest, ApiPathShowsTheSignalInDbm) {
    wlan_.Set_Api(true);
    wlan_.Set_Link("wlan0", Radio_Link(-62, 54));
    Open_Layer("lan_adapter=wlan0\r\n");
    CRadioPS sheet;
    sheet.show();
    const CRadioConfig& page = *sheet.Config_Page();
    EXPECT_EQ(Text(page, CRadioConfig::Id_Signal_Caption), QStringLiteral("Signal (dBm):"));
    EXPECT_EQ(Text(page, CRadioConfig::Id_Signal), QStringLiteral("-62 dBm"));
    wlan_.Set_Link("wlan0", Radio_Link(-64, 54));
    sheet.Config_Page()->On_Timer(CRadioConfig::Timer_Signal);
    EXPECT_EQ(Text(page, CRadioConfig::Id_Signal), QStringLiteral("-64 dBm"));
}

// The counters come from the copy the client thread published, not the transport's own, which
// the window thread must not read; this thread stands in for the client thread.
TEST_F(RadioSheetTest, StatsPageShowsTheRateTheRetriesAndThePublishedCounters) {
    FakeClock clock;
    wlan_.Set_Link("wlan0", Radio_Link(-70, 54));
    Open_Layer();
    CRadioPS sheet;
    sheet.show();
    CRadioStats& stats = *sheet.Stats_Page();
    CRadioConfig& config = *sheet.Config_Page();
    EXPECT_FALSE(stats.Timer_Running());  // the page starts when first shown
    sheet.Tabs()->setCurrentIndex(1);
    EXPECT_TRUE(stats.Timer_Running());
    EXPECT_FALSE(config.Timer_Running());
    EXPECT_EQ(Text(stats, CRadioStats::Id_Sent), QStringLiteral("0"));

    // Two acknowledgements from the peer: counted, and nothing else changes.
    uint8_t datagram[NET_HEADER_BYTES] = {};
    Net_Header_Write(datagram, NetPacketHeader{NET_MAGIC, NET_KIND_ACK, 0, 0});
    for (int i = 0; i < 2; ++i)
        Net_Transport().Receive(datagram, sizeof(datagram), 0x7F000001, 5000, Platform_Now_Us());
    ASSERT_EQ(Net_Get_Statistics().rcv, 2u);
    stats.On_Timer(CRadioStats::Timer_Stats);
    EXPECT_EQ(Text(stats, CRadioStats::Id_Tx_Rate), QStringLiteral("54 Mbps"));
    EXPECT_EQ(Text(stats, CRadioStats::Id_Tx_Retry), QStringLiteral("7"));
    EXPECT_EQ(Text(stats, CRadioStats::Id_Recv), QStringLiteral("0")) << "not yet published";

    Net_Publish_Statistics();
    stats.On_Timer(CRadioStats::Timer_Stats);
    EXPECT_EQ(Text(stats, CRadioStats::Id_Sent), QStringLiteral("0"));
    EXPECT_EQ(Text(stats, CRadioStats::Id_Recv), QStringLiteral("2"));
    EXPECT_EQ(Text(stats, CRadioStats::Id_Osq), QStringLiteral("0"));
    EXPECT_EQ(Text(stats, CRadioStats::Id_Rtx), QStringLiteral("0"));

    // A failed query keeps what is shown and tries again.
    wlan_.Remove("wlan0");
    Net_Reset_Statistics();
    stats.On_Timer(CRadioStats::Timer_Stats);
    EXPECT_EQ(Text(stats, CRadioStats::Id_Recv), QStringLiteral("2"));
    EXPECT_TRUE(stats.Timer_Running());

    // Back on the first page: the hidden page's timer stops, the shown one runs again.
    sheet.Tabs()->setCurrentIndex(0);
    EXPECT_FALSE(stats.Timer_Running());
    EXPECT_TRUE(config.Timer_Running());
    sheet.Tabs()->setCurrentIndex(1);
    EXPECT_TRUE(stats.Timer_Running());
    sheet.accept();
    EXPECT_FALSE(stats.Timer_Running());
}

TEST_F(RadioSheetTest, LinkRatesUpToTwelveUseTheirTexts) {
    struct Case {
        int speed;
        const char16_t* text;
    };
    // The texts of 8 and 12 are the device's own ("11" and "100").
    const Case cases[] = {{0, u"0 Mbps"},   {4, u"5.5 Mbps"},  {8, u"11 Mbps"},
                          {11, u"11 Mbps"}, {12, u"100 Mbps"}, {13, u"13 Mbps"},
                          {54, u"54 Mbps"}, {-1, u"-1 Mbps"},  {2147483647, u"2147483647 Mbps"}};
    for (const Case& c : cases)
        EXPECT_EQ(Radio_Rate_Text(c.speed), std::u16string(c.text)) << c.speed;
}

// Once the first query fails, the mark holds for the process: later openings neither ask the
// adapter for the link nor show what it might say.
TEST_F(RadioSheetTest, WithoutWlanThePagesShowNotAvailableFromThenOn) {
    Open_Layer();
    {
        CRadioPS sheet;
        sheet.show();
        const CRadioConfig& page = *sheet.Config_Page();
        EXPECT_TRUE(Wlan_Unavailable());
        EXPECT_FALSE(page.Timer_Running());
        EXPECT_EQ(Text(page, CRadioConfig::Id_Ip), QStringLiteral("10.1.2.3"));
        EXPECT_EQ(Text(page, CRadioConfig::Id_Mac), QStringLiteral("02:11:22:33:44:55"));
        for (const int id :
             {CRadioConfig::Id_Essid, CRadioConfig::Id_Ap_Mac, CRadioConfig::Id_Signal})
            EXPECT_EQ(Text(page, id), QStringLiteral("N/A")) << id;
        sheet.Tabs()->setCurrentIndex(1);
        sheet.Stats_Page()->On_Timer(CRadioStats::Timer_Stats);
        EXPECT_EQ(Text(*sheet.Stats_Page(), CRadioStats::Id_Tx_Rate), QStringLiteral("0"));
    }
    wlan_.Set_Link("wlan0", Radio_Link(-70, 11));
    CRadioPS again;
    again.show();
    EXPECT_EQ(Text(*again.Config_Page(), CRadioConfig::Id_Essid), QStringLiteral("N/A"));
    again.Tabs()->setCurrentIndex(1);
    again.Stats_Page()->On_Timer(CRadioStats::Timer_Stats);
    EXPECT_EQ(Text(*again.Stats_Page(), CRadioStats::Id_Tx_Rate), QStringLiteral("N/A"));
    EXPECT_EQ(Text(*again.Stats_Page(), CRadioStats::Id_Tx_Retry), QStringLiteral("7"));
}

TEST_F(RadioSheetTest, EscapeBackspaceAndEnterCloseTheSheet) {
    wlan_.Set_Link("wlan0", Radio_Link(-70, 54));
    Open_Layer();
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        CRadioPS sheet;
        sheet.show();
        auto* ok = sheet.findChild<QPushButton*>(QStringLiteral("1"));
        ASSERT_NE(ok, nullptr);
        QTest::keyClick(ok, key);
        QCoreApplication::processEvents();
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
        EXPECT_FALSE(sheet.Config_Page()->Timer_Running());
    }
}

}  // namespace

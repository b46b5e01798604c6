// The wireless adapter: the link test behind the in-range check, the access point and signal
// for the radio pages and reports, the adapter's ESSID and MAC, and the two actions (a new
// ESSID, address renewal), which go through SystemActions. The kernel is reached through the
// IWlan seam: the Linux reader reads /proc/net/wireless and /sys/class/net and asks nl80211
// for the access point where the kernel answers without privileges; tests install a fake.
// Two paths as on the device: the "API" path (nl80211 answers and the configured lan_adapter is
// the first wireless interface), else the "driver" path (signal from /proc/net/wireless).
// Any thread may call; one lock guards the layer's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

constexpr int WLAN_MAC_BYTES = 6;
constexpr size_t WLAN_ESSID_MAX = 32;
// The link statistics' "not connected" answer on the API path.
constexpr int WLAN_ERR_NOT_CONNECTED = 5023;

// What the kernel says about one wireless interface; a field without its has_ flag is unknown.
struct WlanLinkInfo {
    bool up = false;  // operstate "up": associated with an access point
    bool has_signal = false;
    int signal_dbm = 0;
    bool has_bssid = false;
    uint8_t bssid[WLAN_MAC_BYTES] = {};
    bool has_essid = false;
    std::string essid;  // raw bytes, at most 32 from a sane kernel
    bool has_rate = false;
    int rate_mbps = 0;  // transmit rate, whole Mbit/s
    bool has_tx_failed = false;
    unsigned long tx_failed = 0;
};

class IWlan {
  public:
    virtual ~IWlan() = default;
    // The wireless interfaces in the kernel's order.
    virtual std::vector<std::string> Interfaces() = 0;
    // False when the interface is not there (or is not wireless).
    virtual bool Query(const std::string& name, WlanLinkInfo* out) = 0;
    // The adapter's permanent address; false when it cannot be read.
    virtual bool Read_Mac(const std::string& name, uint8_t mac[WLAN_MAC_BYTES]) = 0;
    // True when nl80211 answers; its family number into *handle.
    virtual bool Api_Available(int* handle) = 0;
};

// The installed seam (the Linux reader unless a test installed another).
IWlan& Platform_Wlan();
// Installs one (kept by the caller); nullptr puts the Linux reader back.
void Platform_Set_Wlan(IWlan* wlan);

// /proc/net/wireless for the signal, <sys_root>/<name>/ for operstate and address, nl80211 for
// the access point, ESSID, rate and transmit failures. Paths are parameters for tests; with
// use_nl80211 false it never opens a netlink socket.
class LinuxWlan final : public IWlan {
  public:
    explicit LinuxWlan(std::string proc_file = "/proc/net/wireless",
                       std::string sys_root = "/sys/class/net", bool use_nl80211 = true);
    std::vector<std::string> Interfaces() override;
    bool Query(const std::string& name, WlanLinkInfo* out) override;
    bool Read_Mac(const std::string& name, uint8_t mac[WLAN_MAC_BYTES]) override;
    bool Api_Available(int* handle) override;

    // The signal level (dBm) of name in /proc/net/wireless text; false when not listed.
    static bool Parse_Proc_Signal(const std::string& text, const std::string& name, int* dbm);
    // The interface names listed in /proc/net/wireless text, in order.
    static std::vector<std::string> Parse_Proc_Names(const std::string& text);
    // Reads a station record's attributes (nl80211's station dump) into out: the access
    // point's address, signal, transmit rate and failures. False when it names no station.
    static bool Parse_Station_Attrs(const uint8_t* data, size_t length, WlanLinkInfo* out);

  private:
    const std::string proc_file_;
    const std::string sys_root_;
    const bool use_nl80211_;
};

// Answers from its fields; records nothing else.
class FakeWlan final : public IWlan {
  public:
    std::vector<std::string> Interfaces() override;
    bool Query(const std::string& name, WlanLinkInfo* out) override;
    bool Read_Mac(const std::string& name, uint8_t mac[WLAN_MAC_BYTES]) override;
    bool Api_Available(int* handle) override;

    // Adds or replaces an interface (listed in the order first set).
    void Set_Link(const std::string& name, const WlanLinkInfo& link);
    void Set_Mac(const std::string& name, const uint8_t mac[WLAN_MAC_BYTES]);
    void Remove(const std::string& name);
    void Set_Api(bool available, int handle = 0x1c);

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> order_;
    std::map<std::string, WlanLinkInfo> links_;
    std::map<std::string, std::vector<uint8_t>> macs_;
    bool api_ = false;
    int handle_ = 0;
};

// ---- The layer (free functions over the installed seam and the settings) ----

// Access point, signal and ESSID texts of the radio pages and pkt.ini.
struct WlanLinkStats {
    std::u16string access_point;  // "%02X:...", "00:00:00:00:00:00" while none is known
    std::u16string signal;        // "%d dBm" (API path) or "%d%%" (driver path)
    std::u16string essid;
    bool associated = false;     // the adapter is joined to an access point
    bool signal_in_dbm = false;  // the API path gave the signal
};

// The persistent-IP page record.
struct WlanPageConfig {
    std::string essid;
    uint32_t client_ip = 0;  // host byte order
    uint32_t net_mask = 0;
    uint32_t gateway = 0;
};

// At start: 0 the API path is active, 1 the driver path serves.
int Wlan_Open();
// 1 when nl80211 answers, else logs "WLANAPI: could not find %s" and 0.
int Wlan_Bind_Api();
// The link test: 1 up, 0 down; the signal (dBm) and quality (0..100) into the out-params
// when given and known. 0 while always_in_range is set.
int Wlan_Link_Up(int* signal_dbm, int* quality);
// The same on the API path: 1 up, 0 down or not connected, else an error code.
int Wlan_Api_Link_Up(int* signal_dbm, int* quality);
// 1 with the texts filled, 0 when the adapter cannot be asked.
int Wlan_Query_Link_Stats(WlanLinkStats* out);
// MAC, ESSID and BSSID with their log lines; 1 done, 0 the MAC could not be read.
int Wlan_Query_Adapter();
// Access point and signal on the API path: 1, or 0 with its log line.
int Wlan_Api_Query(WlanLinkStats* out);
// The stored access point as text (at least 18 bytes for the whole text).
void Wlan_Get_Ap_Text(char* out, size_t size);
// The ESSID into out (33 bytes: 32 and the terminator); 1, or 0 when unknown or too long.
int Wlan_Read_Essid(char* out, size_t size);
// Asks the system for a new ESSID (at most 32 bytes); 1 done, 0 refused or failed.
int Wlan_Set_Essid(const char* text, size_t length);
// Refreshes the texts as Wlan_Query_Link_Stats does, the signal as "%d dBm" when in_dbm is
// set, else as a percentage "%d%%"; null out only refreshes the layer. 1, or 0 when the
// adapter cannot be asked. Logs "err: WLAN not initialized" once while the layer is not open.
int Wlan_Query_Signal(WlanLinkStats* out, bool in_dbm);
// Link speed (Mbit/s) and transmit errors; 1, or 0 when unknown.
int Wlan_Query_Global_Stats(int* speed_mbps, unsigned long* tx_errors);
// The text of a link speed of 0..12 Mbit/s as the reports show it; null for any other.
const char* Wlan_Rate_Text(int speed_mbps);
// The process-wide mark that the radio page's first query failed: later openings show "N/A"
// and no longer ask the adapter. Cleared by Wlan_Close.
void Wlan_Set_Unavailable();
bool Wlan_Unavailable();
// The adapter's permanent address; 1, or 0.
int Wlan_Read_Mac(uint8_t mac[WLAN_MAC_BYTES]);
// Fills the persistent-IP page record; 1, or 0 when the adapter has no IPv4 address.
int Wlan_Apply_Config(WlanPageConfig* out);
// The enabled flag: 1 from the first use on.
int Wlan_Is_Available();
// Switches the radio off through the system before a device restart. 1.
int Wlan_Power_Down();
// Releases and renews the adapter's address through the system.
void Net_Renew_Address();
// Forgets the API path and the stored access point (shutdown, tests).
void Wlan_Close();
// The interface the layer uses: lan_adapter when it is wireless, else the first wireless one;
// empty when there is none.
std::string Wlan_Interface_Name();

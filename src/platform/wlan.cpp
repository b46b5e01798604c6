/*
 * Answers questions about the wireless link by picking an interface, asking the installed IWlan
 * seam for fresh figures and turning them into a yes or no, texts or numbers. Wlan_Open decides
 * between the API path and the driver path, and later queries branch on the flag it leaves. One
 * static record holds that flag, the last access point seen and the marks that keep some log lines
 * from repeating. The helpers take its mutex themselves and it is not recursive, so they must not
 * be called with it held.
 */
#include "platform/wlan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "platform/net_adapters.h"
#include "platform/system_actions.h"
#include "platform/utf.h"

namespace {

// The driver path counts the link as up above this score: (signal + 100) * 2.
constexpr int Driver_Link_Score_Min = 25;
// The API path's version and the text shown while no access point is known.
constexpr int Api_Version = 1;
constexpr const char* No_Access_Point = "00:00:00:00:00:00";

// Wlan_Close resets the other fields but leaves enabled, mismatch_logged and unavailable_logged
// alone, so those three last for the whole run.
struct WlanState {
    std::mutex lock;
    bool opened = false;              // Wlan_Open ran
    bool enabled = false;             // set at first use, then always set
    bool api_active = false;          // the API path serves the queries
    bool mismatch_logged = false;     // the lan_adapter mismatch line is written once a run
    bool unavailable_logged = false;  // so is the missing-adapter line
    // While this is false, access_point holds no address and the all-zero text is shown instead.
    bool ap_known = false;
    bool unavailable = false;  // the radio page's first query failed
    bool signal_uninit_logged = false;
    uint8_t access_point[WLAN_MAC_BYTES + 1] = {};  // one spare byte, as the record keeps it
};

// C++ builds the local static once, on the first call, even when several threads race for it.
WlanState& Wlan_State() {
    static WlanState state;
    return state;
}

bool Always_In_Range() {
    return Config_Memory(CFG_ALWAYS_IN_RANGE).value != 0;
}

// mac must point at six readable bytes. The text takes 17 characters and a terminator, which fits
// the 24 bytes.
std::string Mac_Text(const uint8_t* mac) {
    char text[24];
    std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// (signal + 100) * 2 as a percentage, kept within 0..100.
int Signal_Percent(int dbm) {
    // For example, -60 dBm gives 80, -50 and stronger give 100, and -100 and weaker give 0.
    return std::clamp((dbm + 100) * 2, 0, 100);
}

// A result without an address keeps the old one, so the last access point stays on show after the
// link drops.
void Keep_Access_Point(const WlanLinkInfo& link) {
    if (!link.has_bssid) return;
    WlanState& s = Wlan_State();
    std::lock_guard lock(s.lock);
    if (!s.ap_known || std::memcmp(s.access_point, link.bssid, WLAN_MAC_BYTES) != 0) {
        std::memcpy(s.access_point, link.bssid, WLAN_MAC_BYTES);
        s.ap_known = true;
    }
}

// Builds the text under the lock and returns it by value, so no caller holds a pointer into the
// shared record.
std::string Access_Point_Text() {
    WlanState& s = Wlan_State();
    std::lock_guard lock(s.lock);
    return s.ap_known ? Mac_Text(s.access_point) : No_Access_Point;
}

// The flag may change as soon as the lock is released, so callers act on a snapshot.
bool Api_Active() {
    WlanState& s = Wlan_State();
    std::lock_guard lock(s.lock);
    return s.api_active;
}

// Sets the mark that Wlan_Link_Up insists on; until this or Wlan_Open has run, the link test
// answers 0.
void Mark_Used() {
    WlanState& s = Wlan_State();
    std::lock_guard lock(s.lock);
    s.enabled = true;
}

// Accepts 1 to 15 characters and refuses slash, backslash, NUL, blank and the two directory names.
// The explicit length 4 keeps the NUL inside the search set; without it the string would end there
// and the blank would be lost.
bool Valid_Interface_Name(const std::string& name) {
    return !name.empty() && name.size() < 16 && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0 ", 4)) == std::string::npos;
}

}  // namespace

// The list is fetched on every call, so two calls can give different names when an adapter comes
// or goes.
std::string Wlan_Interface_Name() {
    const std::vector<std::string> names = Platform_Wlan().Interfaces();
    if (names.empty()) return {};
    const std::string configured = Config_Memory(CFG_LAN_ADAPTER).text;
    if (std::find(names.begin(), names.end(), configured) != names.end()) return configured;
    return names.front();
}

int Wlan_Bind_Api() {
    if (Platform_Wlan().Api_Available(nullptr)) return 1;
    Log_Info("WLANAPI: could not find %s\n", "nl80211");
    return 0;
}

// Begins on the driver path and switches to the API path only when every check passes: an adapter
// is configured, nl80211 answers, an interface exists, the configured name is valid and it is
// first in the list. Each return of 1 leaves api_active false.
int Wlan_Open() {
    WlanState& s = Wlan_State();
    {
        // The lock is released before the seam is asked, so a slow kernel answer does not hold up
        // other threads.
        std::lock_guard lock(s.lock);
        // Set before the checks, because the layer counts as open on either path.
        s.opened = true;
        s.enabled = true;
        s.api_active = false;
    }
    const std::string configured = Config_Memory(CFG_LAN_ADAPTER).text;
    if (configured.empty() || Wlan_Bind_Api() == 0) return 1;
    int handle = 0;
    // Asks again to get the family number for the log line, and notices if nl80211 stopped
    // answering since the first time.
    if (!Platform_Wlan().Api_Available(&handle)) {
        Log_Info("WLANAPI: error occured in WlanOpenHandle: %d\n", ENODEV);
        return 1;
    }
    const std::vector<std::string> names = Platform_Wlan().Interfaces();
    if (names.empty()) return 1;
    if (!Valid_Interface_Name(configured)) {
        Log_Info("WLANAPI: failed to convert CSID %s\n", configured.c_str());
        return 1;
    }
    std::lock_guard lock(s.lock);
    // Only the first name counts. With wlan0 and wlan1 present, a configured wlan1 is left to the
    // driver path, though Wlan_Interface_Name still picks it.
    if (names.front() == configured) {
        s.api_active = true;
        Log_Info("WLANAPI: version=%d active with handle=0x%08X\n", Api_Version,
                 static_cast<unsigned>(handle));
        return 0;
    }
    if (!s.mismatch_logged) {
        s.mismatch_logged = true;
        Log_Info("WLANAPI: lan_adapter %s != %s\n", configured.c_str(), names.front().c_str());
    }
    return 1;
}

// The link must be up and have an access point address. With no signal figure it then counts as up
// and the out-params stay untouched.
int Wlan_Api_Link_Up(int* signal_dbm, int* quality) {
    WlanLinkInfo link;
    const std::string name = Wlan_Interface_Name();
    // An adapter that went away is as good as not connected.
    if (name.empty() || !Platform_Wlan().Query(name, &link)) return 0;
    if (!link.up || !link.has_bssid) return 0;
    Keep_Access_Point(link);
    if (!link.has_signal) return 1;
    if (signal_dbm != nullptr) *signal_dbm = link.signal_dbm;
    if (quality != nullptr) *quality = Signal_Percent(link.signal_dbm);
    // The signal must be stronger than the threshold: a setting of -80 accepts -79 and refuses
    // -80.
    return Config_Memory(CFG_OOR_RSSI_THRESHOLD).value < link.signal_dbm ? 1 : 0;
}

// Settles the enabled mark and the always-in-range setting before any kernel query. The driver
// path, unlike the API path, requires a signal figure but no access point address.
int Wlan_Link_Up(int* signal_dbm, int* quality) {
    {
        WlanState& s = Wlan_State();
        std::lock_guard lock(s.lock);
        if (!s.enabled) return 0;
    }
    if (Always_In_Range()) return 0;
    if (Api_Active()) return Wlan_Api_Link_Up(signal_dbm, quality);
    WlanLinkInfo link;
    const std::string name = Wlan_Interface_Name();
    if (name.empty() || !Platform_Wlan().Query(name, &link)) return 0;
    if (!link.up || !link.has_signal) return 0;
    Keep_Access_Point(link);
    if (signal_dbm != nullptr) *signal_dbm = link.signal_dbm;
    // The quality is clamped for the caller, while the test below uses the raw score: -87 dBm
    // scores 26 and is up, -88 scores 24 and is down. Both out-params are filled in either case.
    if (quality != nullptr) *quality = Signal_Percent(link.signal_dbm);
    // Signed: a signal below -100 dBm is no link, not a huge score.
    return (link.signal_dbm + 100) * 2 > Driver_Link_Score_Min ? 1 : 0;
}

// out must not be null. It is written only after every check has passed, so a result of 0 leaves
// it as it was.
int Wlan_Api_Query(WlanLinkStats* out) {
    if (!Api_Active()) {
        Log_Info("WLANAPI: invalid handle!\n");
        return 0;
    }
    WlanLinkInfo link;
    const std::string name = Wlan_Interface_Name();
    if (name.empty() || !Platform_Wlan().Query(name, &link)) {
        Log_Info("WLANAPI: Error occured in WlanQueryInterface: %d\n", ENODEV);
        return 0;
    }
    if (!link.up || !link.has_bssid) {
        Log_Info("WLANAPI: Not connected to any AP\n");
        return 0;
    }
    // Must come before Access_Point_Text, which reads back the address stored here.
    Keep_Access_Point(link);
    char signal[24] = "";
    if (link.has_signal) std::snprintf(signal, sizeof(signal), "%d dBm", link.signal_dbm);
    out->access_point = Utf8_To_Utf16(Access_Point_Text());
    out->signal = Utf8_To_Utf16(signal);
    out->essid = Utf8_To_Utf16(link.has_essid ? link.essid : std::string());
    out->associated = true;
    out->signal_in_dbm = link.has_signal;
    return 1;
}

// Needs Wlan_Open first, whichever path that chose. On the driver path an adapter that is down
// still gives 1, with associated false and perhaps the address of the last access point.
int Wlan_Query_Link_Stats(WlanLinkStats* out) {
    WlanState& s = Wlan_State();
    {
        std::lock_guard lock(s.lock);
        if (!s.opened) {
            Log_Info("err: WLAN not initialized\n");
            return 0;
        }
    }
    if (Api_Active()) return Wlan_Api_Query(out);
    WlanLinkInfo link;
    const std::string name = Wlan_Interface_Name();
    if (name.empty() || !Platform_Wlan().Query(name, &link)) {
        // The lock is taken again only for the mark; the seam was asked without it.
        std::lock_guard lock(s.lock);
        if (!s.unavailable_logged) {
            s.unavailable_logged = true;
            // Usual on a desktop without a radio: say so, and what the user will see.
            const std::string why = name.empty() ? std::string("no wireless adapter")
                                                 : "wireless adapter " + name + " does not answer";
            Log_Info("err: cannot create UI01: handle (%s; Radio Stats shows no link figures)\n",
                     why.c_str());
        }
        return 0;
    }
    Keep_Access_Point(link);
    char signal[24] = "";
    if (link.has_signal)
        std::snprintf(signal, sizeof(signal), "%d%%", Signal_Percent(link.signal_dbm));
    out->access_point = Utf8_To_Utf16(Access_Point_Text());
    out->signal = Utf8_To_Utf16(signal);
    out->essid = Utf8_To_Utf16(link.has_essid ? link.essid : std::string());
    out->associated = link.up;
    out->signal_in_dbm = false;
    return 1;
}

// Here the caller picks the unit, not the active path, and an adapter that cannot be asked gives 0
// without a log line.
int Wlan_Query_Signal(WlanLinkStats* out, bool in_dbm) {
    WlanState& s = Wlan_State();
    {
        std::lock_guard lock(s.lock);
        if (!s.opened) {
            if (!s.signal_uninit_logged) {
                s.signal_uninit_logged = true;
                Log_Info("err: WLAN not initialized\n");
            }
            return 0;
        }
    }
    if (out == nullptr) {
        // Run for its side effect of storing the access point. Its answer is dropped, so a link
        // that is down still gives 1.
        Wlan_Link_Up(nullptr, nullptr);
        return 1;
    }
    WlanLinkInfo link;
    const std::string name = Wlan_Interface_Name();
    if (name.empty() || !Platform_Wlan().Query(name, &link)) return 0;
    Keep_Access_Point(link);
    char signal[24] = "";
    if (link.has_signal) {
        if (in_dbm)
            std::snprintf(signal, sizeof(signal), "%d dBm", link.signal_dbm);
        else
            std::snprintf(signal, sizeof(signal), "%d%%", Signal_Percent(link.signal_dbm));
    }
    out->access_point = Utf8_To_Utf16(Access_Point_Text());
    out->signal = Utf8_To_Utf16(signal);
    out->essid = Utf8_To_Utf16(link.has_essid ? link.essid : std::string());
    // On the API path being up is not enough, an access point address must be known too; on the
    // driver path up alone decides.
    out->associated = link.up && (!Api_Active() || link.has_bssid);
    out->signal_in_dbm = in_dbm;
    return 1;
}

// Logs the MAC first, then an error line for an unknown ESSID or access point. With the
// always-in-range setting on, it stops after the MAC.
int Wlan_Query_Adapter() {
    const std::string name = Wlan_Interface_Name();
    // May point into name, which must therefore stay unchanged until the last log line.
    const char* label = name.empty() ? "wlan" : name.c_str();
    uint8_t mac[WLAN_MAC_BYTES] = {};
    if (Wlan_Read_Mac(mac) != 0)
        Log_Info("WLAN adapter MAC=[%s]\n", Mac_Text(mac).c_str());
    else
        Log_Info("%s: OID_802_3_PERMANENT_ADDRESS - error=0x%8.8X\n", label,
                 static_cast<unsigned>(ENODEV));
    if (Always_In_Range()) return 1;
    WlanLinkInfo link;
    // The order keeps an empty name from reaching the seam, and link is looked at below only when
    // known is true.
    const bool known = !name.empty() && Platform_Wlan().Query(name, &link);
    if (!known || !link.has_essid)
        Log_Info("%s: OID_802_11_SSID - error=0x%8.8X\n", label, static_cast<unsigned>(ENODEV));
    if (!known || !link.has_bssid)
        Log_Info("%s: OID_802_11_BSSID - error=0x%8.8X\n", label, static_cast<unsigned>(ENODEV));
    else
        Keep_Access_Point(link);
    return 1;
}

// A buffer that is too small gets a shortened text, still terminated.
void Wlan_Get_Ap_Text(char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    std::snprintf(out, size, "%s", Access_Point_Text().c_str());
}

int Wlan_Read_Essid(char* out, size_t size) {
    WlanLinkInfo link;
    const std::string name = Wlan_Interface_Name();
    if (out == nullptr || size == 0 || name.empty() || !Platform_Wlan().Query(name, &link) ||
        !link.has_essid)
        return 0;
    if (link.essid.size() > WLAN_ESSID_MAX) {
        Log_Info("err: invalid ESSID length=%d\n", static_cast<int>(link.essid.size()));
        return 0;
    }
    // Refuses rather than cuts. Equality fails too, since the terminator needs its own byte: 32
    // characters need a size of 33.
    if (link.essid.size() >= size) return 0;
    // Copied by length because an ESSID is raw bytes and may contain a zero.
    std::memcpy(out, link.essid.data(), link.essid.size());
    out[link.essid.size()] = 0;
    return 1;
}

int Wlan_Set_Essid(const char* text, size_t length) {
    Mark_Used();
    // The order matters: memchr runs only once text is not null and length is at most 32. A zero
    // byte inside is refused, while a length of 0 passes and hands on an empty ESSID.
    const bool fits =
        text != nullptr && length <= WLAN_ESSID_MAX && std::memchr(text, 0, length) == nullptr;
    const std::string essid = fits ? std::string(text, length) : std::string();
    if (!fits || !Platform_System_Actions().Set_Essid(essid)) {
        Log_Info("err: failed SSID set!\n");
        return 0;
    }
    Log_Info("--- Set ESSID ---\n");
    Log_Info("New ESSID: %s\n", essid.c_str());
    return 1;
}

// A result of 1 means only that the adapter answered; a figure it did not give is written as 0.
int Wlan_Query_Global_Stats(int* speed_mbps, unsigned long* tx_errors) {
    WlanLinkInfo link;
    const std::string name = Wlan_Interface_Name();
    if (name.empty() || !Platform_Wlan().Query(name, &link)) return 0;
    if (speed_mbps != nullptr) *speed_mbps = link.has_rate ? link.rate_mbps : 0;
    if (tx_errors != nullptr) *tx_errors = link.has_tx_failed ? link.tx_failed : 0;
    return 1;
}

const char* Wlan_Rate_Text(int speed_mbps) {
    // As the device reports them: an index of 8 reads "11" and one of 12 reads "100".
    static const char* const texts[] = {"0", "1",  "2", "3",  "5.5", "5.5", "5.5",
                                        "7", "11", "9", "10", "11",  "100"};
    // The upper bound follows the table, whose 13 entries serve 0 to 12; 13 and -1 give null.
    if (speed_mbps < 0 || speed_mbps >= static_cast<int>(sizeof(texts) / sizeof(texts[0])))
        return nullptr;
    return texts[speed_mbps];
}

void Wlan_Set_Unavailable() {
    WlanState& s = Wlan_State();
    std::lock_guard lock(s.lock);
    s.unavailable = true;
}

bool Wlan_Unavailable() {
    WlanState& s = Wlan_State();
    std::lock_guard lock(s.lock);
    return s.unavailable;
}

int Wlan_Read_Mac(uint8_t mac[WLAN_MAC_BYTES]) {
    const std::string name = Wlan_Interface_Name();
    return !name.empty() && Platform_Wlan().Read_Mac(name, mac) ? 1 : 0;
}

// Joins the IPv4 figures of the adapter layer with the ESSID of this one.
int Wlan_Apply_Config(WlanPageConfig* out) {
    NetAdapterInfo info;
    const std::string name = Wlan_Interface_Name();
    // The record is used only when it names the very adapter that was asked for.
    if (out == nullptr || name.empty() || !Platform_Net_Adapters().Read_Adapter(name, &info) ||
        info.name != name)
        return 0;
    // Stays empty when the ESSID cannot be read, which does not fail the call.
    char essid[WLAN_ESSID_MAX + 1] = "";
    Wlan_Read_Essid(essid, sizeof(essid));
    out->essid = essid;
    out->client_ip = info.address;
    out->net_mask = info.netmask;
    out->gateway = info.gateway;
    return 1;
}

// Asking counts as use: it sets the enabled mark and answers 1 whatever state the radio is in.
int Wlan_Is_Available() {
    Mark_Used();
    return 1;
}

int Wlan_Power_Down() {
    Platform_System_Actions().Set_Radio_Power(false);
    return 1;
}

void Net_Renew_Address() {
    Platform_System_Actions().Renew_Address();
}

// Afterwards the text queries answer 0 until Wlan_Open runs again, but the link test goes on over
// the driver path because enabled is kept.
void Wlan_Close() {
    WlanState& s = Wlan_State();
    std::lock_guard lock(s.lock);
    s.api_active = false;
    s.opened = false;
    s.ap_known = false;
    s.unavailable = false;
    s.signal_uninit_logged = false;
    std::memset(s.access_point, 0, sizeof(s.access_point));
}

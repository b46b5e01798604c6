// The network and radio report files other programs read: "net.cfg" (section "network") and
// "pkt.ini" (section "radio"). Each entry line is two blanks, the label padded with dots to 20
// characters, one blank and the value. A write rewrites the whole file through a temporary
// file, so a reader never sees half a file and a failed write leaves the old one.
// Calls must not overlap (the client thread, and the platform layer at start).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A slot table of its own: file and section per slot, and the path the file is at.
constexpr int Report_Slot_Count = 46;
constexpr int REPORT_SLOT_NET_CFG = 17;
constexpr int REPORT_SLOT_PKT_INI = 18;
// Largest file a write handles.
constexpr size_t Report_Buffer_Bytes = 8192;

enum : int {
    REPORT_ERR_NO_BUFFER = 200,
    REPORT_ERR_CREATE = 201,
    REPORT_ERR_OPEN = 202,
    REPORT_ERR_TOO_LARGE = 209,
    REPORT_ERR_ENTRY = 800,
    REPORT_ERR_SECTION = 801,
    REPORT_ERR_VALUE = 802,  // a value holding CR, LF or NUL
};

// Entries of net.cfg [network].
enum NetcfgEntry : int {
    NETCFG_ADAPTER_NAME = 1,
    NETCFG_IP_ADDRESS = 2,
    NETCFG_NET_MASK = 3,
    NETCFG_MAC_ADDRESS = 4,
    NETCFG_GATEWAY_IP = 5,
    NETCFG_DHCP_ENABLED = 6,
    NETCFG_DHCP_SERVER_IP = 7,
    NETCFG_LEASE_OBTAINED = 8,
    NETCFG_LEASE_EXPIRES = 9,
    NETCFG_HOST_NAME = 10,
    NETCFG_DNS_DOMAIN = 11,
    NETCFG_DNS_SERVER = 12,
    NETCFG_DNS_SERVER_2 = 13,
    NETCFG_DNS_SERVER_3 = 14,
    NETCFG_PRIMARY_WINS = 15,
    NETCFG_SECONDARY_WINS = 16,
};
constexpr int Netcfg_Entry_Count = 17;  // row 0 is "NONE"

// Entries of pkt.ini [radio].
enum PktiniEntry : int {
    PKTINI_ADAPTER_NAME = 1,
    PKTINI_MAC_ADDRESS = 2,
    PKTINI_ESSID = 3,
    PKTINI_AP_MAC_ADDRESS = 4,
    PKTINI_TRANSMIT_RATE = 5,
    PKTINI_TRANSMIT_RETRIES = 6,
    PKTINI_PACKETS_SENT = 7,
    PKTINI_PACKETS_RECEIVED = 8,
    PKTINI_OUT_OF_SEQUENCE = 9,
    PKTINI_RETRANSMITTED = 10,
    PKTINI_ALWAYS_IN_RANGE = 11,
};
constexpr int Pktini_Entry_Count = 12;

// Sets a slot's path to directory + "/" + its file (slots 0..45; others are ignored).
void Ini_Rebase_Slot_Path(int slot, const char* directory);
// The slot's path (a bare file name lands in the program folder); empty outside 0..45.
std::string Report_Slot_Path(int slot);

// Binds the work buffer (device start); writes fail with 200 before. 0.
int Netcfg_Init();
// Writes the entry; 0 written (or nothing to write), else the error code.
int Netcfg_Set_Entry(int entry, const char* value);
int Pktini_Set_Entry(int entry, const char* value);
// The entry's value into out (size bytes); the default when the file or entry is missing or
// the entry number is bad (that one is reported). The length of out.
int Netcfg_Get_Entry(int entry, const char* default_text, char* out, int size);
void Netcfg_Delete_File();
void Pktini_Delete_File();
// Refreshes pkt.ini's radio entries from the WLAN layer and the transport's counters. 0, or
// the error code of a write that failed.
int Pktini_Write_Radio_Stats();
// Writes the client's adapter (name, address, mask, MAC, gateway, host name) into net.cfg and
// its name and MAC into pkt.ini; entries the system does not know keep their defaults.
// 1 when an adapter was found and written, 0 when none was found, -1 when a write failed.
int Netcfg_Write_Adapter();
// Start of the device: both files are deleted (no stale values from an earlier run survive)
// and written again from the adapter.
void Report_Files_Start();

// Writes one "label value" line into the section of the file at path. 0 or the error code.
int Report_Write_Entry(const std::string& path, const char* section, const char* label,
                       const char* value);

// One "label value" line of a file.
struct ReportEntry {
    std::string label;
    std::string value;
};
// A file's entries set one after another, kept for one write.
struct PendingFile {
    std::string path;
    std::string section;
    std::vector<ReportEntry> entries;
};

// While a batch is open, this thread's entry sets are checked and kept, and its end writes
// each file once with all of them, as the single writes would have left it: a start that
// sets a dozen entries replaces each file once instead of a dozen times. Batches nest; the
// outermost writes. Write errors are reported as a single write reports them; a file the
// entries would make too large is left as it was.
class ReportBatch {
  public:
    ReportBatch();
    // Writes what is still kept.
    ~ReportBatch();
    // Writes the files now (the outermost batch only; an inner one returns 0). 0, or the
    // first error.
    int Write();
    ReportBatch(const ReportBatch&) = delete;
    ReportBatch& operator=(const ReportBatch&) = delete;

  private:
    bool outer_;
    std::vector<PendingFile> files_;
};
// The transmit rate text of a link speed in Mbit/s ("54", "11 Mbps", "5.5 Mbps").
std::string Report_Rate_Text(int speed_mbps);

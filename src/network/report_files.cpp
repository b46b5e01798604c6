/*
 * Keeps two small text reports on disk, net.cfg and pkt.ini, as labelled lines inside a bracketed
 * section. An entry number is looked up in a row table for its label and slot, and the slot gives
 * the path and section; the file is then read whole, changed in memory and replaced. Netcfg_Init
 * has to run first, since it sets the folders and raises the flag without which the entry setters
 * refuse. While a ReportBatch is open on a thread, that thread's setters only collect entries, and
 * the batch's end writes them out file by file. The slot table is shared between threads under a
 * mutex, while the open batch belongs to one thread.
 */
#include "network/report_files.h"

#include <strings.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/err_report.h"
#include "basecode/ini_engine.h"
#include "basecode/settings_table.h"
#include "network/packet_transport.h"
#include "network/udp_sockets.h"
#include "platform/file_layer.h"
#include "platform/net_adapters.h"
#include "platform/utf.h"
#include "platform/wlan.h"

namespace {

struct ReportRow {
    const char* label;  // as written: padded with dots to 20 characters
    int slot;
    const char* default_text;
};

// Index = entry number; row 0 is the marker row.
constexpr ReportRow Netcfg_Rows[Netcfg_Entry_Count] = {
    {"NONE", 0, ""},
    {"adapter_name........", REPORT_SLOT_NET_CFG, ""},
    {"ip_address..........", REPORT_SLOT_NET_CFG, "0.0.0.0"},
    {"net_mask............", REPORT_SLOT_NET_CFG, "0.0.0.0"},
    {"mac_address.........", REPORT_SLOT_NET_CFG, ""},
    {"gateway_ip..........", REPORT_SLOT_NET_CFG, "0.0.0.0"},
    {"dhcp_enabled........", REPORT_SLOT_NET_CFG, "N"},
    {"dhcp_server_ip......", REPORT_SLOT_NET_CFG, "0.0.0.0"},
    {"lease_obtained......", REPORT_SLOT_NET_CFG, ""},
    {"lease_expires.......", REPORT_SLOT_NET_CFG, ""},
    {"host_name...........", REPORT_SLOT_NET_CFG, ""},
    {"dns_domain..........", REPORT_SLOT_NET_CFG, ""},
    {"dns_server..........", REPORT_SLOT_NET_CFG, "0.0.0.0"},
    {"dns_server(2).......", REPORT_SLOT_NET_CFG, "0.0.0.0"},
    {"dns_server(3).......", REPORT_SLOT_NET_CFG, "0.0.0.0"},
    {"primary wins svr....", REPORT_SLOT_NET_CFG, "0.0.0.0"},
    {"secondary wins svr..", REPORT_SLOT_NET_CFG, ""},
};

// The index is the entry number here too. The five rows from transmit_retries to
// retransmitted_pkts must stay together and in this order, because Pktini_Write_Radio_Stats fills
// them by counting up from the first.
constexpr ReportRow Pktini_Rows[Pktini_Entry_Count] = {
    {"NONE", 0, ""},
    {"adapter_name........", REPORT_SLOT_PKT_INI, ""},
    {"mac_address.........", REPORT_SLOT_PKT_INI, ""},
    {"essid...............", REPORT_SLOT_PKT_INI, ""},
    {"ap_mac_address......", REPORT_SLOT_PKT_INI, ""},
    {"transmit_rate.......", REPORT_SLOT_PKT_INI, "0"},
    {"transmit_retries....", REPORT_SLOT_PKT_INI, "0"},
    {"packets_sent........", REPORT_SLOT_PKT_INI, "0"},
    {"packets_received....", REPORT_SLOT_PKT_INI, "0"},
    {"out_of_sequence.....", REPORT_SLOT_PKT_INI, "0"},
    {"retransmitted_pkts..", REPORT_SLOT_PKT_INI, "0"},
    {"always_in_range.....", REPORT_SLOT_PKT_INI, "Y"},
};

// Check_Entry refuses a row whose slot is below this, so a row left with slot 0, like the marker
// rows, can never lead to a write into another slot's file.
constexpr int Slot_First_Usable = 6;

struct SlotRecord {
    std::string path;  // a bare file name until rebased
    std::string file;
    std::string section;
};

// The lock guards every slot's strings. Users copy what they need out of a slot and release the
// lock before they touch the disk.
struct ReportState {
    std::mutex lock;
    SlotRecord slots[Report_Slot_Count];
    // The loop fills all slots from the INI engine's tables first; the two report slots are set
    // after it, or the loop would overwrite them.
    ReportState() {
        for (int i = 0; i < Report_Slot_Count; ++i)
            slots[i] = {Ini_Slot_File(i), Ini_Slot_File(i), Ini_Slot_Section(i)};
        slots[REPORT_SLOT_NET_CFG] = {"net.cfg", "net.cfg", "network"};
        slots[REPORT_SLOT_PKT_INI] = {"pkt.ini", "pkt.ini", "radio"};
    }
};

// Built on the first call, so the INI engine's slot tables are read then and not during static
// initialisation.
ReportState& Report_State() {
    static ReportState state;
    return state;
}

// Raised by Netcfg_Init once both paths are rebased; until then Set_Entry returns
// REPORT_ERR_NO_BUFFER and writes nothing.
std::atomic<bool> g_bound{false};
// This thread's open batch, if any.
thread_local std::vector<PendingFile>* t_batch = nullptr;
// Set by the first failed replacement of either file and never cleared, so a folder that cannot be
// written gives one error line per run rather than one per entry.
std::atomic<bool> g_create_logged{false};

// Line ends are stripped only from the back, where a line cut out of a file carries them; a line
// of blanks alone comes back empty.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The sizes are compared first, which also keeps strncasecmp inside both views: they are not
// NUL-terminated.
bool Iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The line's entry is label: its text starts with the label (ignoring case), followed by a blank
// or its end. Two labels hold blanks themselves, so the label is matched whole, not as a token.
bool Label_Matches(std::string_view line, std::string_view label) {
    line = Trim(line);
    return !label.empty() && line.size() >= label.size() &&
           strncasecmp(line.data(), label.data(), label.size()) == 0 &&
           (line.size() == label.size() || line[label.size()] == ' ' || line[label.size()] == '\t');
}

// The name between '[' and ']' of a section line; nothing else is one.
bool Section_Name(std::string_view line, std::string_view* name) {
    // Text after the bracket is ignored, so " [ radio ] x" gives "radio". The name is a view into
    // the caller's line and is valid only as long as that line is.
    line = Trim(line);
    if (line.empty() || line.front() != '[') return false;
    const size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    *name = Trim(line.substr(1, close - 1));
    return true;
}

// Reads the whole file when it is at most Report_Buffer_Bytes; 0, 202 or 209.
int Read_Small_File(const std::string& path, std::string* text) {
    const int64_t size = Platform_File_Size(path);
    if (size > static_cast<int64_t>(Report_Buffer_Bytes))
        return ERR_REPORT(REPORT_ERR_TOO_LARGE, "file size=%ld\n", static_cast<long>(size));
    FileHandle h = File_Open(path.c_str(), "r", 0);
    if (!File_Handle_Valid(h)) return ERR_REPORT(REPORT_ERR_OPEN, "can't open: %s\n", path.c_str());
    // One byte more than the limit, so a file that grew after the size check is still noticed: the
    // loop stops once the text passes the limit, and the check below then refuses it.
    char buffer[Report_Buffer_Bytes + 1];
    uint32_t got = 0;
    text->clear();
    while (text->size() <= Report_Buffer_Bytes && File_Read(h, buffer, sizeof(buffer), &got) != 0 &&
           got > 0)
        text->append(buffer, got);
    File_Close(h);
    if (text->size() > Report_Buffer_Bytes)
        return ERR_REPORT(REPORT_ERR_TOO_LARGE, "file size=%ld\n", static_cast<long>(text->size()));
    return 0;
}

// Puts text in place of the file; the files are rebuilt at every start, so the disk is not
// waited for.
int Replace_File(const std::string& path, const std::string& text) {
    if (Platform_Publish_File(path, text)) return 0;
    // exchange returns the old value, so just one caller logs even when two threads fail together;
    // the others get the same code quietly.
    if (!g_create_logged.exchange(true))
        return ERR_REPORT(REPORT_ERR_CREATE, "unable to create: %s\n", path.c_str());
    return REPORT_ERR_CREATE;
}

// Ties a row table to its length and its name in messages, so Check_Entry and Set_Entry serve both
// files with the same code.
struct FileKind {
    const char* name;  // "net.cfg" or "pkt.ini" in the messages
    const ReportRow* rows;
    int count;
};
constexpr FileKind Netcfg_Kind{"net.cfg", Netcfg_Rows, Netcfg_Entry_Count};
constexpr FileKind Pktini_Kind{"pkt.ini", Pktini_Rows, Pktini_Entry_Count};

// The entry's row, or nullptr with the error in *error.
const ReportRow* Check_Entry(const FileKind& kind, int entry, int* error) {
    // Entry 0 is the marker row and is refused like a number past the table's end.
    if (entry < 1 || entry >= kind.count) {
        *error = ERR_REPORT(REPORT_ERR_ENTRY, "%s: invalid setting=%d\n", kind.name, entry);
        return nullptr;
    }
    const ReportRow* row = &kind.rows[entry];
    if (row->slot < Slot_First_Usable || row->slot >= Report_Slot_Count) {
        *error = ERR_REPORT(REPORT_ERR_SECTION, "%s: invalid section=%d\n", kind.name, row->slot);
        return nullptr;
    }
    return row;
}

// The text with the entry's line put in: in place of the entry in its section, else at the
// section's end, else in a new section at the file's end. Comment lines are dropped.
std::string With_Entry(const std::string& text, std::string_view sect, std::string_view name,
                       const std::string& value) {
    std::string entry_line = "  ";
    entry_line.append(name).append(" ").append(value).append("\n");
    std::string section_line = "[";
    section_line.append(sect).append("]\n");
    std::string out;
    bool in_section = false, section_found = false, written = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        start = end;
        // Reading the first character is fine even for a blank line, since each line found here
        // holds at least its line break or one other character.
        if (line[0] == '#') continue;
        // The last line may lack its line break; without this, an entry added after it would run
        // on in the same line.
        if (line.back() != '\n') line += '\n';
        std::string_view found;
        const bool is_section = Section_Name(line, &found);
        // The wanted section is open and the entry still has no place. A line starting with '['
        // ends the section, even one without a closing bracket, so the entry goes in just before
        // it; a line with the same label is replaced where it stands.
        if (in_section && !written) {
            if (is_section || line[0] == '[') {
                out += entry_line;
                written = true;
            } else if (Label_Matches(line, name)) {
                out += entry_line;
                written = true;
                continue;
            }
        }
        // Sections are followed only until the entry is written. If the file holds the section
        // twice, the first one gets the entry and everything after it is copied unchanged, apart
        // from the comment lines.
        if (is_section && !written) {
            in_section = Iequals(found, sect);
            section_found = section_found || in_section;
        }
        out += line;
    }
    // The section was the last in the file and had no such label: "[radio]" with only an essid
    // line gets packets_sent after that line. An empty text has no section at all and takes the
    // next branch, which yields the header and the entry.
    if (section_found && !written) out += entry_line;
    if (!section_found) out += section_line + entry_line;
    return out;
}

// Puts the entries, in order, into the section of the file at path with one replacement of the
// file, as many single writes would leave it. 0 or the error code.
int Write_Entries(const std::string& path, const char* section,
                  const std::vector<ReportEntry>& entries) {
    // With logging disabled this counts as success, so callers see 0 though no file was touched.
    if (Config_Memory(CFG_DISABLE_LOGGING).value != 0) return 0;
    std::string text;
    if (Platform_File_Exists(path)) {
        // A file that cannot be read or is too large is left as it is; going on with empty text
        // would replace it and lose its other entries.
        if (const int rc = Read_Small_File(path, &text); rc != 0) return rc;
    }
    // Each pass works on the result of the one before, so when a label comes twice the later value
    // replaces the earlier one.
    for (const ReportEntry& e : entries)
        text = With_Entry(text, Trim(section), Trim(e.label), e.value);
    // Checked before the replacement, so an entry that would make the file too large for the next
    // read leaves the old file in place.
    if (text.size() > Report_Buffer_Bytes)
        return ERR_REPORT(REPORT_ERR_TOO_LARGE, "file size=%ld\n", static_cast<long>(text.size()));
    return Replace_File(path, text);
}

// Checks the entry and the value, then either adds them to the thread's open batch or writes the
// file at once. Inside a batch, 0 means only that the entry was collected; disk errors come from
// ReportBatch::Write.
int Set_Entry(const FileKind& kind, int entry, const char* value, bool silent_empty) {
    if (!g_bound.load()) return ERR_REPORT(REPORT_ERR_NO_BUFFER, "net_cfg_buff==NULL\n");
    int error = 0;
    const ReportRow* row = Check_Entry(kind, entry, &error);
    if (row == nullptr) return error;
    // An empty value is skipped, not stored: a line already in the file keeps its old value, and
    // the caller gets 0.
    if (value == nullptr || value[0] == 0) {
        if (!silent_empty) Log_Info("%s: invalid value for entry=[%s]\n", kind.name, row->label);
        return 0;
    }
    // An entry is one line of the file, so a value with a line break would spill into a second
    // line that later reads take for an entry or a section.
    if (std::strpbrk(value, "\r\n") != nullptr) {
        Log_Info("%s: invalid value for entry=[%s]\n", kind.name, row->label);
        return REPORT_ERR_VALUE;
    }
    std::string path, section;
    {
        ReportState& s = Report_State();
        std::lock_guard lock(s.lock);
        path = s.slots[row->slot].path;
        section = s.slots[row->slot].section;
    }
    if (t_batch != nullptr) {
        // Gathered: the batch's end writes each file once.
        auto same = [&](const PendingFile& f) { return f.path == path && f.section == section; };
        // Entries are grouped by path and section, in the order they were set, so each group costs
        // one read and one replacement.
        auto it = std::find_if(t_batch->begin(), t_batch->end(), same);
        if (it == t_batch->end())
            it = t_batch->insert(t_batch->end(), PendingFile{path, section, {}});
        it->entries.push_back(ReportEntry{row->label, value});
        return 0;
    }
    return Report_Write_Entry(path, section.c_str(), row->label, value);
}

}  // namespace

void Ini_Rebase_Slot_Path(int slot, const char* directory) {
    if (slot < 0 || slot >= Report_Slot_Count || directory == nullptr) return;
    ReportState& s = Report_State();
    std::lock_guard lock(s.lock);
    std::string base = directory;
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    // Built from the bare file name and not from the current path, so a repeated call changes the
    // folder instead of stacking folders: "/data" gives "/data/net.cfg", and so does "/data/". An
    // empty directory gives the bare name.
    s.slots[slot].path = base + s.slots[slot].file;
}

std::string Report_Slot_Path(int slot) {
    if (slot < 0 || slot >= Report_Slot_Count) return {};
    ReportState& s = Report_State();
    std::lock_guard lock(s.lock);
    return s.slots[slot].path;
}

int Netcfg_Init() {
    // The reports sit with the other data files: in the per-user folder once they moved there.
    for (const auto& [slot, file] : {std::pair{REPORT_SLOT_NET_CFG, INI_FILE_NET_CFG},
                                     std::pair{REPORT_SLOT_PKT_INI, INI_FILE_PKT_INI}}) {
        const std::string path = Ini_Get_Data_File_Path(file);
        const size_t slash = path.rfind('/');
        // Only the folder of the data file's path is used; the file name comes from the slot. The
        // temporary string behind c_str() lives until the call returns.
        Ini_Rebase_Slot_Path(slot, slash == std::string::npos ? "" : path.substr(0, slash).c_str());
    }
    g_bound.store(true);
    return 0;
}

int Report_Write_Entry(const std::string& path, const char* section, const char* label,
                       const char* value) {
    return Write_Entries(path, section, {ReportEntry{label, value}});
}

// Only the outermost batch on a thread collects. A nested one leaves t_batch alone, so its entries
// join the outer batch and reach the disk when that one is written.
ReportBatch::ReportBatch() : outer_(t_batch == nullptr) {
    if (outer_) t_batch = &files_;
}

// Writes what is still pending if Write was not called, and drops the error code; a caller that
// needs the result calls Write itself.
ReportBatch::~ReportBatch() {
    Write();
}

int ReportBatch::Write() {
    if (!outer_) return 0;
    // The batch is detached before the files are written, so setters called afterwards write
    // directly. With outer_ cleared, a second Write or the destructor does nothing.
    t_batch = nullptr;
    outer_ = false;
    int first_error = 0;
    for (const PendingFile& f : files_) {
        const int rc = Write_Entries(f.path, f.section.c_str(), f.entries);
        // The first error is kept, but the remaining files are still written.
        if (first_error == 0) first_error = rc;
    }
    files_.clear();
    return first_error;
}

int Netcfg_Set_Entry(int entry, const char* value) {
    // The two WINS entries may be empty without a log line; an empty value for another entry is
    // logged.
    return Set_Entry(Netcfg_Kind, entry, value,
                     entry == NETCFG_PRIMARY_WINS || entry == NETCFG_SECONDARY_WINS);
}

int Pktini_Set_Entry(int entry, const char* value) {
    return Set_Entry(Pktini_Kind, entry, value, false);
}

int Netcfg_Get_Entry(int entry, const char* default_text, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    // The default goes in first, so each early return below leaves a terminated string in out, cut
    // to size - 1 characters if need be.
    std::snprintf(out, static_cast<size_t>(size), "%s",
                  default_text != nullptr ? default_text : "");
    int error = 0;
    const ReportRow* row = Check_Entry(Netcfg_Kind, entry, &error);
    if (row == nullptr) return static_cast<int>(std::strlen(out));
    const std::string path = Report_Slot_Path(row->slot);
    std::string text;
    if (!Platform_File_Exists(path) || Read_Small_File(path, &text) != 0)
        return static_cast<int>(std::strlen(out));
    std::string section;
    {
        // Report_Slot_Path takes this same mutex, which is not recursive, so it has to be called
        // outside this block.
        ReportState& s = Report_State();
        std::lock_guard lock(s.lock);
        section = s.slots[row->slot].section;
    }
    bool in_section = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        start = end;
        if (line[0] == '#') continue;
        std::string_view found;
        if (!in_section) {
            // Lines are skipped until the wanted header; the header line itself holds no entry.
            in_section = Section_Name(line, &found) && Iequals(found, section);
            continue;
        }
        // A line starting with a letter, digit or '[' ends the section.
        if (std::isalnum(static_cast<unsigned char>(line[0])) || line[0] == '[') break;
        if (!Label_Matches(line, row->label)) continue;
        std::string_view value = Trim(Trim(line).substr(std::strlen(row->label)));
        // A value ends at a NUL, as the caller reads it.
        if (const size_t nul = value.find('\0'); nul != std::string_view::npos)
            value = Trim(value.substr(0, nul));
        const size_t n = std::min(value.size(), static_cast<size_t>(size) - 1);
        std::memcpy(out, value.data(), n);
        out[n] = 0;
        return static_cast<int>(n);
    }
    return static_cast<int>(std::strlen(out));
}

void Netcfg_Delete_File() {
    Platform_File_Delete(Report_Slot_Path(REPORT_SLOT_NET_CFG));
}

void Pktini_Delete_File() {
    Platform_File_Delete(Report_Slot_Path(REPORT_SLOT_PKT_INI));
}

// Returns 1 when the batch reports no error, -1 when it does, and 0 when the adapter cannot be
// read, in which case neither file is touched.
int Netcfg_Write_Adapter() {
    NetAdapterInfo info;
    if (!Platform_Net_Adapters().Read_Adapter(Config_Working()->lan_adapter, &info)) return 0;
    std::string mac;
    if (info.has_mac) {
        char text[19];
        Net_Mac_To_Hex(info.mac, text, 0);
        mac = text;
    }
    std::string host;
    std::vector<uint32_t> addresses;
    int error = 0;
    Platform_Net_Adapters().Host_Addresses(&host, &addresses, &error);

    // Opened only after the queries. The entries for both files are collected here, and Write at
    // the end replaces each file once instead of once per entry.
    ReportBatch batch;
    Netcfg_Set_Entry(NETCFG_ADAPTER_NAME, info.name.c_str());
    Netcfg_Set_Entry(NETCFG_IP_ADDRESS, Net_Ip_Text(info.address).c_str());
    Netcfg_Set_Entry(NETCFG_NET_MASK, Net_Ip_Text(info.netmask).c_str());
    if (!mac.empty()) Netcfg_Set_Entry(NETCFG_MAC_ADDRESS, mac.c_str());
    Netcfg_Set_Entry(NETCFG_GATEWAY_IP, Net_Ip_Text(info.gateway).c_str());
    if (!host.empty()) Netcfg_Set_Entry(NETCFG_HOST_NAME, host.c_str());
    Pktini_Set_Entry(PKTINI_ADAPTER_NAME, info.name.c_str());
    if (!mac.empty()) Pktini_Set_Entry(PKTINI_MAC_ADDRESS, mac.c_str());
    return batch.Write() == 0 ? 1 : -1;
}

// The deletes come first because a write keeps the lines already in a file, so values of an
// earlier run would otherwise survive. Netcfg_Init must have run, or the setters refuse.
void Report_Files_Start() {
    Netcfg_Delete_File();
    Pktini_Delete_File();
    Netcfg_Write_Adapter();
}

std::string Report_Rate_Text(int speed_mbps) {
    // Speeds up to 12 are codes with texts of their own, which drivers report rather than
    // Mbit/s.
    const char* text = Wlan_Rate_Text(std::max(speed_mbps, 0));
    // A speed without a text is given as the bare number, with no unit. The lookup takes a
    // negative speed as 0, but the number printed here is the original one.
    if (text == nullptr) return std::to_string(speed_mbps);
    return std::string(text) + " Mbps";
}

int Pktini_Write_Radio_Stats() {
    ReportBatch batch;
    WlanLinkStats link;
    // Here a nonzero result means success; without it the two access point lines keep what the
    // file already holds.
    if (Wlan_Query_Link_Stats(&link) != 0) {
        Pktini_Set_Entry(PKTINI_ESSID, Utf16_To_Utf8(link.essid).c_str());
        Pktini_Set_Entry(PKTINI_AP_MAC_ADDRESS, Utf16_To_Utf8(link.access_point).c_str());
    }
    int speed = 0;
    unsigned long tx_errors = 0;
    // Zero means failure: what was collected so far is still written, and the rate and counters in
    // the file stay as they were.
    if (Wlan_Query_Global_Stats(&speed, &tx_errors) == 0) return batch.Write();
    const bool always = Config_Memory(CFG_ALWAYS_IN_RANGE).value != 0;
    Pktini_Set_Entry(PKTINI_ALWAYS_IN_RANGE, always ? "Y" : "N");
    Pktini_Set_Entry(PKTINI_TRANSMIT_RATE, always ? "N/A" : Report_Rate_Text(speed).c_str());
    const NetStatistics net = Net_Get_Statistics();
    // The order must match the rows from transmit_retries on, since the loop adds i to that entry:
    // i = 3 puts net.osq into out_of_sequence.
    const unsigned long counts[] = {tx_errors, net.snt, net.rcv, net.osq, net.rtx};
    for (int i = 0; i < 5; ++i) {
        // Room for the largest 64-bit value, 20 digits, and its terminator.
        char text[24];
        std::snprintf(text, sizeof(text), "%lu", counts[i]);
        Pktini_Set_Entry(PKTINI_TRANSMIT_RETRIES + i, text);
    }
    return batch.Write();
}

// The kernel side of the WLAN seam: /proc/net/wireless, /sys/class/net and nl80211 spoken over
// a plain generic-netlink socket (no library), plus the fake and the installed slot.
#include <dirent.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "platform/net_adapters.h"
#include "platform/wlan.h"

namespace {

// A netlink answer never takes long; a kernel that does not answer must not hold the caller.
constexpr int Netlink_Timeout_Ms = 250;
// A dump is read one datagram at a time, so this has to hold a single datagram and not the whole
// answer.
constexpr size_t Netlink_Buffer_Bytes = 16384;

// Names become part of paths under the sysfs root, so separators, NUL and the two directory names
// are refused. IFNAMSIZ counts the terminator, which leaves 15 characters, and the length 3 keeps
// the NUL in the search set.
bool Plain_Interface_Name(const std::string& name) {
    return !name.empty() && name.size() < IFNAMSIZ && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool Path_Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Reads to the end of the stream instead of asking for a size, because files under /proc report a
// size of zero.
bool Read_All(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

// getline drops the newline, which lets callers compare the line directly with a word such as
// "up". An empty file gives false.
bool Read_First_Line(const std::string& path, std::string* line) {
    std::ifstream in(path);
    return in.is_open() && static_cast<bool>(std::getline(in, *line));
}

// Calls fn for every whole attribute in data; stops at the first that does not fit.
void For_Each_Attr(const uint8_t* data, size_t length,
                   const std::function<void(int type, const uint8_t* value, size_t size)>& fn) {
    // offset never passes length, so the unsigned subtraction in the loop cannot wrap.
    size_t offset = 0;
    while (length - offset >= NLA_HDRLEN) {
        nlattr attr;
        // Copied out instead of cast, since the bytes need not be aligned for the struct.
        std::memcpy(&attr, data + offset, sizeof(attr));
        // A length of 0 would keep the loop on the same spot for ever, and one beyond the rest
        // would read past the data.
        if (attr.nla_len < NLA_HDRLEN || attr.nla_len > length - offset) return;
        // The mask removes the nested and byte-order flag bits, so fn can compare plain type
        // numbers.
        fn(attr.nla_type & NLA_TYPE_MASK, data + offset + NLA_HDRLEN, attr.nla_len - NLA_HDRLEN);
        // Attributes are padded to four bytes: a length of 10 moves on by 12. The last one may
        // come without its padding, hence the minimum.
        offset += std::min<size_t>(NLA_ALIGN(attr.nla_len), length - offset);
    }
}

// A longer value is accepted and its first bytes are used; a shorter one leaves out untouched.
template <typename T>
bool Attr_Value(const uint8_t* value, size_t size, T* out) {
    if (size < sizeof(T)) return false;
    std::memcpy(out, value, sizeof(T));
    return true;
}

// One generic-netlink socket for one query.
class Netlink {
  public:
    // A failed socket call leaves fd_ at -1, so Ok must be checked before Ask.
    Netlink() {
        fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
        if (fd_ < 0) return;
        // 250 ms becomes 250000 microseconds, which must stay below one second to be valid in this
        // field. The limit holds for each recv, not for a whole dump.
        timeval tv{0, Netlink_Timeout_Ms * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }
    ~Netlink() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    Netlink(const Netlink&) = delete;
    Netlink& operator=(const Netlink&) = delete;
    bool Ok() const { return fd_ >= 0; }

    // Sends one request and hands every answer's attributes to fn; false on an error answer,
    // a time-out or a failed send.
    bool Ask(uint16_t family, uint16_t flags, uint8_t command, const std::string& attrs,
             const std::function<void(const uint8_t*, size_t)>& fn) {
        // Starts with zeroed room for the two headers, 16 and 4 bytes. They are filled in after
        // the attributes are appended, because the first one carries the total length.
        std::string message(NLMSG_LENGTH(GENL_HDRLEN), '\0');
        message += attrs;
        nlmsghdr header{};
        header.nlmsg_len = static_cast<uint32_t>(message.size());
        header.nlmsg_type = family;
        header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
        // A new number for each request lets the loop below skip late answers to an earlier one on
        // the same socket.
        header.nlmsg_seq = ++seq_;
        genlmsghdr genl{};
        genl.cmd = command;
        genl.version = 1;
        std::memcpy(message.data(), &header, sizeof(header));
        std::memcpy(message.data() + NLMSG_HDRLEN, &genl, sizeof(genl));
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd_, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                     sizeof(kernel)) < 0)
            return false;
        std::vector<uint8_t> buffer(Netlink_Buffer_Bytes);
        // A dump may span several datagrams, so reading goes on until a closing message, an error
        // or a time-out.
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (got <= 0) return false;
            size_t offset = 0;
            const auto total = static_cast<size_t>(got);
            while (total - offset >= NLMSG_HDRLEN) {
                nlmsghdr h;
                std::memcpy(&h, buffer.data() + offset, sizeof(h));
                // The length is checked before use, so that offset always advances and nothing is
                // read past the bytes received.
                if (h.nlmsg_len < NLMSG_HDRLEN || h.nlmsg_len > total - offset) return false;
                if (h.nlmsg_seq == seq_) {
                    if (h.nlmsg_type == NLMSG_DONE) return true;
                    // This type also carries acknowledgements, which have the error code 0 and
                    // count as success.
                    if (h.nlmsg_type == NLMSG_ERROR) {
                        nlmsgerr err{};
                        if (h.nlmsg_len >= NLMSG_LENGTH(sizeof(err)))
                            std::memcpy(&err, buffer.data() + offset + NLMSG_HDRLEN, sizeof(err));
                        return err.error == 0;
                    }
                    // fn gets what follows both headers. The pointer leads into buffer and is good
                    // only until the next recv, so fn must copy what it keeps.
                    if (h.nlmsg_len >= NLMSG_LENGTH(GENL_HDRLEN))
                        fn(buffer.data() + offset + NLMSG_LENGTH(GENL_HDRLEN),
                           h.nlmsg_len - NLMSG_LENGTH(GENL_HDRLEN));
                    // A lone answer lacks the multi flag and ends the request here; the parts of a
                    // dump carry it and end with NLMSG_DONE.
                    if ((h.nlmsg_flags & NLM_F_MULTI) == 0) return true;
                }
                offset += std::min<size_t>(NLMSG_ALIGN(h.nlmsg_len), total - offset);
            }
        }
    }

  private:
    int fd_ = -1;
    uint32_t seq_ = 0;
};

// Builds header, value and zero padding. nla_len leaves the padding out: a 5-byte value gives a
// length of 9 in a 12-byte string. Header and value together must fit its 16 bits.
std::string Attr(uint16_t type, const void* value, size_t size) {
    nlattr attr{};
    attr.nla_len = static_cast<uint16_t>(NLA_HDRLEN + size);
    attr.nla_type = type;
    std::string out(NLA_ALIGN(attr.nla_len), '\0');
    std::memcpy(out.data(), &attr, sizeof(attr));
    std::memcpy(out.data() + NLA_HDRLEN, value, size);
    return out;
}

// nl80211's family number; 0 when the kernel has none.
uint16_t Nl80211_Family(Netlink& nl) {
    // Declared as an array so that sizeof gives 8, the name with the terminator that a netlink
    // string carries.
    const char name[] = "nl80211";
    uint16_t family = 0;
    // The result can be ignored: family stays 0 unless an answer brought a family number.
    nl.Ask(GENL_ID_CTRL, 0, CTRL_CMD_GETFAMILY, Attr(CTRL_ATTR_FAMILY_NAME, name, sizeof(name)),
           [&](const uint8_t* data, size_t length) {
               For_Each_Attr(data, length, [&](int type, const uint8_t* value, size_t size) {
                   if (type == CTRL_ATTR_FAMILY_ID) Attr_Value(value, size, &family);
               });
           });
    return family;
}

// Fills the access point, signal, rate, failures and ESSID from nl80211; unknown stays unknown.
void Nl80211_Query(const std::string& name, WlanLinkInfo* out) {
    const unsigned index = ::if_nametoindex(name.c_str());
    if (index == 0) return;
    // One socket serves all three requests below: family, station and interface.
    Netlink nl;
    if (!nl.Ok()) return;
    const uint16_t family = Nl80211_Family(nl);
    if (family == 0) return;
    const uint32_t ifindex = index;
    const std::string by_index = Attr(NL80211_ATTR_IFINDEX, &ifindex, sizeof(ifindex));
    // A station interface has one station: the access point it is associated with.
    bool station_found = false;
    // The dump lists stations without naming one; asking for a single station would need the
    // address that is being looked for.
    nl.Ask(family, NLM_F_DUMP, NL80211_CMD_GET_STATION, by_index,
           [&](const uint8_t* data, size_t length) {
               if (station_found) return;
               // Works on a copy, so that a record without an address leaves the figures already
               // in out as they were.
               WlanLinkInfo station = *out;
               if (LinuxWlan::Parse_Station_Attrs(data, length, &station)) {
                   *out = station;
                   station_found = true;
               }
           });
    // The ESSID comes from the interface, not from the station record. If this request fails, the
    // station's figures stay.
    nl.Ask(family, 0, NL80211_CMD_GET_INTERFACE, by_index, [&](const uint8_t* data, size_t length) {
        For_Each_Attr(data, length, [&](int type, const uint8_t* value, size_t size) {
            if (type != NL80211_ATTR_SSID || size > WLAN_ESSID_MAX) return;
            out->essid.assign(reinterpret_cast<const char*>(value), size);
            out->has_essid = true;
        });
    });
}

// Not owned; while null, the Linux reader serves.
std::atomic<IWlan*> g_wlan{nullptr};

}  // namespace

LinuxWlan::LinuxWlan(std::string proc_file, std::string sys_root, bool use_nl80211)
    : proc_file_(std::move(proc_file)), sys_root_(std::move(sys_root)), use_nl80211_(use_nl80211) {}

std::vector<std::string> LinuxWlan::Parse_Proc_Names(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream in(text);
    std::string line;
    // Two heading lines, then "  wlan0: 0000   70.  -40.  -256 ...".
    for (int number = 0; std::getline(in, line); ++number) {
        if (number < 2) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // A colon was found, so this position exists and is at most the colon's. When both are
        // equal there is no name. In "  wlan0: 0000" the name runs from 2 up to 7.
        const size_t first = line.find_first_not_of(' ');
        if (first >= colon) continue;
        const std::string name = line.substr(first, colon - first);
        if (Plain_Interface_Name(name)) names.push_back(name);
    }
    return names;
}

// Compares the whole name, so wlan1 does not match wlan10, and takes the third field after the
// colon. The first matching line decides, even when it cannot be read.
bool LinuxWlan::Parse_Proc_Signal(const std::string& text, const std::string& name, int* dbm) {
    std::istringstream in(text);
    std::string line;
    for (int number = 0; std::getline(in, line); ++number) {
        if (number < 2) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t first = line.find_first_not_of(' ');
        if (first >= colon || line.substr(first, colon - first) != name) continue;
        std::istringstream fields(line.substr(colon + 1));
        std::string status, quality, level;
        if (!(fields >> status >> quality >> level)) return false;
        char* end = nullptr;
        // strtod accepts the trailing dot of a level such as "-40.".
        const double value = std::strtod(level.c_str(), &end);
        if (end == level.c_str() || value < -256 || value > 256) return false;
        // For example, -40 stays as it is, while 216 is taken as a byte and becomes 216 - 256 =
        // -40.
        int level_dbm = static_cast<int>(value);
        // Older drivers report the level as an unsigned byte.
        if (level_dbm > 63) level_dbm -= 256;
        *dbm = level_dbm;
        return true;
    }
    return false;
}

// out may be partly filled even when the result is false, so a caller with figures to keep must
// pass a copy.
bool LinuxWlan::Parse_Station_Attrs(const uint8_t* data, size_t length, WlanLinkInfo* out) {
    bool has_mac = false;
    For_Each_Attr(data, length, [&](int type, const uint8_t* value, size_t size) {
        if (type == NL80211_ATTR_MAC && size >= WLAN_MAC_BYTES) {
            std::memcpy(out->bssid, value, WLAN_MAC_BYTES);
            out->has_bssid = has_mac = true;
        } else if (type == NL80211_ATTR_STA_INFO) {
            // The station's figures are nested inside this attribute, and the rate is nested once
            // more, so the same walker runs at each level.
            For_Each_Attr(value, size, [&](int info, const uint8_t* v, size_t n) {
                // The signal is a single signed byte: 0xD8 must read as -40, not 216.
                int8_t signal = 0;
                uint32_t failed = 0;
                if (info == NL80211_STA_INFO_SIGNAL && Attr_Value(v, n, &signal)) {
                    out->signal_dbm = signal;
                    out->has_signal = true;
                } else if (info == NL80211_STA_INFO_TX_FAILED && Attr_Value(v, n, &failed)) {
                    out->tx_failed = failed;
                    out->has_tx_failed = true;
                } else if (info == NL80211_STA_INFO_TX_BITRATE) {
                    // Rates come in units of 100 kbit/s.
                    uint32_t rate32 = 0;
                    uint16_t rate16 = 0;
                    For_Each_Attr(v, n, [&](int kind, const uint8_t* r, size_t m) {
                        if (kind == NL80211_RATE_INFO_BITRATE32) Attr_Value(r, m, &rate32);
                        if (kind == NL80211_RATE_INFO_BITRATE) Attr_Value(r, m, &rate16);
                    });
                    // The 32-bit figure wins because the 16-bit one ends at 6553.5 Mbit/s. A rate
                    // of 866.7 Mbit/s arrives as 8667 and is stored as 866.
                    const uint32_t rate = rate32 != 0 ? rate32 : rate16;
                    if (rate != 0) {
                        out->rate_mbps = static_cast<int>(std::min<uint32_t>(rate / 10, 1000000));
                        out->has_rate = true;
                    }
                }
            });
        }
    });
    return has_mac;
}

// Names from /proc come first in their own order, then the rest sorted, since readdir promises no
// order. The order matters: the layer above falls back to the first name and ties the API path to
// it.
std::vector<std::string> LinuxWlan::Interfaces() {
    std::string text;
    std::vector<std::string> names;
    if (Read_All(proc_file_, &text)) names = Parse_Proc_Names(text);
    // Interfaces without the old wireless extensions are missing from /proc.
    std::vector<std::string> more;
    if (DIR* dir = ::opendir(sys_root_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Also passes over the two directory entries and names that /proc already gave, so no
            // name is listed twice.
            if (!Plain_Interface_Name(name) ||
                std::find(names.begin(), names.end(), name) != names.end())
                continue;
            const std::string base = sys_root_ + "/" + name;
            if (Path_Exists(base + "/wireless") || Path_Exists(base + "/phy80211"))
                more.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(more.begin(), more.end());
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

// An interface that is not wireless gives false and leaves out untouched. From there on the result
// is true even if nothing could be read; the has_ flags tell what is known.
bool LinuxWlan::Query(const std::string& name, WlanLinkInfo* out) {
    if (!Plain_Interface_Name(name)) return false;
    const std::vector<std::string> names = Interfaces();
    if (std::find(names.begin(), names.end(), name) == names.end()) return false;
    *out = WlanLinkInfo{};
    std::string line;
    // An unreadable file or any other state counts as down.
    out->up = Read_First_Line(sys_root_ + "/" + name + "/operstate", &line) && line == "up";
    std::string text;
    int dbm = 0;
    if (Read_All(proc_file_, &text) && Parse_Proc_Signal(text, name, &dbm)) {
        out->signal_dbm = dbm;
        out->has_signal = true;
    }
    // Asked only while the link is up, and after /proc, so that a signal from the station record
    // replaces the one read above.
    if (use_nl80211_ && out->up) Nl80211_Query(name, out);
    return true;
}

bool LinuxWlan::Read_Mac(const std::string& name, uint8_t mac[WLAN_MAC_BYTES]) {
    // The name goes into a path below, so it is checked first.
    if (!Plain_Interface_Name(name)) return false;
    std::string text;
    // The permanent address is not in sysfs; the current one is what the adapter sends with.
    return Read_First_Line(sys_root_ + "/" + name + "/address", &text) &&
           RealNetAdapters::Parse_Mac(text, mac);
}

// Opens a new socket for each call, so the answer holds for that moment only. handle is written
// only on success and may be null.
bool LinuxWlan::Api_Available(int* handle) {
    if (!use_nl80211_) return false;
    Netlink nl;
    if (!nl.Ok()) return false;
    const uint16_t family = Nl80211_Family(nl);
    if (family == 0) return false;
    if (handle != nullptr) *handle = family;
    return true;
}

// ---- Fake ----

std::vector<std::string> FakeWlan::Interfaces() {
    std::lock_guard lock(mutex_);
    return order_;
}

bool FakeWlan::Query(const std::string& name, WlanLinkInfo* out) {
    std::lock_guard lock(mutex_);
    const auto it = links_.find(name);
    if (it == links_.end()) return false;
    *out = it->second;
    return true;
}

bool FakeWlan::Read_Mac(const std::string& name, uint8_t mac[WLAN_MAC_BYTES]) {
    std::lock_guard lock(mutex_);
    const auto it = macs_.find(name);
    if (it == macs_.end()) return false;
    // Set_Mac stores exactly six bytes, so the copy fits mac.
    std::copy(it->second.begin(), it->second.end(), mac);
    return true;
}

bool FakeWlan::Api_Available(int* handle) {
    std::lock_guard lock(mutex_);
    if (api_ && handle != nullptr) *handle = handle_;
    return api_;
}

void FakeWlan::Set_Link(const std::string& name, const WlanLinkInfo& link) {
    std::lock_guard lock(mutex_);
    // Must run before the assignment below, which creates the entry; after it the name would
    // always be found and never be listed.
    if (links_.count(name) == 0) order_.push_back(name);
    links_[name] = link;
}

// Does not list the interface; only Set_Link adds a name to the order.
void FakeWlan::Set_Mac(const std::string& name, const uint8_t mac[WLAN_MAC_BYTES]) {
    std::lock_guard lock(mutex_);
    macs_[name].assign(mac, mac + WLAN_MAC_BYTES);
}

void FakeWlan::Remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    links_.erase(name);
    order_.erase(std::remove(order_.begin(), order_.end(), name), order_.end());
}

void FakeWlan::Set_Api(bool available, int handle) {
    std::lock_guard lock(mutex_);
    api_ = available;
    handle_ = handle;
}

// ---- Slot ----

IWlan& Platform_Wlan() {
    // Built on the first call even when another reader is installed. Its constructor only stores
    // the parameters and opens nothing.
    static LinuxWlan real;
    IWlan* installed = g_wlan.load();
    return installed != nullptr ? *installed : real;
}

// A caller may still hold the reference it got from Platform_Wlan, so the previous object must
// outlive calls already under way.
void Platform_Set_Wlan(IWlan* wlan) {
    g_wlan.store(wlan);
}

#include "platform/arp_table.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

// ATF_COM of the entry flags: the hardware address is known.
constexpr unsigned Arp_Flag_Complete = 0x02;

// Null means that the real table is in use. The pointer is not owned, so an installed table must
// outlive every caller still holding the reference it got.
std::atomic<ArpTable*> g_arp_table{nullptr};

// Built on first use, so it is ready even when another static object's constructor asks for it.
RealArpTable& Default_Real_Arp_Table() {
    static RealArpTable real;
    return real;
}

bool Parse_Address(const std::string& text, uint32_t* out) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    *out = ntohl(a.s_addr);
    return true;
}

// The count of six does not include %n, which stores how far the scan got. Comparing that with the
// text's length refuses trailing characters: "00:11:22:33:44:55" uses all 17, while a longer
// hardware address stops early and fails.
bool Parse_Mac(const std::string& text, uint8_t mac[ARP_MAC_BYTES]) {
    unsigned b[ARP_MAC_BYTES];
    int used = 0;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%n", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5], &used) != ARP_MAC_BYTES ||
        static_cast<size_t>(used) != text.size())
        return false;
    for (int i = 0; i < ARP_MAC_BYTES; ++i)
        mac[i] = static_cast<uint8_t>(b[i]);
    return true;
}

// The prefix is required and at least one character must follow it, so "0x" alone fails and "0x2"
// gives 2. Any character left after the digits also fails.
bool Parse_Hex(const std::string& text, unsigned* out) {
    if (text.size() < 3 || text.compare(0, 2, "0x") != 0) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str() + 2, &end, 16);
    if (end == nullptr || *end != '\0') return false;
    *out = static_cast<unsigned>(v);
    return true;
}

}  // namespace

ArpTable& Platform_Arp_Table() {
    ArpTable* t = g_arp_table.load(std::memory_order_acquire);
    return t != nullptr ? *t : Default_Real_Arp_Table();
}

void Platform_Set_Arp_Table(ArpTable* table) {
    g_arp_table.store(table, std::memory_order_release);
}

// ---- real ----

RealArpTable::RealArpTable(std::string path) : path_(std::move(path)) {}

// Works line by line and drops a line that fails, so one odd entry does not lose the rest.
std::vector<ArpEntry> RealArpTable::Parse(const std::string& text) {
    std::vector<ArpEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // IP address, HW type, Flags, HW address, Mask, Device.
        std::istringstream fields(line);
        std::string address, type, flags, mac, mask, device, extra;
        // Exactly six fields are accepted. The heading splits into nine words, so the extra read
        // succeeds and the line is skipped without being counted off as the first one.
        if (!(fields >> address >> type >> flags >> mac >> mask >> device) || (fields >> extra))
            continue;
        ArpEntry e;
        unsigned type_value = 0;
        unsigned flag_value = 0;
        if (!Parse_Address(address, &e.address) || !Parse_Hex(type, &type_value) ||
            !Parse_Hex(flags, &flag_value) || !Parse_Mac(mac, e.mac))
            continue;
        const bool mac_set =
            std::any_of(std::begin(e.mac), std::end(e.mac), [](uint8_t b) { return b != 0; });
        // Both conditions are needed: flags 0x2 with an all-zero address is listed but not
        // complete, and so is flags 0x0 with an address.
        e.complete = (flag_value & Arp_Flag_Complete) != 0 && mac_set;
        e.device = device;
        entries.push_back(e);
    }
    return entries;
}

bool RealArpTable::Read(std::vector<ArpEntry>* out, int* error) {
    std::ifstream file(path_);
    if (!file) {
        // A stream need not set errno when it fails to open, so ENOENT stands in for zero and a
        // failed read never reports error 0.
        if (error != nullptr) *error = errno != 0 ? errno : ENOENT;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // The result replaces the caller's list. With a null out the call only tells whether the file
    // could be opened.
    if (out != nullptr) *out = Parse(text.str());
    return true;
}

int RealArpTable::Send_Probe(int socket_fd, uint32_t address, uint16_t port, const void* bytes,
                             size_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    const ssize_t sent =
        sendto(socket_fd, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    return sent < 0 ? -1 : static_cast<int>(sent);
}

// ---- fake ----

bool FakeArpTable::Read(std::vector<ArpEntry>* out, int* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the error check, so Reads() includes failed reads.
    ++reads_;
    if (read_error_ != 0) {
        if (error != nullptr) *error = read_error_;
        return false;
    }
    if (out != nullptr) *out = entries_;
    return true;
}

int FakeArpTable::Send_Probe(int /*socket_fd*/, uint32_t address, uint16_t port, const void* bytes,
                             size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the failure check, so a probe set to fail still shows up in Probes() and in
    // the last bytes and port.
    probes_.push_back(address);
    last_bytes_.assign(static_cast<const char*>(bytes), length);
    last_port_ = port;
    // Failure wins over learning: the pending entry stays in learn_ and is not added to the table.
    if (std::find(fail_.begin(), fail_.end(), address) != fail_.end()) return -1;
    if (const auto l = learn_.find(address); l != learn_.end()) {
        entries_.push_back(l->second);
        // Each learned address works once. A second probe to it adds nothing unless Learn_On_Probe
        // is called again.
        learn_.erase(l);
    }
    return static_cast<int>(length);
}

// Replaces the table only; entries waiting in learn_ are still added by later probes.
void FakeArpTable::Set_Entries(std::vector<ArpEntry> entries) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_ = std::move(entries);
}

void FakeArpTable::Learn_On_Probe(uint32_t address, const uint8_t mac[ARP_MAC_BYTES]) {
    std::lock_guard<std::mutex> lock(mutex_);
    ArpEntry e;
    e.address = address;
    std::memcpy(e.mac, mac, ARP_MAC_BYTES);
    e.complete = true;
    e.device = "fake0";
    learn_[address] = e;
}

void FakeArpTable::Set_Read_Error(int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    read_error_ = error;
}

// Stays in force for the life of the object, since nothing removes an address from fail_.
void FakeArpTable::Fail_Probe(uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_.push_back(address);
}

std::vector<uint32_t> FakeArpTable::Probes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return probes_;
}

std::string FakeArpTable::Last_Probe_Bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_bytes_;
}

uint16_t FakeArpTable::Last_Probe_Port() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_port_;
}

int FakeArpTable::Reads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
}

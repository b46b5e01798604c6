#include "platform/net_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

// RTF_UP | RTF_GATEWAY of the route flags.
constexpr unsigned long Route_Up_Gateway = 0x0003;

// Null means none is installed. The object is not owned here, so the installer must keep it alive
// while callers may still use it.
std::atomic<NetAdapters*> g_net_adapters{nullptr};

RealNetAdapters& Default_Real_Adapters() {
    // Built on first use, which C++ makes safe when several threads arrive at once.
    static RealNetAdapters real;
    return real;
}

bool Has_Name(const std::vector<NetAdapterInfo>& list, const std::string& name) {
    for (const NetAdapterInfo& a : list)
        if (a.name == name) return true;
    return false;
}

}  // namespace

NetAdapters& Platform_Net_Adapters() {
    NetAdapters* a = g_net_adapters.load(std::memory_order_acquire);
    return a != nullptr ? *a : Default_Real_Adapters();
}

void Platform_Set_Net_Adapters(NetAdapters* adapters) {
    // Pairs with the acquire load, so a thread that sees the pointer also sees the finished object
    // behind it.
    g_net_adapters.store(adapters, std::memory_order_release);
}

// ---- real ----

RealNetAdapters::RealNetAdapters(std::string sys_root, std::string route_file)
    : sys_root_(std::move(sys_root)), route_file_(std::move(route_file)) {}

bool RealNetAdapters::Parse_Mac(const std::string& text, uint8_t mac[NET_MAC_BYTES]) {
    unsigned b[NET_MAC_BYTES];
    char tail = 0;
    // The extra %c detects what follows the sixth byte: "00:1a:2b:3c:4d:5e" gives 6, a line end
    // after it gives 7 and passes, and a further ":7f" gives 7 with ':' in tail and is refused.
    // mac is written only after this check.
    const int got = std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2],
                                &b[3], &b[4], &b[5], &tail);
    if (got != NET_MAC_BYTES && !(got == NET_MAC_BYTES + 1 && (tail == '\n' || tail == '\r')))
        return false;
    for (int i = 0; i < NET_MAC_BYTES; ++i)
        mac[i] = static_cast<uint8_t>(b[i]);
    return true;
}

uint32_t RealNetAdapters::Parse_Default_Gateway(const std::string& route_text,
                                                const std::string& name) {
    std::istringstream lines(route_text);
    std::string line;
    std::getline(lines, line);  // the column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        // Blank or short lines are skipped rather than ending the search.
        if (!(fields >> iface >> destination >> gateway >> flags)) continue;
        // An all-zero destination is the default route.
        if (iface != name || destination != "00000000") continue;
        const unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        // Both bits are needed: flags 0003 pass, while 0001 is a route that is up but has no
        // gateway.
        if ((f & Route_Up_Gateway) != Route_Up_Gateway) continue;
        // The table prints the address as the host's view of the network-order word.
        const auto raw = static_cast<uint32_t>(std::strtoul(gateway.c_str(), nullptr, 16));
        if (raw != 0) return ntohl(raw);
    }
    return 0;
}

bool RealNetAdapters::Read_Mac(const std::string& name, uint8_t mac[NET_MAC_BYTES]) const {
    // The name comes from the system, but keep it from naming another folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "..") return false;
    std::ifstream in(sys_root_ + "/" + name + "/address");
    std::string text;
    // A missing file ends here, and List then keeps the adapter with has_mac false.
    if (!std::getline(in, text)) return false;
    return Parse_Mac(text, mac);
}

uint32_t RealNetAdapters::Read_Gateway(const std::string& name) const {
    std::ifstream in(route_file_);
    if (!in) return 0;
    std::ostringstream text;
    text << in.rdbuf();
    return Parse_Default_Gateway(text.str(), name);
}

std::vector<NetAdapterInfo> RealNetAdapters::List() {
    std::vector<NetAdapterInfo> list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return list;
    for (const ifaddrs* it = all; it != nullptr; it = it->ifa_next) {
        // getifaddrs gives an entry per address and family, and ifa_addr is null for an interface
        // without one.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        // An interface with several IPv4 addresses appears several times; the first one is kept.
        if ((it->ifa_flags & IFF_UP) == 0 || Has_Name(list, it->ifa_name)) continue;
        NetAdapterInfo info;
        info.name = it->ifa_name;
        info.address = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        if (it->ifa_netmask != nullptr)
            info.netmask =
                ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr);
        info.has_mac = Read_Mac(info.name, info.mac);
        info.gateway = Read_Gateway(info.name);
        list.push_back(std::move(info));
    }
    // The name and addresses were copied into list, so nothing there points into the freed chain.
    freeifaddrs(all);
    return list;
}

bool RealNetAdapters::Read_Adapter(const std::string& preferred, NetAdapterInfo* out) {
    const std::vector<NetAdapterInfo> list = List();
    const NetAdapterInfo* chosen = nullptr;
    for (const NetAdapterInfo& a : list) {
        if (!preferred.empty() && a.name == preferred) {
            chosen = &a;
            break;
        }
        if (chosen == nullptr && (a.address >> 24) != 127) chosen = &a;
    }
    if (chosen == nullptr) return false;
    // Copied out because chosen points into the local list.
    if (out != nullptr) *out = *chosen;
    return true;
}

// The return value tells how to read *error: an errno when the name could not be had, a
// getaddrinfo code when the lookup failed. In the second case host_name is already filled.
// Addresses are appended to what the vector holds.
int RealNetAdapters::Host_Addresses(std::string* host_name, std::vector<uint32_t>* addresses,
                                    int* error) {
    // The spare zero byte keeps the name terminated even if gethostname cuts it.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) {
        if (error != nullptr) *error = errno;
        return NET_HOST_NAME_FAILED;
    }
    if (host_name != nullptr) *host_name = name;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type avoids getting each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(name, nullptr, &hints, &found);
    if (rc != 0) {
        if (error != nullptr) *error = rc;
        return NET_HOST_LOOKUP_FAILED;
    }
    for (const addrinfo* it = found; it != nullptr; it = it->ai_next) {
        if (it->ai_family != AF_INET || it->ai_addr == nullptr) continue;
        const uint32_t a =
            ntohl(reinterpret_cast<const sockaddr_in*>(it->ai_addr)->sin_addr.s_addr);
        if (addresses != nullptr) addresses->push_back(a);
    }
    freeaddrinfo(found);
    return NET_HOST_OK;
}

// ---- fake ----

bool FakeNetAdapters::Read_Adapter(const std::string& preferred, NetAdapterInfo* out) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Counted before the empty check, so failed reads count too.
    ++adapter_reads_;
    if (adapters_.empty()) return false;
    // Falls back to the first adapter, loopback or not, unlike the real one.
    const NetAdapterInfo* chosen = &adapters_.front();
    for (const NetAdapterInfo& a : adapters_)
        if (!preferred.empty() && a.name == preferred) chosen = &a;
    if (out != nullptr) *out = *chosen;
    return true;
}

std::vector<NetAdapterInfo> FakeNetAdapters::List() {
    std::lock_guard<std::mutex> hold(mutex_);
    return adapters_;
}

int FakeNetAdapters::Host_Addresses(std::string* host_name, std::vector<uint32_t>* addresses,
                                    int* error) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (host_result_ != NET_HOST_OK) {
        if (error != nullptr) *error = EINVAL;
        // As in the real lookup, the name is known when only the address lookup fails.
        if (host_result_ == NET_HOST_LOOKUP_FAILED && host_name != nullptr) *host_name = host_name_;
        return host_result_;
    }
    if (host_name != nullptr) *host_name = host_name_;
    if (addresses != nullptr) *addresses = host_addresses_;
    return NET_HOST_OK;
}

void FakeNetAdapters::Set_Adapters(std::vector<NetAdapterInfo> adapters) {
    std::lock_guard<std::mutex> hold(mutex_);
    adapters_ = std::move(adapters);
}

void FakeNetAdapters::Set_Host(std::string name, std::vector<uint32_t> addresses, int result) {
    // Name, addresses and result change under one hold, so a reader never sees a mix of two
    // settings.
    std::lock_guard<std::mutex> hold(mutex_);
    host_name_ = std::move(name);
    host_addresses_ = std::move(addresses);
    host_result_ = result;
}

int FakeNetAdapters::Adapter_Reads() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return adapter_reads_;
}

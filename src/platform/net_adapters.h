// Network adapter queries: the device's IPv4 address, netmask, gateway and MAC address, and
// the addresses its host name resolves to. The real implementation reads getifaddrs,
// /sys/class/net and /proc/net/route; tests install a fake.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

constexpr int NET_MAC_BYTES = 6;

struct NetAdapterInfo {
    std::string name;      // interface name ("eth0")
    uint32_t address = 0;  // IPv4, host byte order
    uint32_t netmask = 0;  // host byte order
    uint32_t gateway = 0;  // default gateway through this interface, host order; 0 = none
    uint8_t mac[NET_MAC_BYTES] = {};
    bool has_mac = false;
};

// Results of Host_Addresses.
enum : int {
    NET_HOST_OK = 0,
    NET_HOST_NAME_FAILED = 1,    // the host name could not be read
    NET_HOST_LOOKUP_FAILED = 2,  // the name did not resolve
};

class NetAdapters {
  public:
    virtual ~NetAdapters() = default;
    // The adapter the client uses: the one named preferred when it has an IPv4 address,
    // else the first that is up, not loopback, with an IPv4 address. False when none.
    virtual bool Read_Adapter(const std::string& preferred, NetAdapterInfo* out) = 0;
    // Every adapter with an IPv4 address, in the system's order.
    virtual std::vector<NetAdapterInfo> List() = 0;
    // The host name and the IPv4 addresses (host order) it resolves to, in order.
    // NET_HOST_OK, or a failure with the system's error code in *error.
    virtual int Host_Addresses(std::string* host_name, std::vector<uint32_t>* addresses,
                               int* error) = 0;
};

// The installed implementation (the real one unless a test installed another).
NetAdapters& Platform_Net_Adapters();
// Installs an implementation (kept by the caller); nullptr puts the real one back.
void Platform_Set_Net_Adapters(NetAdapters* adapters);

// getifaddrs for addresses; the MAC from <sys_root>/<name>/address; the gateway from the
// default routes of route_file. The paths are parameters so tests can point them at files.
class RealNetAdapters final : public NetAdapters {
  public:
    explicit RealNetAdapters(std::string sys_root = "/sys/class/net",
                             std::string route_file = "/proc/net/route");
    bool Read_Adapter(const std::string& preferred, NetAdapterInfo* out) override;
    std::vector<NetAdapterInfo> List() override;
    int Host_Addresses(std::string* host_name, std::vector<uint32_t>* addresses,
                       int* error) override;

    // "aa:bb:cc:dd:ee:ff" into six bytes; false for anything else.
    static bool Parse_Mac(const std::string& text, uint8_t mac[NET_MAC_BYTES]);
    // The default gateway (host order) of interface name in route table text; 0 = none.
    static uint32_t Parse_Default_Gateway(const std::string& route_text, const std::string& name);

  private:
    bool Read_Mac(const std::string& name, uint8_t mac[NET_MAC_BYTES]) const;
    uint32_t Read_Gateway(const std::string& name) const;

    const std::string sys_root_;
    const std::string route_file_;
};

// Answers from its fields; counts the calls.
class FakeNetAdapters final : public NetAdapters {
  public:
    bool Read_Adapter(const std::string& preferred, NetAdapterInfo* out) override;
    std::vector<NetAdapterInfo> List() override;
    int Host_Addresses(std::string* host_name, std::vector<uint32_t>* addresses,
                       int* error) override;

    void Set_Adapters(std::vector<NetAdapterInfo> adapters);
    void Set_Host(std::string name, std::vector<uint32_t> addresses, int result = NET_HOST_OK);
    int Adapter_Reads() const;

  private:
    mutable std::mutex mutex_;
    std::vector<NetAdapterInfo> adapters_;  // the first is the default choice
    std::string host_name_ = "qvtest";
    std::vector<uint32_t> host_addresses_;
    int host_result_ = NET_HOST_OK;
    int adapter_reads_ = 0;
};

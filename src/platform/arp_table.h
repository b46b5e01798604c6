// The system's neighbour (ARP) table and the probe datagrams that make the system fill it.
// The real implementation reads /proc/net/arp and sends probes with sendto; tests install
// the fake, which learns entries when probed and sends nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

constexpr int ARP_MAC_BYTES = 6;

struct ArpEntry {
    uint32_t address = 0;  // IPv4, host byte order
    uint8_t mac[ARP_MAC_BYTES] = {};
    bool complete = false;  // the system has resolved the hardware address
    std::string device;
};

class ArpTable {
  public:
    virtual ~ArpTable() = default;
    // Every IPv4 entry of the table. False with the errno in *error when it cannot be read.
    virtual bool Read(std::vector<ArpEntry>* out, int* error) = 0;
    // Sends one probe datagram from the UDP socket fd to address:port (host order): the
    // bytes sent, or -1.
    virtual int Send_Probe(int socket_fd, uint32_t address, uint16_t port, const void* bytes,
                           size_t length) = 0;
};

// The installed implementation (the real one unless a test installed another).
ArpTable& Platform_Arp_Table();
// Installs an implementation (kept by the caller); nullptr puts the real one back.
void Platform_Set_Arp_Table(ArpTable* table);

class RealArpTable final : public ArpTable {
  public:
    explicit RealArpTable(std::string path = "/proc/net/arp");
    bool Read(std::vector<ArpEntry>* out, int* error) override;
    int Send_Probe(int socket_fd, uint32_t address, uint16_t port, const void* bytes,
                   size_t length) override;

    // The entries of /proc/net/arp text: the heading and lines that do not parse are
    // skipped; an entry is complete when its flags carry ATF_COM and its address is not zero.
    static std::vector<ArpEntry> Parse(const std::string& text);

  private:
    const std::string path_;
};

// A table in memory. A probe to an address it was told to learn adds that entry.
class FakeArpTable final : public ArpTable {
  public:
    bool Read(std::vector<ArpEntry>* out, int* error) override;
    int Send_Probe(int socket_fd, uint32_t address, uint16_t port, const void* bytes,
                   size_t length) override;

    void Set_Entries(std::vector<ArpEntry> entries);
    // The next probe to address adds a complete entry with this MAC.
    void Learn_On_Probe(uint32_t address, const uint8_t mac[ARP_MAC_BYTES]);
    // Reads fail with error (0: they succeed again).
    void Set_Read_Error(int error);
    // Probes to address fail (-1).
    void Fail_Probe(uint32_t address);
    // The addresses probed, in order, and the bytes and port of the last probe.
    std::vector<uint32_t> Probes() const;
    std::string Last_Probe_Bytes() const;
    uint16_t Last_Probe_Port() const;
    int Reads() const;

  private:
    mutable std::mutex mutex_;
    std::vector<ArpEntry> entries_;
    std::map<uint32_t, ArpEntry> learn_;
    std::vector<uint32_t> fail_;
    int read_error_ = 0;
    int reads_ = 0;
    std::vector<uint32_t> probes_;
    std::string last_bytes_;
    uint16_t last_port_ = 0;
};

/*
 * Answers adapter queries by reading small files under sys_root, one folder per interface, and
 * logs the results. The two queries that take a name pass it through Plain_Name before a path is
 * built from it, and the enumeration uses the same check to drop directory entries. Nothing is
 * kept between calls.
 */
#include "platform/adapter_queries.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <vector>

#include "basecode/logger.h"
#include "platform/net_adapters.h"

namespace {

constexpr const char* Default_Friendly_Name = "NIC Adapter";

// An interface name can name nothing outside the root.
bool Plain_Name(const std::string& name) {
    // The length 3 is needed because the set ends in a NUL, which a plain C string would cut off.
    // Without it a name with an embedded NUL would pass here and be shortened by c_str().
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool Read_Adapter_Line(const std::string& path, std::string* line) {
    std::ifstream in(path);
    return in.is_open() && static_cast<bool>(std::getline(in, *line));
}

}  // namespace

int Platform_Query_Oid_List(const std::string& device, const std::string& sys_root) {
    const std::string base = sys_root + "/" + device;
    if (!Plain_Name(device) || !Exists(base)) {
        // A refused name gives EINVAL, logged as 0x00000016, and a missing interface ENOENT,
        // logged as 0x00000002.
        const int error = Plain_Name(device) ? ENOENT : EINVAL;
        Log_Info("OID_GEN_SUPPORTED_LIST - error=0x%8.8X\n", static_cast<unsigned>(error));
        return error;
    }
    const bool wireless = Exists(base + "/wireless") || Exists(base + "/phy80211");
    Log_Info("network: WLAN mode=%s\n", wireless ? "enabled" : "disabled");
    return 0;
}

const char* Platform_Get_Media_State(const std::string& adapter, uint8_t* mac,
                                     const std::string& sys_root) {
    if (!Plain_Name(adapter)) return "Unknown";
    const std::string base = sys_root + "/" + adapter;
    std::string text;
    // Parsed into a local first, so text that does not parse leaves the caller's mac as it was.
    // This comes before the carrier check, so a down interface can still yield its address.
    uint8_t bytes[NET_MAC_BYTES];
    if (mac != nullptr && Read_Adapter_Line(base + "/address", &text) &&
        RealNetAdapters::Parse_Mac(text, bytes))
        std::copy(bytes, bytes + NET_MAC_BYTES, mac);
    // Reading the carrier of an interface that is down fails: its state is not known.
    if (!Read_Adapter_Line(base + "/carrier", &text)) return "Unknown";
    if (text == "1") return "Connected";
    if (text == "0") return "Disconnected";
    return "Unknown";
}

int EnumerateDevices(const std::string& sys_root) {
    DIR* dir = ::opendir(sys_root.c_str());
    if (dir == nullptr) {
        Log_Info("EnumerateDevices: terminated abnormally:\n\n Error=%d\n", errno);
        return -1;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (Plain_Name(name) && name != "lo") names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no particular order; sorting keeps the numbers stable between calls.
    std::sort(names.begin(), names.end());
    int number = 0;
    for (const std::string& name : names)
        Log_Info("%2d. %s\n     - %s\n", ++number, Default_Friendly_Name, name.c_str());
    return number;
}

/*
 * Keeps registry values as text entries in the profile store and builds the device's own settings
 * on top of them. A RegRequest names the entry by root, key and value; Decode and Encode convert
 * between the stored text and the typed data that *type selects. The UID, autostart, start-up and
 * network helpers reach the store mostly through four small wrappers, which point a request at
 * local buffers for the length of one call. Nothing is cached here, so each read sees what the
 * store holds at that moment.
 */
#include "platform/device_registry.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "platform/file_layer.h"
#include "platform/net_adapters.h"
#include "platform/paths.h"
#include "platform/profile_store.h"
#include "platform/utf.h"

namespace {

constexpr int Platform_Code = 16;
constexpr const char* Run_Directory_Option = "/SETRUNDIR";
constexpr const char* Network_Address_Unset = "204C4F43414C";

// MAC texts that name no real adapter, and UIDs that a MAC-derived one may replace.
constexpr const char* Refused_Mac_Texts[] = {"313031303232", "313335303142", "313532333332",
                                             "353046303036", "000000000000"};
// Holds both placeholder UIDs of the header and two of the refused MAC texts. A stored UID outside
// this list counts as real and is kept unless the caller forces the change.
constexpr const char* Replaceable_Uids[] = {"A0DEADBEEF0D", "313031303232", "313532333332",
                                            "000000000000"};

// The comparison is exact, including letter case. N is deduced from the array, so an entry can be
// added to a list without changing a count.
template <size_t N>
bool One_Of(const std::string& text, const char* const (&list)[N]) {
    for (const char* item : list)
        if (text == item) return true;
    return false;
}

std::string Section_Of(const RegRequest& r) {
    return Devreg_Section(r.root, r.key);
}
std::string Name_Of(const RegRequest& r) {
    return Utf16_To_Utf8(r.value);
}

// The stored text of the value; nothing when missing.
std::optional<std::string> Stored(const RegRequest& r) {
    // Two different defaults tell a missing entry from any stored text.
    const std::string a = Profile_Get_String(Section_Of(r), Name_Of(r), "\x01");
    // A stored text that happens to be "\x01" looks missing here, but the second read then returns
    // "\x01" instead of "\x02", so it is still found.
    if (a != "\x01") return a;
    const std::string b = Profile_Get_String(Section_Of(r), Name_Of(r), "\x02");
    if (b != "\x02") return b;
    return std::nullopt;
}

// Decodes the stored text into the request's data.
bool Decode(const RegRequest& r, const std::string& text) {
    if (r.type == nullptr || r.size == nullptr || r.data == nullptr) return false;
    switch (*r.type) {
        case DEVREG_SZ: {
            const std::u16string wide = Utf8_To_Utf16(text);
            // The terminator counts: "AB" needs (2 + 1) * 2 = 6 bytes. With a capacity of 4 the
            // read fails and leaves data and *size as they were.
            const size_t bytes = (wide.size() + 1) * sizeof(char16_t);
            if (bytes > *r.size) return false;
            std::memcpy(r.data, wide.c_str(), bytes);
            *r.size = static_cast<uint32_t>(bytes);
            return true;
        }
        case DEVREG_DWORD: {
            // An empty text would otherwise parse as 0 with nothing left over, and pass for a
            // stored zero.
            if (*r.size < sizeof(uint32_t) || text.empty()) return false;
            char* end = nullptr;
            const long long v = std::strtoll(text.c_str(), &end, 10);
            // Takes the signed and the unsigned 32-bit range: "-1" becomes 4294967295, while "12x"
            // fails because parsing stops at the x. Numbers too long for strtoll saturate and fail
            // the range test.
            if (*end != 0 || v < INT32_MIN || v > UINT32_MAX) return false;
            const auto value = static_cast<uint32_t>(v);
            // Copied bytewise because data is an untyped pointer that need not be aligned for a
            // 32-bit store.
            std::memcpy(r.data, &value, sizeof(value));
            *r.size = sizeof(value);
            return true;
        }
        case DEVREG_BINARY: {
            const auto bytes = Profile_Decode_Binary(text);
            if (!bytes || bytes->size() > *r.size) return false;
            std::memcpy(r.data, bytes->data(), bytes->size());
            *r.size = static_cast<uint32_t>(bytes->size());
            return true;
        }
        default:
            return false;
    }
}

// The request's data as stored text.
std::optional<std::string> Encode(const RegRequest& r) {
    if (r.type == nullptr || r.size == nullptr || r.data == nullptr) return std::nullopt;
    switch (*r.type) {
        case DEVREG_SZ: {
            const auto* text = static_cast<const char16_t*>(r.data);
            size_t n = 0;
            // Stops at the terminator or at the capacity, whichever comes first, so an
            // unterminated buffer is not overrun. The terminator itself is not stored.
            while (n < *r.size / sizeof(char16_t) && text[n] != 0)
                ++n;
            return Utf16_To_Utf8(std::u16string_view(text, n));
        }
        case DEVREG_DWORD: {
            if (*r.size < sizeof(uint32_t)) return std::nullopt;
            uint32_t value = 0;
            std::memcpy(&value, r.data, sizeof(value));
            // Written as unsigned, so a value read from "-1" goes back as "4294967295".
            return std::to_string(value);
        }
        case DEVREG_BINARY: {
            const auto* bytes = static_cast<const uint8_t*>(r.data);
            return Profile_Encode_Binary(std::vector<uint8_t>(bytes, bytes + *r.size));
        }
        default:
            return std::nullopt;
    }
}

// Backing storage for a text request: 64 UTF-16 units, 128 bytes, which leaves 63 for the text and
// one for the terminator. Type and size live here too because the request only points at them.
struct TextValue {
    std::u16string buffer = std::u16string(64, u'\0');
    uint32_t type = DEVREG_SZ;
    uint32_t size = 64 * sizeof(char16_t);
};

// The request borrows v's buffer, type and size, so v must outlive it, and its buffer must have
// its final length before this call.
RegRequest Text_Request(DevregRoot root, const char* key, const char* value, TextValue* v) {
    RegRequest r;
    r.root = root;
    r.key = Utf8_To_Utf16(key);
    r.value = Utf8_To_Utf16(value);
    r.data = v->buffer.data();
    r.type = &v->type;
    r.size = &v->size;
    return r;
}

// With create, a missing value is stored as initial and the call succeeds with that text in out. A
// stored text of more than 63 units fails the read instead of being cut, and out is set only on
// success.
bool Read_Registry_Text(DevregRoot root, const char* key, const char* value, std::string* out,
                        bool create = false, const std::string& initial = {}) {
    TextValue v;
    const std::u16string wide = Utf8_To_Utf16(initial);
    // Copying at most 63 units leaves the last one zero, so the buffer stays terminated.
    std::copy(wide.begin(), wide.begin() + std::min<size_t>(wide.size(), 63), v.buffer.begin());
    const RegRequest r = Text_Request(root, key, value, &v);
    if (!Devreg_Read(r, create)) return false;
    *out = Utf16_To_Utf8(v.buffer.c_str());
    return true;
}

// The buffer is sized to the text, not to the default 64 units: "91" gives 3 units and a size of 6
// bytes.
bool Write_Text(DevregRoot root, const char* key, const char* value, const std::string& text) {
    TextValue v;
    v.buffer = Utf8_To_Utf16(text);
    v.buffer.push_back(0);
    v.size = static_cast<uint32_t>(v.buffer.size() * sizeof(char16_t));
    return Devreg_Write(Text_Request(root, key, value, &v));
}

// On failure *out keeps its old value, so callers preset what they want to see then.
bool Read_Dword(DevregRoot root, const char* key, const char* value, uint32_t* out) {
    uint32_t type = DEVREG_DWORD, size = sizeof(uint32_t);
    RegRequest r;
    r.root = root;
    r.key = Utf8_To_Utf16(key);
    r.value = Utf8_To_Utf16(value);
    r.data = out;
    r.type = &type;
    r.size = &size;
    return Devreg_Read(r, false);
}

bool Write_Dword(DevregRoot root, const char* key, const char* value, uint32_t data) {
    uint32_t type = DEVREG_DWORD, size = sizeof(uint32_t);
    RegRequest r;
    r.root = root;
    r.key = Utf8_To_Utf16(key);
    r.value = Utf8_To_Utf16(value);
    r.data = &data;
    r.type = &type;
    r.size = &size;
    return Devreg_Write(r);
}

}  // namespace

// Only the exact spelling of the own key under the current user becomes "Settings"; the same key
// under the local machine gets the prefix. For example, the local machine's "init" becomes
// "HKEY_LOCAL_MACHINE\init".
std::string Devreg_Section(DevregRoot root, std::u16string_view key) {
    const std::string text = Utf16_To_Utf8(key);
    if (root == DEVREG_CURRENT_USER && text == Devreg_Own_Key) return "Settings";
    return std::string(root == DEVREG_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE\\"
                                                    : "HKEY_CURRENT_USER\\") +
           text;
}

// A value that exists but does not decode, through a wrong type or too small a buffer, returns
// false and is not overwritten, even with create. When the value is created, the caller's data
// already holds the result.
bool Devreg_Read(const RegRequest& request, bool create) {
    if (const auto text = Stored(request)) return Decode(request, *text);
    return create && Devreg_Write(request);
}

// Data that cannot be encoded fails before the store is touched.
bool Devreg_Write(const RegRequest& request) {
    const auto text = Encode(request);
    return text && Profile_Write_String(Section_Of(request), Name_Of(request), *text);
}

bool Devreg_Create_Key(const RegRequest&) {
    return true;
}

// Uses only root, key and value; the data, type and size pointers may stay null.
bool Devreg_Delete_Value(const RegRequest& request) {
    return Profile_Delete_Entry(Section_Of(request), Name_Of(request));
}

// Goes through Devreg_Get_Uid, so asking also writes the unset placeholder when no real UID is
// stored.
std::string Devreg_Stored_Uid() {
    std::string uid;
    return Devreg_Get_Uid(&uid) == 1 ? uid : std::string();
}

int Devreg_Get_Uid(std::string* out) {
    std::string uid;
    // Create with an empty initial text turns a missing value into an empty one, which the next
    // test then sends to the placeholder write below. A stored "000000000000" ends up there as
    // well. On that path out is left alone.
    if (Read_Registry_Text(DEVREG_CURRENT_USER, Devreg_Own_Key, Devreg_Uid_Value, &uid, true) &&
        !uid.empty() && uid != Devreg_Uid_Unset && uid != Devreg_Uid_Zero) {
        if (out != nullptr) *out = uid;
        Log_Info("------- uid -------\n");
        Log_Info("uid=%s\n", uid.c_str());
        return 1;
    }
    Write_Text(DEVREG_CURRENT_USER, Devreg_Own_Key, Devreg_Uid_Value, Devreg_Uid_Unset);
    return 0;
}

int Devreg_Store_Mac_Uid(const char* text, bool force) {
    const std::string mac = text != nullptr ? text : "";
    // This comes before force is looked at, so a refused text is not stored even when forced.
    if (mac.empty() || One_Of(mac, Refused_Mac_Texts)) {
        Log_Info("------- uid -------\n");
        Log_Info("mac: invalid entry!\n");
        return 0;
    }
    std::string stored;
    // A missing or empty UID is treated as the zero one, which is in the replaceable list, so a
    // first MAC gets stored without force.
    if (!Read_Registry_Text(DEVREG_CURRENT_USER, Devreg_Own_Key, Devreg_Uid_Value, &stored) ||
        stored.empty())
        stored = Devreg_Uid_Zero;
    // For example, a stored "A0DEADBEEF0D" gives way to the MAC, while a stored "001122334455"
    // stays and the result is 0.
    if (!force && !One_Of(stored, Replaceable_Uids)) return 0;
    if (!Write_Text(DEVREG_CURRENT_USER, Devreg_Own_Key, Devreg_Uid_Value, mac)) return 0;
    Log_Info("mac: %s\n", mac.c_str());
    return 1;
}

bool Devreg_Write_Uid(const char* text) {
    std::string stored;
    // The old text is read only to prove that the value exists; what it says does not matter.
    if (text == nullptr ||
        !Read_Registry_Text(DEVREG_CURRENT_USER, Devreg_Own_Key, Devreg_Uid_Value, &stored))
        return false;
    return Write_Text(DEVREG_CURRENT_USER, Devreg_Own_Key, Devreg_Uid_Value, text);
}

int Devreg_Load_Uid(std::string* text, const std::string& configured) {
    // The random option must be tested by name: "[random_uid]" is itself 12 characters long and
    // would pass the length test.
    if (text == nullptr || *text != Devreg_Uid_Zero || configured == Devreg_Random_Uid_Option ||
        configured.size() != Devreg_Uid_Chars)
        return 0;
    // The write comes first, so the caller's text changes only once the store holds the same UID.
    if (!Write_Text(DEVREG_CURRENT_USER, Devreg_Own_Key, Devreg_Uid_Value, configured)) return 0;
    *text = configured;
    return 1;
}

std::string Devreg_Startup_Folder() {
    return Platform_Config_Home() + "/autostart";
}

int Devreg_Set_Autostart() {
    if (Platform_File_Exists(Devreg_Startup_Folder() + "/" + Devreg_Startup_Shortcut)) {
        // Passing true keeps the RunOnce value while CFG_AUTO_RUN is set, so a shortcut removes it
        // only when that setting is 0.
        Devreg_Clear_Autostart(true);
        return 1;
    }
    const std::string command = Platform_Executable_Path() + " " + Run_Directory_Option;
    std::string stored;
    // Writes only when the value is missing, unreadable or different, which spares the store a
    // write at each call. A changed program path is picked up this way.
    if (!Read_Registry_Text(DEVREG_CURRENT_USER, Devreg_Run_Once_Key, Devreg_Run_Once_Value,
                            &stored) ||
        stored != command)
        Write_Text(DEVREG_CURRENT_USER, Devreg_Run_Once_Key, Devreg_Run_Once_Value, command);
    return 1;
}

// With force true the removal depends on CFG_AUTO_RUN being 0; with force false the value is
// removed whatever the setting says.
void Devreg_Clear_Autostart(bool force) {
    if (force && Config_Memory(CFG_AUTO_RUN).value != 0) return;
    Profile_Delete_Entry(Devreg_Section(DEVREG_CURRENT_USER, Utf8_To_Utf16(Devreg_Run_Once_Key)),
                         Devreg_Run_Once_Value);
}

int Devreg_Dgram_Buffers() {
    Log_Info("------- udp buffers -------\n");
    uint32_t buffers = 0;
    if (Read_Dword(DEVREG_LOCAL_MACHINE, "Comm\\Afd", "DgramBuffer", &buffers)) {
        Log_Info("DgramBuffers=%d\n", static_cast<int>(buffers));
        // Compared as signed, so a stored 16 is raised to 32, and so is 4294967295, which reads as
        // -1 here. The number in the log line tells the cases apart: (1) the value was too low,
        // (2) it could not be read.
        if (static_cast<int>(buffers) >= Devreg_Dgram_Buffers_Min) return 1;
        Write_Dword(DEVREG_LOCAL_MACHINE, "Comm\\Afd", "DgramBuffer", Devreg_Dgram_Buffers_Min);
        Log_Info("new DgramBuffers(1)=%d\n", Devreg_Dgram_Buffers_Min);
        return 0;
    }
    Write_Dword(DEVREG_LOCAL_MACHINE, "Comm\\Afd", "DgramBuffer", Devreg_Dgram_Buffers_Min);
    Log_Info("new DgramBuffers(2)=%d\n", Devreg_Dgram_Buffers_Min);
    return 0;
}

int Devreg_Obex_Server_State() {
    Log_Info("------- scanner -------\n");
    uint32_t state = 0;
    if (!Read_Dword(DEVREG_CURRENT_USER, "Software\\Microsoft\\OBEX\\Settings", "ServerState",
                    &state))
        return -1;
    Log_Info("ServerState=%d\n", static_cast<int>(state));
    return static_cast<int>(state);
}

int Devreg_Init_Order() {
    std::string depend91, launch91, depend92;
    const bool present = Read_Registry_Text(DEVREG_LOCAL_MACHINE, "init", "Depend91", &depend91) &&
                         Read_Registry_Text(DEVREG_LOCAL_MACHINE, "init", "Launch91", &launch91) &&
                         Read_Registry_Text(DEVREG_LOCAL_MACHINE, "init", "Depend92", &depend92);
    // Launch91 only has to be non-empty; it is not compared with this program's path. If one entry
    // is missing or wrong, all three are written again.
    if (present && depend91 == "91" && depend92 == "91" && !launch91.empty()) return 1;
    // The chain stops at the first failed write, so a result of -1 can leave the earlier entries
    // changed.
    const bool written = Write_Text(DEVREG_LOCAL_MACHINE, "init", "Depend91", "91") &&
                         Write_Text(DEVREG_LOCAL_MACHINE, "init", "Launch91", Platform_Executable_Path()) &&
                         Write_Text(DEVREG_LOCAL_MACHINE, "init", "Depend92", "91");
    return written ? 0 : -1;
}

bool Devreg_Rotation(int landscape_mode) {
    // LandscapeMode is written only after the automatic orientation has been switched off
    // successfully.
    return Write_Dword(DEVREG_LOCAL_MACHINE, "Services\\IST\\Settings\\ROTATION",
                       "AutoOrientationEnable", 0) &&
           Write_Dword(DEVREG_LOCAL_MACHINE, "System\\GDI\\ROTATION", "LandscapeMode",
                       static_cast<uint32_t>(landscape_mode));
}

bool Devreg_Adapter_Association(const std::string& service, uint32_t* association) {
    // The name becomes one component of the key, so a slash or backslash in it would lead to a
    // different key.
    if (service.empty() || service.find_first_of("\\/") != std::string::npos) return false;
    const std::string key = "\\Comm\\" + service + "\\Parms";
    return Read_Dword(DEVREG_LOCAL_MACHINE, key.c_str(), "Association", association);
}

bool Devreg_Ppp_Address(std::string* address) {
    return Read_Registry_Text(DEVREG_LOCAL_MACHINE, "Comm\\ppp1\\Parms\\TcpIp", "IpAddress",
                              address);
}

uint32_t Devreg_Dialup_Address() {
    std::string text;
    in_addr address{};
    if (!Devreg_Ppp_Address(&text) || inet_pton(AF_INET, text.c_str(), &address) != 1) return 0;
    return ntohl(address.s_addr);
}

std::vector<std::string> Devreg_List_Adapters() {
    std::vector<std::string> lines;
    int number = 0;
    for (const NetAdapterInfo& adapter : Platform_Net_Adapters().List()) {
        char line[160];
        // The number counts adapters from 0, not lines, so a MAC line carries none: "[0] wlan0"
        // may be followed by "0A1B2C3D4E5F". A name too long for the buffer is cut.
        std::snprintf(line, sizeof(line), "[%d] %s", number++,
                      adapter.name.empty() ? "Unknown" : adapter.name.c_str());
        lines.emplace_back(line);
        if (adapter.has_mac) {
            const uint8_t* m = adapter.mac;
            std::snprintf(line, sizeof(line), "%02X%02X%02X%02X%02X%02X", m[0], m[1], m[2], m[3],
                          m[4], m[5]);
            lines.emplace_back(line);
        }
    }
    return lines;
}

bool Devreg_Network_Address(std::string* address) {
    std::string text;
    if (!Read_Registry_Text(DEVREG_LOCAL_MACHINE, "Comm\\NETWLAN1\\Parms", "NetworkAddress",
                            &text) ||
        text.empty() || text == Network_Address_Unset)
        return false;
    // A null address just asks whether one is configured.
    if (address != nullptr) *address = text;
    return true;
}

int Devreg_Platform_Code() {
    return Platform_Code;
}
void Devreg_Platform_Init() {}
void Devreg_Display_Hook() {}
bool Devreg_File_Locked() {
    return false;
}

// The device's registry values (its UID, the autostart entry, a few device and network values)
// kept on the per-user profile store: a key becomes the store section "<root>\<key>", except the
// program's own settings key, which is the store's "Settings" section. Nothing here touches the
// system's own network configuration. No locking beyond the store's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum DevregRoot : int {
    DEVREG_CURRENT_USER = 1,
    DEVREG_LOCAL_MACHINE = 2,
};

// Value types.
enum : uint32_t {
    DEVREG_SZ = 1,      // UTF-16 text, zero-terminated; kept as UTF-8 text
    DEVREG_BINARY = 3,  // kept as hex digits
    DEVREG_DWORD = 4,   // 32 bits; kept as a decimal number
};

// One registry access: *type says how data is read and written; *size is data's size in
// bytes (in: its capacity, out: the bytes the value holds).
struct RegRequest {
    DevregRoot root = DEVREG_CURRENT_USER;
    std::u16string key;
    std::u16string value;
    void* data = nullptr;
    uint32_t* type = nullptr;
    uint32_t* size = nullptr;
};

// The program's own key under the current user, and the UID value in it.
constexpr const char* Devreg_Own_Key = "Software\\Quorvantel Corporation\\Quorvantel\\Settings";
constexpr const char* Devreg_Uid_Value = "wKZ_UID";
constexpr const char* Devreg_Uid_Unset = "A0DEADBEEF0D";
constexpr const char* Devreg_Uid_Zero = "000000000000";
constexpr size_t Devreg_Uid_Chars = 12;
// The autostart value and the start-up shortcut that takes its place.
constexpr const char* Devreg_Run_Once_Key = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const char* Devreg_Run_Once_Value = "Quorvantel Client";
constexpr const char* Devreg_Startup_Shortcut = "Quorvantel Windows Client.lnk";
constexpr int Devreg_Dgram_Buffers_Min = 32;

// The store section of a key.
std::string Devreg_Section(DevregRoot root, std::u16string_view key);

// Reads the value; when it is missing and create is set, writes the given data as the value.
bool Devreg_Read(const RegRequest& request, bool create);
bool Devreg_Write(const RegRequest& request);
// Keys need no creation in the store: they appear with their first value. True.
bool Devreg_Create_Key(const RegRequest& request);
bool Devreg_Delete_Value(const RegRequest& request);

// The stored UID into out: 1; 0 (and "A0DEADBEEF0D" stored) when it is missing or unset.
int Devreg_Get_Uid(std::string* out);
// The stored UID as Devreg_Get_Uid finds it; empty when none is stored.
std::string Devreg_Stored_Uid();
// Stores a MAC-derived UID unless it is refused or a real UID is kept (unless forced); 1 when
// stored. An empty text means no MAC is known.
int Devreg_Store_Mac_Uid(const char* text, bool force);
// Writes the UID when the value exists already.
bool Devreg_Write_Uid(const char* text);
// The configured UID as the device UID's value: "[random_uid]" asks for a generated one instead.
constexpr const char* Devreg_Random_Uid_Option = "[random_uid]";
// For a text still at "000000000000": unless the configured text asks for a random UID, writes
// it as the device UID when it has exactly 12 characters and takes it into the text. 1 when
// written, else 0.
int Devreg_Load_Uid(std::string* text, const std::string& configured);

// The folder a start-up shortcut would be in: <config home>/autostart.
std::string Devreg_Startup_Folder();
// Keeps the RunOnce value as the program's path and "/SETRUNDIR"; a start-up shortcut wins
// and removes the value instead. 1.
int Devreg_Set_Autostart();
// Removes the RunOnce value unless forced while autostart is configured.
void Devreg_Clear_Autostart(bool force);

// "Comm\Afd" DgramBuffer raised to 32: 1 it was enough, 0 it was set.
int Devreg_Dgram_Buffers();
// The OBEX server state logged; -1 when it cannot be read.
int Devreg_Obex_Server_State();
// The start-up launch entries: 1 present, 0 written now, -1 failed.
int Devreg_Init_Order();
// Sets the landscape mode and switches the automatic orientation off; true when written.
bool Devreg_Rotation(int landscape_mode);
bool Devreg_Adapter_Association(const std::string& service, uint32_t* association);
bool Devreg_Ppp_Address(std::string* address);
// The dial-up link's address (host order) from the PPP value; 0 when none is stored or it is
// not a dotted IPv4 address.
uint32_t Devreg_Dialup_Address();
// "[%d] %s" per adapter (its name, "Unknown" without one) and its MAC "%02X..%02X".
std::vector<std::string> Devreg_List_Adapters();
// The configured network address; false when missing or the unset "204C4F43414C".
bool Devreg_Network_Address(std::string* address);
int Devreg_Platform_Code();
void Devreg_Platform_Init();
void Devreg_Display_Hook();
bool Devreg_File_Locked();

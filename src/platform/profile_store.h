// The per-user profile store: the framework profile of the window side (section "Settings"
// and the window sections) and the device's registry values, kept as one small ini file
// $XDG_CONFIG_HOME/quorvantel/Quorvantel Corporation.ini, named after the company key.
// No Qt: the engine uses it too. Any thread may call any function.
//
// Writes return once queued: every read of this process sees them at once, and a writer
// thread of the store's own puts them in the file, the changes queued together in one
// rewrite, so no caller waits for the disk. Profile_Flush waits until the file holds them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The company key the profile lives under; it names the store's file.
constexpr const char* Profile_Company_Key = "Quorvantel Corporation";

// The store's file: <config home>/quorvantel/<company key>.ini.
std::string Profile_Store_Path();

// The entry's value; default_value when the entry is missing or the file is missing, damaged
// or unreadable. An entry that is present but empty reads as "".
std::string Profile_Get_String(const std::string& section, const std::string& entry,
                               const std::string& default_value);
// The entry read as a decimal number; default_value when it is missing or not a whole number
// that fits an int.
int Profile_Get_Int(const std::string& section, const std::string& entry, int default_value);

// Writes section/entry = value by rewriting the whole file through a temporary file in the same
// folder (mode 0600, folder 0700 when created), synced before it takes the old one's place. False,
// and nothing written, when a name or the value holds CR, LF or NUL, a name is empty or cannot be
// stored (a section name holding ']', an entry name holding '=' or starting with '[', ';' or '#'),
// or the file exists but cannot be read whole (so a write never drops what the file held).
bool Profile_Write_String(const std::string& section, const std::string& entry,
                          const std::string& value);
// One entry of Profile_Write_Entries.
struct ProfileEntry {
    std::string entry;
    std::string value;
};
// Writes the entries of one section together: one rewrite of the file holds them all. An
// entry Profile_Write_String would refuse is left out; false when any was, or when the file
// exists but cannot be read whole (then nothing is written).
bool Profile_Write_Entries(const std::string& section, const std::vector<ProfileEntry>& entries);
// value as "%d".
bool Profile_Write_Int(const std::string& section, const std::string& entry, int value);
// Removes the entry. True when it is gone afterwards (also when it never existed).
bool Profile_Delete_Entry(const std::string& section, const std::string& entry);
// Waits (a bounded time) until the file holds every change queued before the call. False when
// some are not in it: the time ran out, or the file could not be written (the changes stay
// queued, and the next change tries them again).
bool Profile_Flush();

// Binary values are kept as text of two upper-case hex digits per byte.
// The bytes of the text; nothing when it is not an even number of hex digits.
std::optional<std::vector<uint8_t>> Profile_Decode_Binary(std::string_view text);
std::string Profile_Encode_Binary(const std::vector<uint8_t>& bytes);
// The entry's bytes; nothing when it is missing, empty or damaged (bad digits, or another
// length than length when one is given).
std::optional<std::vector<uint8_t>> Profile_Get_Binary(const std::string& section,
                                                       const std::string& entry,
                                                       std::optional<size_t> length = {});
// As Profile_Write_String with the bytes' text.
bool Profile_Write_Binary(const std::string& section, const std::string& entry,
                          const std::vector<uint8_t>& bytes);

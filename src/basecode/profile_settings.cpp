/*
 * Builds a settings record in layers and moves it to and from one section of the profile. The
 * constructor starts from fixed defaults, lays configuration values over some of them and ends
 * with Load, which passes several of those members as the fallback for their own entries, so the
 * layers must come first. Saving gathers the values as UTF-8 text in an EntryList and hands them
 * to the profile in one call. Demo mode turns off the writes and the deletion, while reading goes
 * on as usual.
 */
#include "basecode/profile_settings.h"

#include <string>
#include <vector>

#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "basecode/unicode.h"
#include "platform/profile_store.h"
#include "platform/utf.h"

namespace {

constexpr const char16_t* Default_Host_Ip = u"192.168.0.1";
constexpr const char16_t* Default_Host_Port = u"3006";
constexpr const char16_t* Default_Screen_Font = u"-15,0,0,0,400,0,0,0,1,3,2,1,49,Andale Mono,0";
constexpr const char16_t* Default_Font_Family = u"Andale Mono";
constexpr const char16_t* Default_Font_Weight = u"bold";
constexpr const char* Default_Cursor_Type = "block";
constexpr const char* Default_Scroll_Bars = "partial";

constexpr int Weight_Normal = 400;
constexpr int Weight_Bold = 700;

constexpr size_t Setting_Text_Bytes = 256;

// Host-code-page text of the settings to UTF-16.
std::u16string Host_To_Wide(const std::string& text) {
    // The extra element keeps the buffer non-empty for empty text. The returned string takes its
    // length from n, so the unused tail is dropped.
    std::vector<char16_t> wide(text.size() + 1);
    const int n =
        Str_To_Wide_N(wide.data(), wide.size(), text.c_str(), static_cast<int>(text.size()));
    return std::u16string(wide.data(), static_cast<size_t>(n));
}

// Changes only a to z, whatever the locale; "Bold" becomes "BOLD" and other characters stay as
// they are.
std::u16string Upper_Ascii(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return text;
}

bool Equals_Ignore_Case(const std::u16string& a, const char16_t* b) {
    return Upper_Ascii(a) == Upper_Ascii(b);
}

// The profile is read as UTF-8, so the default is converted on the way in and the result on the
// way back.
std::u16string Read_Text(const char* entry, const std::u16string& default_value) {
    return Utf8_To_Utf16(
        Profile_Get_String(Profile_Settings_Section, entry, Utf16_To_Utf8(default_value)));
}

int Read_Int(const char* entry, int default_value) {
    return Profile_Get_Int(Profile_Settings_Section, entry, default_value);
}

// Values are gathered and written together, in one rewrite of the profile.
class EntryList {
  public:
    void Text(const char* entry, const std::u16string& value) {
        entries_.push_back(ProfileEntry{entry, Utf16_To_Utf8(value)});
    }
    void Int(const char* entry, int value) {
        entries_.push_back(ProfileEntry{entry, std::to_string(value)});
    }

    // True when every entry was written.
    bool Write() const {
        if (Profile_Write_Entries(Profile_Settings_Section, entries_)) return true;
        for (const ProfileEntry& e : entries_) {
            // The explicit length 3 keeps the NUL in the search set; a plain literal would end
            // before it. Only the entry's name is logged, and a failure with no such character in
            // any value logs nothing.
            if (e.value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
                LOG_ERROR("ProfileSettings::Save(%s)\n", e.entry.c_str());
        }
        return false;
    }

  private:
    std::vector<ProfileEntry> entries_;
};

}  // namespace

ProfileSettings::ProfileSettings() : ProfileSettings(true) {}

ProfileSettings::ProfileSettings(bool write_missing)
    : host_ip(Default_Host_Ip),
      host_port(Default_Host_Port),
      screen_font(Default_Screen_Font),
      font_family(Default_Font_Family),
      font_weight(Default_Font_Weight),
      write_missing_(write_missing) {
    char text[Setting_Text_Bytes];
    // An empty or failed read leaves the built-in address in place.
    if (Config_Get_String(CFG_HOST_IP, text, sizeof(text)) > 0) host_ip = Host_To_Wide(text);
    const int port = Config_Get_Int(CFG_HOST_PORT, 1);
    // Zero or a negative number keeps the built-in port; a positive one is stored as decimal text,
    // since the member is a string.
    if (port > 0) host_port = Utf8_To_Utf16(std::to_string(port));

    // The display's font follows the font settings in memory.
    font_size = Config_Memory(CFG_FONT_SIZE).value;
    const std::string family = Config_Memory(CFG_FONT_FAMILY).text;
    if (!family.empty()) font_family = Host_To_Wide(family);
    const std::string weight = Config_Memory(CFG_FONT_WEIGHT).text;
    // The upper-case form, such as "BOLD", still works in Get_Font_Weight, which ignores case.
    if (!weight.empty()) font_weight = Upper_Ascii(Host_To_Wide(weight));

    Load();
}

ProfileSettings::~ProfileSettings() = default;

void ProfileSettings::Load() {
    // The current member is the fallback here, so a second Load keeps its value when the entry is
    // missing. The ports and time-outs below go back to fixed numbers instead.
    host_ip = Read_Text("host_ip", host_ip);
    host_port = Read_Text("host_port", host_port);
    device_id = Read_Text("device_id", device_id);
    device_name = Read_Text("device_name", device_name);

    client_session_port = Read_Int("client_session_port", 0);
    client_query_port = Read_Int("client_query_port", 0);
    connect_timeout = Read_Int("connect_timeout", 5);
    session_timeout = Read_Int("session_timeout", 5);
    sync_timeout = Read_Int("sync_timeout", 2);
    sync_max_timeouts = Read_Int("sync_max_timeouts", 5);
    oor_timeout = Read_Int("oor_timeout", 1);
    oor_max_timeouts = Read_Int("oor_max_timeouts", 5);

    cursor_type = Read_Text("cursor_type", Utf8_To_Utf16(Default_Cursor_Type));
    // The empty default makes a missing entry and an empty one take the same branch below.
    scroll_bars = Read_Text("scroll_bars", u"");
    if (scroll_bars.empty()) {
        scroll_bars = Utf8_To_Utf16(Default_Scroll_Bars);
        if (write_missing_ && Ini_Get_Demo_Mode() == 0)
            Profile_Write_String(Profile_Settings_Section, "scroll_bars", Default_Scroll_Bars);
    }

    screen_rows = Read_Int("screen_rows", screen_rows);
    screen_cols = Read_Int("screen_cols", screen_cols);
    screen_font = Read_Text("screen_font", screen_font);
    font_family = Read_Text("font_family", Default_Font_Family);
    font_size = Read_Int("font_size", font_size);
    font_weight = Read_Text("font_weight", font_weight);
}

bool ProfileSettings::Save() {
    if (Ini_Get_Demo_Mode() != 0) return false;
    // A refused value does not cost the others.
    EntryList list;
    list.Text("host_ip", host_ip);
    list.Text("host_port", host_port);
    // An empty identity is left out of the list, so an entry already in the profile is not
    // overwritten with nothing.
    if (!device_id.empty()) list.Text("device_id", device_id);
    if (!device_name.empty()) list.Text("device_name", device_name);
    list.Int("client_session_port", client_session_port);
    list.Int("client_query_port", client_query_port);
    list.Int("connect_timeout", connect_timeout);
    list.Int("session_timeout", session_timeout);
    list.Int("sync_timeout", sync_timeout);
    list.Int("sync_max_timeouts", sync_max_timeouts);
    list.Int("oor_timeout", oor_timeout);
    list.Int("oor_max_timeouts", oor_max_timeouts);
    list.Text("cursor_type", cursor_type);
    list.Text("scroll_bars", scroll_bars);
    list.Int("screen_rows", screen_rows);
    list.Int("screen_cols", screen_cols);
    list.Text("screen_font", screen_font);
    list.Text("font_family", font_family);
    list.Int("font_size", font_size);
    list.Text("font_weight", font_weight);
    return list.Write();
}

bool ProfileSettings::Save_Font() {
    if (Ini_Get_Demo_Mode() != 0) return false;
    EntryList list;
    list.Text("screen_font", screen_font);
    list.Text("font_weight", font_weight);
    return list.Write();
}

// Any text other than "normal", including an empty one, counts as bold.
int ProfileSettings::Get_Font_Weight() const {
    return Equals_Ignore_Case(font_weight, u"normal") ? Weight_Normal : Weight_Bold;
}

// Emptying the member and saving would not be enough: Save skips an empty name, so the stored
// entry would return with the next Load. In demo mode the entry stays and only the member is
// emptied.
void ProfileSettings::Clear_Device_Name() {
    if (Ini_Get_Demo_Mode() == 0) Profile_Delete_Entry(Profile_Settings_Section, "device_name");
    device_name.clear();
}

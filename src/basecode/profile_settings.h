// The small copy of the connection, time-out and font settings that the window side keeps in
// the per-user profile, section "Settings". The configuration dialogs and the main window
// create one, read and change its members, and save it.
#pragma once

#include <string>

// The profile section that holds the record.
constexpr const char* Profile_Settings_Section = "Settings";

class ProfileSettings {
  public:
    // The defaults, then Load.
    ProfileSettings();
    // The same; without write_missing the load writes nothing back (an editor whose changes
    // may be dropped).
    explicit ProfileSettings(bool write_missing);
    ~ProfileSettings();

    // Reads every member from the profile. A missing or empty "scroll_bars" becomes "partial"
    // and is written back (not in demo mode).
    void Load();
    // Writes every member to the profile; "device_id" and "device_name" only when not empty.
    // Skipped in demo mode. True when every entry was written; false when skipped or when the
    // store refused an entry (one holding CR, LF or NUL).
    bool Save();
    // Writes "screen_font" and "font_weight" alone, as Save does: the entries the host
    // configuration sheet changes.
    bool Save_Font();
    // 400 when font_weight is "normal" (any case), else 700.
    int Get_Font_Weight() const;
    // Deletes the profile entry "device_name" (not in demo mode) and empties the member.
    void Clear_Device_Name();

    std::u16string host_ip;
    std::u16string host_port;
    std::u16string device_id;
    std::u16string device_name;
    int client_session_port = 0;
    int client_query_port = 0;
    int connect_timeout = 5;
    int session_timeout = 5;
    int sync_timeout = 2;
    int sync_max_timeouts = 5;
    int oor_timeout = 1;
    int oor_max_timeouts = 5;
    int screen_rows = 25;
    int screen_cols = 80;
    int font_size = 0;
    std::u16string screen_font;
    std::u16string font_family;
    std::u16string font_weight;
    std::u16string cursor_type;
    std::u16string scroll_bars;

  private:
    bool write_missing_ = true;
};

// What the configuration sheet's pages change while it is open. Nothing reaches a file, the
// profile or the settings in memory until the sheet is closed with OK and the changes are
// committed together; a Cancel drops them and leaves everything as it was. OK writes only what
// the pages changed, so every other entry of the files stays as the user had it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basecode/connections_writer.h"

class ProfileSettings;
class QWidget;

// The stop box for settings that could not be saved; file names the file, when known.
void Host_Cfg_Not_Saved_Box(QWidget* parent, const std::string& file);

class HostCfgWork {
  public:
    HostCfgWork();
    ~HostCfgWork();
    HostCfgWork(const HostCfgWork&) = delete;
    HostCfgWork& operator=(const HostCfgWork&) = delete;

    // Settings of quorvant.ini by row, as the pages show them: what a page set, else numbers as
    // loaded and texts as the file holds them (what the settings load reads).
    void Set_Int(int row, int value) { ints_[row] = value; }
    void Set_Text(int row, const std::string& text) { texts_[row] = text; }
    int Int(int row) const;
    std::string Text(int row) const;

    // The connection count the sheet works with (max_connections), 0 for one host.
    int connection_count = 0;
    // The rows of connections.ini to write, or none to leave the file alone.
    bool write_connections = false;
    std::vector<ConnectionRow> connections;
    // The desktop profile as the pages changed it; its font entries are saved on commit when
    // they changed.
    ProfileSettings& Profile();
    // Autostart to register (1), remove (-1) or leave (0).
    int autostart = 0;
    // The scanner's wedge entries are read again.
    bool wedge_reload = false;

    // Writes everything: connections.ini first (when its write fails the box says so, nothing
    // else is written and 0 is returned), then the changed settings in one write (when it fails the box says
    // so, nothing more is taken and 0 is returned), the list read again with its count (which
    // may have fallen) written back, the profile, the autostart and the scanner's wedge. 1.
    int Commit();

  private:
    // The profile's font or weight (in any letters) is not what it was.
    bool Profile_Font_Changed() const;
    // A row's value as the pages first saw it.
    int Loaded_Int(int row) const;
    const std::string& Loaded_Text(int row) const;

    std::map<int, int> ints_;
    std::map<int, std::string> texts_;
    mutable std::map<int, int> loaded_ints_;
    mutable std::map<int, std::string> loaded_texts_;
    int loaded_count_ = 0;
    std::unique_ptr<ProfileSettings> profile_;
    std::u16string loaded_screen_font_;
    std::u16string loaded_font_weight_;
};

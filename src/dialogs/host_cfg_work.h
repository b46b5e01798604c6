// What the configuration sheet's pages change while it is open. Nothing reaches a file, the
// profile or the settings in memory until the sheet is closed with OK and the changes are
// committed together; a Cancel drops them and leaves everything as it was.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basecode/connections_writer.h"

class ProfileSettings;

class HostCfgWork {
  public:
    HostCfgWork();
    ~HostCfgWork();
    HostCfgWork(const HostCfgWork&) = delete;
    HostCfgWork& operator=(const HostCfgWork&) = delete;

    // Settings of quorvant.ini by row, as the pages want them; the settings' own values
    // until a page sets them.
    void Set_Int(int row, int value) { ints_[row] = value; }
    void Set_Text(int row, const std::string& text) { texts_[row] = text; }
    int Int(int row) const;
    std::string Text(int row) const;

    // The connection count the sheet works with (max_connections), 0 for one host.
    int connection_count = 0;
    // The rows of connections.ini to write, or none to leave the file alone.
    bool write_connections = false;
    std::vector<ConnectionRow> connections;
    // The desktop profile as the pages changed it; saved on commit when changed.
    ProfileSettings& Profile();
    bool profile_changed = false;
    // Autostart to register (1), remove (-1) or leave (0).
    int autostart = 0;
    // The scanner's wedge entries are read again.
    bool wedge_reload = false;

    // Writes everything: connections.ini first (when its write fails nothing else is written
    // and 0 is returned), then the settings in one write, the profile, the autostart and the
    // scanner's wedge. 1.
    int Commit();

  private:
    std::map<int, int> ints_;
    std::map<int, std::string> texts_;
    std::unique_ptr<ProfileSettings> profile_;
};

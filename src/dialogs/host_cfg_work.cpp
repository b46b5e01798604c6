#include "dialogs/host_cfg_work.h"

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/ini_engine.h"
#include "basecode/pending_modules.h"
#include "basecode/profile_settings.h"
#include "basecode/settings_table.h"
#include "platform/device_registry.h"
#include "platform/system_actions.h"
#include "scanner/scan_symbology.h"
#include "scanner/scanner.h"

HostCfgWork::HostCfgWork() : connection_count(Config_Memory(CFG_MAX_CONNECTIONS).value) {}

HostCfgWork::~HostCfgWork() = default;

int HostCfgWork::Int(int row) const {
    const auto it = ints_.find(row);
    return it != ints_.end() ? it->second : Config_Memory(row).value;
}

std::string HostCfgWork::Text(int row) const {
    const auto it = texts_.find(row);
    if (it != texts_.end()) return it->second;
    char text[512] = {};
    Config_Get_String(row, text, sizeof(text));
    return text;
}

ProfileSettings& HostCfgWork::Profile() {
    if (!profile_) profile_ = std::make_unique<ProfileSettings>(false);
    return *profile_;
}

int HostCfgWork::Commit() {
    if (write_connections && Write_Connections(connections) == 0) return 0;
    {
        IniBatch batch;
        Config_Set_Int(CFG_MAX_CONNECTIONS, connection_count);
        for (const auto& [row, value] : ints_)
            Config_Set_Int(row, value);
        for (const auto& [row, text] : texts_)
            Config_Set_String(row, text.c_str());
        batch.Commit();
    }
    for (const auto& [row, value] : ints_)
        Config_Set_Memory_Int(row, value);
    Config_Set_Memory_Int(CFG_MAX_CONNECTIONS, connection_count);
    if (write_connections) Connections_Load(0);
    if (profile_changed) Profile().Save();
    if (autostart > 0) {
        Devreg_Set_Autostart();
        Platform_System_Actions().Set_Autostart(true);
    } else if (autostart < 0) {
        Devreg_Clear_Autostart(false);
        Platform_System_Actions().Set_Autostart(false);
    }
    const auto wedge = ints_.find(CFG_SCANNER_AS_WEDGE);
    if (wedge != ints_.end()) Scan_Set_Wedge(wedge->second != 0);
    if (wedge_reload) Scan_Wedge_Load();
    return 1;
}

/*
 * Holds the pages' edits by row and, once OK is accepted, carries them to the files, then to
 * memory, then to the scanner and autostart. A read gives the page's edit first, else the value as
 * first seen, which is cached so that Commit can tell a real change from one that was put back.
 * Commit has two stages: a batch of file writes that can fail and leave memory alone, then steps
 * that are not undone.
 */
#include "dialogs/host_cfg_work.h"

#include <QApplication>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/profile_settings.h"
#include "basecode/settings_table.h"
#include "dialogs/host_pages.h"
#include "platform/data_files.h"
#include "platform/device_registry.h"
#include "platform/system_actions.h"
#include "scanner/scan_symbology.h"
#include "scanner/scanner.h"

namespace {

constexpr const char* Caption_Not_Saved = "Settings Not Saved";

// The number of connections in use, in memory and in the working settings at once, so the
// list's load that follows reads that many.
void Adopt_Count(int count) {
    Config_Set_Memory_Int(CFG_MAX_CONNECTIONS, count);
    Config_Adopt_Working([count](WorkingConfig& w) { w.max_connections = count; });
}

void Report(int rc, int row) {
    // A row that fails here is only logged and Commit goes on to the next one; the box and the 0
    // come from the batch's own result.
    if (rc != 0) Log_Info("host-config: %s not written (%d)\n", Config_Row(row)->name, rc);
}

}  // namespace

void Host_Cfg_Not_Saved_Box(QWidget* parent, const std::string& file) {
    const std::string text = file.empty() ? std::string("The settings could not be saved.")
                                          : "The settings could not be saved to " + file + ".";
    Config_Stop_Box(parent, text, Caption_Not_Saved);
}

HostCfgWork::HostCfgWork()
    : connection_count(Config_Memory(CFG_MAX_CONNECTIONS).value), loaded_count_(connection_count) {}

HostCfgWork::~HostCfgWork() = default;

int HostCfgWork::Loaded_Int(int row) const {
    // try_emplace adds the row only on the first call, so later calls return the first-seen value
    // even after memory has changed.
    const auto [it, added] = loaded_ints_.try_emplace(row, 0);
    if (added) it->second = Config_Memory(row).value;
    return it->second;
}

const std::string& HostCfgWork::Loaded_Text(int row) const {
    const auto [it, added] = loaded_texts_.try_emplace(row);
    if (added) it->second = Config_File_Text(row);
    return it->second;
}

int HostCfgWork::Int(int row) const {
    const auto it = ints_.find(row);
    return it != ints_.end() ? it->second : Loaded_Int(row);
}

std::string HostCfgWork::Text(int row) const {
    const auto it = texts_.find(row);
    return it != texts_.end() ? it->second : Loaded_Text(row);
}

ProfileSettings& HostCfgWork::Profile() {
    // Made on first use. The font and weight are copied before a page can change them, and
    // Profile_Font_Changed compares against these copies.
    if (!profile_) {
        profile_ = std::make_unique<ProfileSettings>(false);
        loaded_screen_font_ = profile_->screen_font;
        loaded_font_weight_ = profile_->font_weight;
    }
    return *profile_;
}

bool HostCfgWork::Profile_Font_Changed() const {
    if (!profile_) return false;
    const auto upper = [](std::u16string text) {
        for (char16_t& c : text)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        return text;
    };
    // The font text must match exactly, while the weight ignores the case of a to z: "bold"
    // against "BOLD" is no change.
    return profile_->screen_font != loaded_screen_font_ ||
           upper(profile_->font_weight) != upper(loaded_font_weight_);
}

int HostCfgWork::Commit() {
    {
        // The connections and the settings are replaced together or not at all: the list
        // never goes without its count.
        IniBatch batch;
        // Here 0 means failure, the reverse of Config_Update_Int and batch.Commit, where 0 is
        // success.
        if (write_connections && Write_Connections(connections) == 0) {
            const char* file = Platform_Get_Ini_File_Name(PLATFORM_INI_CONNECTIONS);
            Host_Cfg_Not_Saved_Box(QApplication::activeModalWidget(),
                                   file != nullptr ? file : std::string());
            return 0;
        }
        if (connection_count != loaded_count_)
            Report(Config_Update_Int(CFG_MAX_CONNECTIONS, connection_count), CFG_MAX_CONNECTIONS);
        // A value set from 1 to 0 and back to 1 equals the first-seen one and is not written.
        for (const auto& [row, value] : ints_)
            if (value != Loaded_Int(row)) Report(Config_Update_Int(row, value), row);
        for (const auto& [row, text] : texts_)
            if (text != Loaded_Text(row)) Report(Config_Update_String(row, text), row);
        // Nothing more is taken from the pages: they stay open with the edits for another OK.
        if (batch.Commit() != 0) {
            Host_Cfg_Not_Saved_Box(QApplication::activeModalWidget(),
                                   batch.Failed_File().empty()
                                       ? Ini_Get_Data_File_Path(INI_FILE_QUORVANT)
                                       : batch.Failed_File());
            return 0;
        }
    }
    for (const auto& [row, value] : ints_)
        Config_Set_Memory_Int(row, value);
    // The count must be in place before Connections_Load, which reads that many rows.
    Adopt_Count(connection_count);
    if (write_connections) {
        Connections_Take_Rows(connections);
        Connections_Load(0);
        // Only the connections that passed the load's checks are in use.
        connection_count = Connections_In_Use();
        // With 5 rows of which 4 pass the load, 4 is written here. The batch is already closed, so
        // a failure is logged and Commit still returns 1.
        Report(Config_Update_Int(CFG_MAX_CONNECTIONS, connection_count), CFG_MAX_CONNECTIONS);
        Adopt_Count(connection_count);
    }
    if (Profile_Font_Changed()) profile_->Save_Font();
    if (autostart > 0) {
        Devreg_Set_Autostart();
        Platform_System_Actions().Set_Autostart(true);
    } else if (autostart < 0) {
        Devreg_Clear_Autostart(false);
        Platform_System_Actions().Set_Autostart(false);
    }
    // A missing entry means no page set the mode, which differs from a stored 0; the scanner is
    // then left alone.
    const auto wedge = ints_.find(CFG_SCANNER_AS_WEDGE);
    if (wedge != ints_.end()) Scan_Set_Wedge(wedge->second != 0);
    if (wedge_reload) Scan_Wedge_Load();
    return 1;
}

#include "basecode/colors.h"

#include <atomic>

#include "basecode/color_table.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/settings_table.h"
#include "platform/file_layer.h"

namespace {

// A shorter file cannot hold a single "name=value" line under a section.
constexpr int64_t Colors_Min_File_Bytes = 20;

std::atomic<bool> g_colors_loaded{false};

// Applies rows first..last to one plane; entry = row - first.
int Apply_Rows(int first, int last, int plane) {
    int applied = 0;
    for (int row = first; row <= last; ++row) {
        uint32_t colour = 0;
        if (Colors_Get_Value(row, &colour) == 0) continue;
        Display_Set_Color(plane, row - first, colour);
        ++applied;
    }
    return applied;
}

}  // namespace

int Colors_Apply(const char* name) {
    Log_Info("[--- %s ---]\n", name != nullptr ? name : "");
    return Apply_Rows(COLORS_ROW_FIRST_FOREGROUND, COLORS_ROW_LAST_FOREGROUND,
                      COLOR_PLANE_FOREGROUND) +
           Apply_Rows(COLORS_ROW_FIRST_BACKGROUND, COLORS_ROW_LAST_BACKGROUND,
                      COLOR_PLANE_BACKGROUND);
}

int Colors_Load() {
    const char* name = Platform_Get_Ini_File_Name(PLATFORM_INI_COLORS);
    if (name == nullptr) {
        LOG_ERROR("failed to read file: %s\n", "colors.ini");
        return 0;
    }
    // The size check looks at the file the colour rows are read from, which per-user storage
    // may have moved.
    const std::string path = Ini_Slot_Path(Colors_Ini_Row(COLORS_ROW_FIRST_FOREGROUND)->slot);
    if (Platform_File_Size(path) < Colors_Min_File_Bytes) return 0;
    if (Colors_Apply(name) > 0) g_colors_loaded = true;
    return 0;
}

void Colors_Reset() {
    Color_Table_Reset();
    g_colors_loaded = false;
}

bool Colors_Loaded() {
    return g_colors_loaded.load();
}

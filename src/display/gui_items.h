// The GUI items over the terminal screen, without the toolkit: the item tables by kind, the
// searches and hit tests over them (1-based cells), the status texts, and the tile state the
// engine reads. The GUI manager of the window side owns one GuiTables and paints from it.
//
// A slot is in use when its column and its row are both non-zero. The tables are kept packed
// from slot 0, and every search stops at the first slot not in use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "network/service_gui_records.h"
#include "platform/win_types.h"

enum GuiKind : int {
    GUI_KIND_BACKGROUND = 0,
    GUI_KIND_LABEL = 1,
    GUI_KIND_BUTTON = 2,
    GUI_KIND_FIELD = 3,
    GUI_KIND_FIELD_UPDATE = 4,  // not a table: the state and text of a field
    GUI_KIND_IMAGE = 5,
    GUI_KIND_STATUS_BAR = 6,
    GUI_KIND_TILE = 7,
};
constexpr int GUI_KIND_MAX = GUI_KIND_TILE;
constexpr int GUI_NONE = -1;

constexpr int GUI_SLOTS = 100;  // labels, buttons, fields, images, tiles
constexpr int GUI_BACKGROUND_SLOTS = 2;
// A tile whose visibility value is above this is neither hit nor active.
constexpr int GUI_TILE_VISIBLE_MAX = 50;
constexpr size_t GUI_PATH_BYTES = 261;

// The nine colours an item's colour index picks (0..8); a background index 0 is transparent.
constexpr int GUI_COLOR_ENTRIES = 9;
constexpr std::array<COLORREF, GUI_COLOR_ENTRIES> Gui_Color_Table = {
    0x000000,  // 0 black
    0x800000,  // 1 blue
    0x008000,  // 2 green
    0x808000,  // 3 cyan
    0x000080,  // 4 red
    0x800080,  // 5 magenta
    0x00FFFF,  // 6 yellow
    0xFFFFFF,  // 7 white
    0x808080,  // 8 grey
};
// The colour of an index; an index outside the table is black.
COLORREF Gui_Color(int index);

// Looks of an item when it is painted.
enum GuiLook : int {
    GUI_LOOK_NORMAL = 0,
    GUI_LOOK_FOCUS = 1,    // the item under the cursor; a field: the caret goes to it
    GUI_LOOK_PRESSED = 2,  // a button or tile held down
};

enum GuiBackgroundType : int32_t {
    GUI_BACKGROUND_NONE = 0,
    GUI_BACKGROUND_PICTURE = 1,
    GUI_BACKGROUND_COLOR = 2,
};

// The picture or colour under the host screen.
struct GuiBackground {
    int32_t type = GUI_BACKGROUND_NONE;
    COLORREF color = 0;
    char source[GUI_PATH_BYTES] = {};  // the picture's file in the image cache
};

// A picture item (service 58 with a place).
struct GuiImage {
    GuiPlace place;
    int32_t background_index = 0;
    char action[GUI_ACTION_BYTES] = {};
    char path[GUI_PATH_BYTES] = {};  // not drawn while the file is missing
};

// Where an item sits, in 1-based cells.
struct GuiBox {
    int column = 0;
    int row = 0;
    int width = 0;
    int height = 0;
    bool Contains(int c, int r) const {
        return c >= column && c < column + width && r >= row && r < row + height;
    }
};

struct GuiTables {
    std::array<GuiBackground, GUI_BACKGROUND_SLOTS> backgrounds{};
    int current_background = 0;  // the slot stored last
    std::array<GuiLabel, GUI_SLOTS> labels{};
    std::array<GuiButton, GUI_SLOTS> buttons{};
    std::array<GuiField, GUI_SLOTS> fields{};
    std::array<GuiImage, GUI_SLOTS> images{};
    std::array<GuiTile, GUI_SLOTS> tiles{};
    GuiStatusBar status_bar{};
    bool tiles_present = false;  // slot 0 of the tiles is in use
};

// Kinds with a table of GUI_SLOTS slots: 1, 2, 3, 5, 7.
bool Gui_Is_Table_Kind(int kind);
bool Gui_Slot_In_Use(const GuiTables& t, int kind, int slot);
GuiBox Gui_Item_Box(const GuiTables& t, int kind, int slot);
// The item's action text; "" for a kind without one.
const char* Gui_Item_Action(const GuiTables& t, int kind, int slot);
bool Gui_Tile_Visible(const GuiTile& tile);

// The slot of kind 1, 2, 3, 5 or 7 at exactly this column and row; GUI_NONE when none, or with
// find_or_free the first slot not in use (GUI_NONE when the table is full).
int Gui_Find_Item(const GuiTables& t, int kind, int column, int row, bool find_or_free);

// The first slot of a kind 1, 2, 3, 5 or 7 whose cells hold a 1-based cell (a tile only while
// visible); GUI_NONE when none does.
int Gui_Hit_Slot(const GuiTables& t, int kind, int column, int row);

// What lies under a cell.
struct GuiHit {
    int kind = GUI_NONE;
    int slot = GUI_NONE;
    int column = 0;  // the item's column (type 2: see Gui_Find_Item_At)
    int row = 0;
};
// Hit test at a 1-based cell, first hit wins. Types 0 and 1: buttons, labels, images, then
// visible tiles when tiles_live; types 1, 2 and 3: fields. With type 2 a field's column out
// is 0 for a field one row high, else its state (1 when the state is 0).
GuiHit Gui_Find_Item_At(const GuiTables& t, int column, int row, int type, bool tiles_live);

// Moves used slots of a kind down over the unused ones before them; how many moved.
int Gui_Compact_Items(GuiTables& t, int kind);
// With a non-zero column or row: zeroes the kind's slots at that place, how many. Else the
// whole table (GUI_SLOTS); the backgrounds (2); the status bar (1).
int Gui_Clear_Items(GuiTables& t, int kind, int column, int row);
// Clears labels, buttons, fields, images and the status bar; the backgrounds and tiles too
// unless keep.
void Gui_Clear_All(GuiTables& t, bool keep);

// Stores a record in a slot of its kind: false for a slot outside 0..GUI_SLOTS-1.
bool Gui_Store(GuiTables& t, int slot, const GuiLabel& item);
bool Gui_Store(GuiTables& t, int slot, const GuiButton& item);
bool Gui_Store(GuiTables& t, int slot, const GuiField& item);
bool Gui_Store(GuiTables& t, int slot, const GuiImage& item);
bool Gui_Store(GuiTables& t, int slot, const GuiTile& item);
// A field update: only the state and the text of the field in the slot.
bool Gui_Update_Field(GuiTables& t, int slot, const GuiField& update);
// The background stored last becomes the current one: slot 0 while it is free, else slot 1.
void Gui_Store_Background(GuiTables& t, const GuiBackground& background);
const GuiBackground& Gui_Current_Background(const GuiTables& t);
// A background is in use while slot 0 has a type.
bool Gui_Background_In_Use(const GuiTables& t);
// Slot 1 goes, slot 0 is current again.
void Gui_Clear_Background(GuiTables& t);

// The removal list of service 55: entries of five digits, three for the row and two for the
// column; each non-zero pair removes the buttons, fields, labels and images there, and each
// kind that lost items is compacted. How many were removed.
int Gui_Remove_Listed(GuiTables& t, const char* list, size_t length);

// ---- Status texts on the row below the screen ----

// "Receiving %s [%s]" with a bar of ten characters ("*" per tenth done, at least one), or
// "Receiving %s" without a total; the name is what follows the last '\' or '/'. Empty when
// the bar did not change since *last_tenths (which it updates).
std::string Gui_Download_Progress_Text(const char* name, long total, long done, int* last_tenths);
// "!" "Out-of-Range...", "*" "Linking...", anything else "".
std::string Gui_Link_Status_Text(int character);
// The status bar's text in a status-bar mode (1..3); "" in any other mode.
std::string Gui_Status_Bar_Text(const GuiStatusBar& bar, int mode);

// ---- The tile state the engine reads ----

// Tiles were sent for this screen (the GUI manager keeps it with its table).
bool Gui_Tiles_Available();
void Gui_Set_Tiles_Available(bool available);
// The tiles show (a new session starts with them shown).
bool Gui_Tiles_Shown();
void Gui_Set_Tiles_Shown(bool shown);
// A tile command went to the server and the tiles show.
bool Gui_Tile_View_Active();
// The server's tile view is off (its tile-show command follows).
void Gui_Tile_View_Off();
// The tile state back to a new session's: none available, shown.
void Gui_State_Clear();

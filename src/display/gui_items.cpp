/*
 * Keeps the GUI items in fixed tables by kind and finds which item lies where. Callers name a kind
 * by number; With_Table turns it into the typed table, and small overloads hide that fields store
 * their place differently. Storing writes straight to a slot, while clearing at one place can
 * leave a gap that Gui_Compact_Items must close before the next search. The status texts are built
 * from their arguments, and the tile flags are process-wide, outside GuiTables.
 */
#include "display/gui_items.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "network/tile_commands.h"

namespace {

constexpr int Progress_Steps = 10;
constexpr size_t List_Entry_Digits = 5;

// Atomic, so each flag can be read and set from different threads without a lock. The two are
// independent: setting one never changes the other.
std::atomic<bool> g_tiles_available{false};
std::atomic<bool> g_tiles_shown{true};

template <typename T>
bool Used(const T& item) {
    return item.place.column != 0 && item.place.row != 0;
}
// A field holds its column and row directly, not in a place member, so this plain overload is
// preferred to the template for GuiField. Box, Column_Of and Row_Of are split the same way.
bool Used(const GuiField& item) {
    return item.column != 0 && item.row != 0;
}

template <typename T>
GuiBox Box(const T& item) {
    return GuiBox{item.place.column, item.place.row, item.place.width, item.place.height};
}
GuiBox Box(const GuiField& item) {
    return GuiBox{item.column, item.row, item.width, item.height};
}

int Column_Of(const GuiField& item) {
    return item.column;
}
int Row_Of(const GuiField& item) {
    return item.row;
}
template <typename T>
int Column_Of(const T& item) {
    return item.place.column;
}
template <typename T>
int Row_Of(const T& item) {
    return item.place.row;
}

// Runs f on the kind's table; false for a kind without one.
template <typename Table, typename F>
bool With_Table(Table& t, int kind, F&& f) {
    // Each table has its own element type, so f has to be a generic callable that compiles for all
    // five. Table is deduced, which lets const and writable GuiTables share this switch. For a
    // kind without a table f does not run, and the caller's preset result stands.
    switch (kind) {
        case GUI_KIND_LABEL:
            f(t.labels);
            return true;
        case GUI_KIND_BUTTON:
            f(t.buttons);
            return true;
        case GUI_KIND_FIELD:
            f(t.fields);
            return true;
        case GUI_KIND_IMAGE:
            f(t.images);
            return true;
        case GUI_KIND_TILE:
            f(t.tiles);
            return true;
        default:
            return false;
    }
}

// The first slot of a table that holds the cell; GUI_NONE when none before the first unused.
template <typename Items, typename Accept>
int Hit_In(const Items& items, int column, int row, Accept&& accept) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (!Used(items[i])) break;
        // An item that accept refuses does not end the search, so a visible tile in a later slot
        // can still be hit beneath a hidden one.
        if (Box(items[i]).Contains(column, row) && accept(items[i])) return static_cast<int>(i);
    }
    return GUI_NONE;
}

template <typename Item>
bool Store_In(std::array<Item, GUI_SLOTS>& items, int slot, const Item& item) {
    if (slot < 0 || slot >= GUI_SLOTS) return false;
    items[static_cast<size_t>(slot)] = item;
    return true;
}

bool Digits(const char* p, size_t n, int* value) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        // A non-digit ends the parse before *value is written. There is no overflow check, so n
        // has to stay small; the callers here pass 3 and 2.
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    *value = v;
    return true;
}

}  // namespace

COLORREF Gui_Color(int index) {
    if (index < 0 || index >= GUI_COLOR_ENTRIES) return Gui_Color_Table[0];
    return Gui_Color_Table[static_cast<size_t>(index)];
}

bool Gui_Is_Table_Kind(int kind) {
    return kind == GUI_KIND_LABEL || kind == GUI_KIND_BUTTON || kind == GUI_KIND_FIELD ||
           kind == GUI_KIND_IMAGE || kind == GUI_KIND_TILE;
}

bool Gui_Slot_In_Use(const GuiTables& t, int kind, int slot) {
    if (slot < 0 || slot >= GUI_SLOTS) return false;
    bool used = false;
    With_Table(t, kind, [&](const auto& items) { used = Used(items[static_cast<size_t>(slot)]); });
    return used;
}

GuiBox Gui_Item_Box(const GuiTables& t, int kind, int slot) {
    GuiBox box;
    if (slot < 0 || slot >= GUI_SLOTS) return box;
    With_Table(t, kind, [&](const auto& items) { box = Box(items[static_cast<size_t>(slot)]); });
    return box;
}

const char* Gui_Item_Action(const GuiTables& t, int kind, int slot) {
    // The pointer returned for a valid slot points into the table itself, so it lives no longer
    // than t, and its text changes when the slot is stored, cleared or compacted.
    if (slot < 0 || slot >= GUI_SLOTS) return "";
    const auto s = static_cast<size_t>(slot);
    switch (kind) {
        case GUI_KIND_LABEL:
            return t.labels[s].action;
        case GUI_KIND_BUTTON:
            return t.buttons[s].action;
        case GUI_KIND_IMAGE:
            return t.images[s].action;
        case GUI_KIND_TILE:
            return t.tiles[s].action;
        default:
            return "";
    }
}

bool Gui_Tile_Visible(const GuiTile& tile) {
    // The limit is inclusive: a value of 50 is still visible, 51 is not.
    return tile.flags[2] <= GUI_TILE_VISIBLE_MAX;
}

int Gui_Find_Item(const GuiTables& t, int kind, int column, int row, bool find_or_free) {
    int found = GUI_NONE;
    With_Table(t, kind, [&](const auto& items) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (!Used(items[i])) {
                // In a packed table the first unused slot proves that no later one can match, so
                // it doubles as the place for a new item. A full table without a match leaves
                // GUI_NONE.
                if (find_or_free) found = static_cast<int>(i);
                return;
            }
            // The item's own column and row must match exactly; a cell elsewhere inside its box
            // does not count, unlike in Gui_Hit_Slot.
            if (Column_Of(items[i]) == column && Row_Of(items[i]) == row) {
                found = static_cast<int>(i);
                return;
            }
        }
    });
    return found;
}

int Gui_Hit_Slot(const GuiTables& t, int kind, int column, int row) {
    if (kind == GUI_KIND_TILE) return Hit_In(t.tiles, column, row, Gui_Tile_Visible);
    int slot = GUI_NONE;
    With_Table(t, kind, [&](const auto& items) {
        slot = Hit_In(items, column, row, [](const auto&) { return true; });
    });
    return slot;
}

GuiHit Gui_Find_Item_At(const GuiTables& t, int column, int row, int type, bool tiles_live) {
    GuiHit hit;
    const auto take = [&](int kind, int slot) {
        // The first hit is kept: once hit.kind is set, later calls change nothing, so the order of
        // the calls below is the order of precedence.
        if (slot == GUI_NONE || hit.kind != GUI_NONE) return;
        hit.kind = kind;
        hit.slot = slot;
        const GuiBox box = Gui_Item_Box(t, kind, slot);
        hit.column = box.column;
        hit.row = box.row;
    };
    if (type == 0 || type == 1) {
        for (int kind : {GUI_KIND_BUTTON, GUI_KIND_LABEL, GUI_KIND_IMAGE})
            take(kind, Gui_Hit_Slot(t, kind, column, row));
        if (tiles_live) take(GUI_KIND_TILE, Gui_Hit_Slot(t, GUI_KIND_TILE, column, row));
    }
    // Type 1 gets here only when no button, label, image or live tile was hit; types 2 and 3 skip
    // those kinds altogether.
    if (hit.kind == GUI_NONE && type >= 1 && type <= 3) {
        const int slot = Gui_Hit_Slot(t, GUI_KIND_FIELD, column, row);
        take(GUI_KIND_FIELD, slot);
        if (slot != GUI_NONE && type == 2) {
            const GuiField& f = t.fields[static_cast<size_t>(slot)];
            // For type 2 the column carries the field's state instead: a field three rows high
            // gives 1 for state 0 and 4 for state 4, while a field one row high gives 0 whatever
            // its state. The row stays the field's own.
            hit.column = f.height == 1 ? 0 : (f.state == 0 ? 1 : f.state);
        }
    }
    return hit;
}

int Gui_Compact_Items(GuiTables& t, int kind) {
    int moved = 0;
    With_Table(t, kind, [&](auto& items) {
        using Item = std::decay_t<decltype(items[0])>;
        // Each gap takes the next used item, so the order of the items, and with it which one wins
        // a hit test, is kept. With slots 0, 2 and 3 in use, slot 2 moves to 1, then 3 to 2, and
        // the result is 2.
        for (size_t i = 0; i < items.size(); ++i) {
            if (Used(items[i])) continue;
            size_t next = i + 1;
            while (next < items.size() && !Used(items[next]))
                ++next;
            if (next >= items.size()) break;
            items[i] = items[next];
            // The source slot must become unused, or the item would stand in the table twice and
            // the next pass would not see the new gap.
            items[next] = Item{};
            ++moved;
        }
    });
    // Moving items can bring one into slot 0, so the flag is taken afresh from there.
    if (kind == GUI_KIND_TILE) t.tiles_present = Used(t.tiles[0]);
    return moved;
}

int Gui_Clear_Items(GuiTables& t, int kind, int column, int row) {
    if (kind == GUI_KIND_BACKGROUND) {
        t.backgrounds = {};
        t.current_background = 0;
        return GUI_BACKGROUND_SLOTS;
    }
    if (kind == GUI_KIND_STATUS_BAR) {
        t.status_bar = GuiStatusBar{};
        return 1;
    }
    int cleared = 0;
    With_Table(t, kind, [&](auto& items) {
        using Item = std::decay_t<decltype(items[0])>;
        // Column 0 with row 0 means the whole table. The count is then GUI_SLOTS however many
        // slots were in use, so it does not tell how many items went.
        if (column == 0 && row == 0) {
            items.fill(Item{});
            cleared = GUI_SLOTS;
            return;
        }
        // The whole table is scanned, gaps included, so several places can be cleared in a row
        // before compacting. Duplicates at the same place all go.
        for (Item& item : items) {
            if (Column_Of(item) == column && Row_Of(item) == row) {
                item = Item{};
                ++cleared;
            }
        }
    });
    if (kind == GUI_KIND_TILE) t.tiles_present = Used(t.tiles[0]);
    return cleared;
}

void Gui_Clear_All(GuiTables& t, bool keep) {
    // The 0, 0 passed on selects the whole-table branch of Gui_Clear_Items, which leaves no gaps,
    // so nothing needs compacting here.
    for (int kind :
         {GUI_KIND_LABEL, GUI_KIND_BUTTON, GUI_KIND_FIELD, GUI_KIND_IMAGE, GUI_KIND_STATUS_BAR})
        Gui_Clear_Items(t, kind, 0, 0);
    if (keep) return;
    Gui_Clear_Items(t, GUI_KIND_BACKGROUND, 0, 0);
    Gui_Clear_Items(t, GUI_KIND_TILE, 0, 0);
}

bool Gui_Store(GuiTables& t, int slot, const GuiLabel& item) {
    return Store_In(t.labels, slot, item);
}
bool Gui_Store(GuiTables& t, int slot, const GuiButton& item) {
    return Store_In(t.buttons, slot, item);
}
bool Gui_Store(GuiTables& t, int slot, const GuiField& item) {
    return Store_In(t.fields, slot, item);
}
bool Gui_Store(GuiTables& t, int slot, const GuiImage& item) {
    return Store_In(t.images, slot, item);
}
bool Gui_Store(GuiTables& t, int slot, const GuiTile& item) {
    // A refused slot must leave tiles_present as it was, so the flag is set only after the store
    // succeeded.
    if (!Store_In(t.tiles, slot, item)) return false;
    t.tiles_present = true;
    return true;
}

bool Gui_Update_Field(GuiTables& t, int slot, const GuiField& update) {
    if (slot < 0 || slot >= GUI_SLOTS) return false;
    GuiField& f = t.fields[static_cast<size_t>(slot)];
    // The place is left alone, so an update can neither move a field nor bring an unused slot into
    // use.
    f.state = update.state;
    std::memcpy(f.text, update.text, sizeof(f.text));
    // The copy takes the full array, so the last byte is forced to zero to keep the text
    // terminated even when the update filled it.
    f.text[sizeof(f.text) - 1] = 0;
    return true;
}

void Gui_Store_Background(GuiTables& t, const GuiBackground& background) {
    // Slot 0 keeps the first background while later ones replace each other in slot 1, which is
    // what lets Gui_Clear_Background fall back to the first. Storing A, B and C leaves A and C,
    // with C current.
    const int slot = t.backgrounds[0].type == GUI_BACKGROUND_NONE ? 0 : 1;
    t.backgrounds[static_cast<size_t>(slot)] = background;
    t.backgrounds[static_cast<size_t>(slot)].source[GUI_PATH_BYTES - 1] = 0;
    t.current_background = slot;
}

const GuiBackground& Gui_Current_Background(const GuiTables& t) {
    // The clamp keeps the index inside the two slots even if current_background holds another
    // value.
    return t.backgrounds[static_cast<size_t>(std::clamp(t.current_background, 0, 1))];
}

bool Gui_Background_In_Use(const GuiTables& t) {
    return t.backgrounds[0].type != GUI_BACKGROUND_NONE;
}

void Gui_Clear_Background(GuiTables& t) {
    t.backgrounds[1] = GuiBackground{};
    t.current_background = 0;
}

int Gui_Remove_Listed(GuiTables& t, const char* list, size_t length) {
    if (list == nullptr) return 0;
    static constexpr int kinds[] = {GUI_KIND_BUTTON, GUI_KIND_FIELD, GUI_KIND_LABEL,
                                    GUI_KIND_IMAGE};
    bool lost[GUI_KIND_MAX + 1] = {};
    int removed = 0;
    // Steps by whole entries, so a bad entry is skipped without shifting those after it, and a
    // tail shorter than five characters is ignored. "0120500307" gives row 12, column 5 and then
    // row 3, column 7.
    for (size_t at = 0; at + List_Entry_Digits <= length; at += List_Entry_Digits) {
        int row = 0;
        int column = 0;
        if (!Digits(list + at, 3, &row) || !Digits(list + at + 3, 2, &column)) continue;
        // Must be skipped: Gui_Clear_Items would take 0, 0 as an order to empty the whole table.
        if (row == 0 && column == 0) continue;
        for (int kind : kinds) {
            const int n = Gui_Clear_Items(t, kind, column, row);
            if (n > 0) lost[kind] = true;
            removed += n;
        }
    }
    // Compacting waits until the list is done, so each kind that lost items is packed once rather
    // than after every entry.
    for (int kind : kinds)
        if (lost[kind]) Gui_Compact_Items(t, kind);
    return removed;
}

// ---- Status texts ----

std::string Gui_Download_Progress_Text(const char* name, long total, long done, int* last_tenths) {
    const char* base = name != nullptr ? name : "";
    // Moves base past each separator in turn, ending after the last one; a name ending in a
    // separator gives an empty base.
    for (const char* p = base; *p != 0; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    char text[512];
    if (total <= 0) {
        std::snprintf(text, sizeof(text), "Receiving %s", base);
        return text;
    }
    // Rounds down but shows at least one step: 700 of 2000 gives 3, 50 of 2000 gives 0 and is
    // raised to 1. A done beyond total is held at 10.
    const long tenths = std::clamp<long>(done * Progress_Steps / total, 1, Progress_Steps);
    if (last_tenths != nullptr) {
        // An empty result means the bar is unchanged, not that the text should be blanked. With a
        // null last_tenths the text is built on every call.
        if (*last_tenths == tenths) return std::string();
        *last_tenths = static_cast<int>(tenths);
    }
    std::string bar(static_cast<size_t>(tenths), '*');
    bar.resize(Progress_Steps, ' ');
    std::snprintf(text, sizeof(text), "Receiving %s [%s]", base, bar.c_str());
    return text;
}

std::string Gui_Link_Status_Text(int character) {
    if (character == '!') return "Out-of-Range...";
    if (character == '*') return "Linking...";
    return std::string();
}

std::string Gui_Status_Bar_Text(const GuiStatusBar& bar, int mode) {
    std::string text;
    // Mode 1 shows the indicators, mode 3 the numbers and mode 2 both. An indicator that is off
    // leaves three blanks, so the ones after it keep their position.
    if (mode == 1 || mode == 2) {
        static constexpr const char* names[] = {"INH", "LCK", "MSG", "INS"};
        char part[32];
        std::snprintf(
            part, sizeof(part), "[%s][%s][%s][%s]", bar.indicators[0] != 0 ? names[0] : "   ",
            bar.indicators[1] != 0 ? names[1] : "   ", bar.indicators[2] != 0 ? names[2] : "   ",
            bar.indicators[3] != 0 ? names[3] : "   ");
        text += part;
    }
    if (mode == 2 || mode == 3) {
        const char* prefix = "";
        if (mode == 2) {
            if (bar.field_type == ' ') prefix = "P ";
            if (bar.field_type == 'A') prefix = "A ";
            if (bar.field_type == '#') prefix = "N ";
        }
        char part[64];
        // In mode 2, field type 'A' with the numbers 5, 80, 12 and 24 gives "[A 05/080 12/024]";
        // mode 3 omits the "A ".
        std::snprintf(part, sizeof(part), "[%s%02d/%03d %02d/%03d]", prefix, bar.numbers[0],
                      bar.numbers[1], bar.numbers[2], bar.numbers[3]);
        text += part;
    }
    return text;
}

// ---- Tile state ----

bool Gui_Tiles_Available() {
    return g_tiles_available.load();
}

void Gui_Set_Tiles_Available(bool available) {
    g_tiles_available = available;
}

bool Gui_Tiles_Shown() {
    return g_tiles_shown.load();
}

void Gui_Set_Tiles_Shown(bool shown) {
    g_tiles_shown = shown;
}

bool Gui_Tile_View_Active() {
    // Does not look at g_tiles_available: the view can be active before any tile has arrived.
    return Connect_Tile_Cmd_Sent() && g_tiles_shown.load();
}

void Gui_Tile_View_Off() {
    g_tiles_shown = false;
}

void Gui_State_Clear() {
    g_tiles_available = false;
    g_tiles_shown = true;
}

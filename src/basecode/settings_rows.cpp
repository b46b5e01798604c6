// The rows of the main settings table, made from settings_list.h.
#include <type_traits>

#include "basecode/settings_table.h"

namespace {

// A row's built-in default as the list gives it: text for text rows, else a number.
template <int32_t Type>
using SettingDefaultType = std::conditional_t<Type == SETTING_TEXT, const char*, int32_t>;

template <int32_t Type>
constexpr SettingRow Make_Row(const char* name, int32_t number, int32_t slot,
                              SettingDefaultType<Type> value) {
    if constexpr (Type == SETTING_TEXT) {
        return {name, number, Type, slot, 0, value};
    } else {
        return {name, number, Type, slot, value, nullptr};
    }
}

// A line of the list that is out of place would shift every row after it.
#define QV_SETTING(row, id, ...) static_assert(CFG_##id == (row), "row " #row " is out of place");
#include "basecode/settings_list.h"

// Index = row number.
constexpr SettingRow Main_Rows[Config_Row_Count] = {
    {"NONE", 0, SETTING_NONE, 1, 0, nullptr},
#define QV_SETTING(row, id, name, number, type, slot, value) \
    Make_Row<SETTING_##type>(#name, number, slot, value),
#include "basecode/settings_list.h"
};

}  // namespace

const SettingRow* Config_Row(int n) {
    if (n < 0 || n >= Config_Row_Count) return nullptr;
    return &Main_Rows[n];
}

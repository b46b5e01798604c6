// Which field of the working configuration each row of the main table fills, from
// settings_list.h.
#include <string>

#include "basecode/config_checks.h"

namespace {

// Row -> field of every row but the marker row 0, in row order: one of the two is set.
struct Field {
    int row;
    int32_t WorkingConfig::*number;
    std::string WorkingConfig::*text;
};

constexpr Field Make_Field(int row, int32_t WorkingConfig::*number) {
    return {row, number, nullptr};
}
constexpr Field Make_Field(int row, std::string WorkingConfig::*text) {
    return {row, nullptr, text};
}

constexpr Field Fields[] = {
#define QV_SETTING(row, id, name, ...) Make_Field(CFG_##id, &WorkingConfig::name),
#include "basecode/settings_list.h"
};

// The rows that follow the file only while the scanner works as a wedge.
bool Is_Scanner_Row(int n) {
    return n >= CFG_SCANNER_TYPE && n <= CFG_MSR_DELIMITER && n != CFG_INTERCEPT_DELIMITER;
}

bool In_Set(int n, ConfigRowSet set) {
    switch (set) {
        case ConfigRowSet::All:
            return true;
        case ConfigRowSet::All_But_Scanner:
            return !Is_Scanner_Row(n);
        case ConfigRowSet::Scanner:
            return Is_Scanner_Row(n);
    }
    return false;
}

}  // namespace

ConfigRows Config_Take_Rows() {
    ConfigRows rows;
    for (int n = 0; n < Config_Row_Count; ++n)
        rows.row[n] = Config_Memory(n);
    return rows;
}

void Config_Copy_Row_Values(const ConfigRows& rows, ConfigRowSet set, WorkingConfig& w) {
    for (const Field& f : Fields) {
        if (!In_Set(f.row, set)) continue;
        if (f.number != nullptr) {
            w.*f.number = rows.Int(f.row);
        } else {
            w.*f.text = rows.Text(f.row);
        }
    }
}

// Configuration pushed by the server: records of a three-digit external setting number, the
// value and '~', written to quorvant.ini through the ini engine and logged into devconfig.log.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "basecode/config_checks.h"
#include "basecode/config_load.h"
#include "basecode/err_report.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "basecode/ui_texts.h"
#include "basecode/wkzlib.h"

namespace {

constexpr int Push_Max_Bytes = 512;
constexpr int Number_Digits = 3;
constexpr const char* Ini_Backup_Name = "quorvant.ini.bak";
constexpr const char* Old_Text_Default = "default";

// The first push of the run shows its banner and keeps a copy of the settings from before.
std::atomic<bool> g_first_push_done{false};

void Write_Line(TextScreen& screen, const char* text) {
    screen.Write(text);
    screen.Write("\n");
}

void First_Push(TextScreen& screen) {
    screen.Clear();
    char title[64];
    std::snprintf(title, sizeof(title), "%s v%s", Get_Text(UI_TEXT_PRODUCT), QV_VERSION);
    Write_Line(screen, title);
    Write_Line(screen, Get_Text(UI_TEXT_DASHES));
    Write_Line(screen, Get_Text(UI_TEXT_UPDATE_DEVICE_SETTINGS));
    if (!Ini_Copy_Data_File(INI_FILE_QUORVANT, Ini_Backup_Name)) {
        Log_Info("no backup %s of %s\n", Ini_Backup_Name,
                 Ini_Get_Data_File_Path(INI_FILE_QUORVANT).c_str());
    }
}

bool All_Digits(const std::string& text, size_t from) {
    if (from >= text.size()) return false;
    for (size_t i = from; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// False when the record's write failed.
bool Note_Write(const SettingRow* row, int rc) {
    // 1 only says that the file was new.
    if (rc == 0 || rc == 1) return true;
    Glog_Write(GLOG_INFO, "err: %s not written, e=%d\n", row->name, rc);
    return false;
}

// False when the record was one to write and its write failed; a refused record is true.
bool Apply_Record(int number, const std::string& value) {
    if (number < 1 || number > Config_Max_Number) {
        Glog_Write(GLOG_INFO, "%s\n",
                   Config_Ui_Text_Int(UI_TEXT_INI_PARAMETER_OUT_OF_RANGE, number).c_str());
        return true;
    }
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%03d", number);
    const int n = Config_Find_Row('D', digits);
    if (n == Config_Not_Found) {
        Glog_Write(GLOG_INFO, "%s\n",
                   Config_Ui_Text_Int(UI_TEXT_OPTION_NOT_APPLICABLE, number).c_str());
        return true;
    }
    const SettingRow* row = Config_Row(n);
    switch (row->type) {
        case SETTING_INT: {
            int32_t v = 0;
            if (!Parse_Int32(value, &v)) {
                Glog_Write(GLOG_INFO, "%s: not a number, ignored\n", row->name);
                return true;
            }
            const int old = Ini_Get_Decimal(row->slot, row->name, 0);
            Glog_Write(GLOG_INFO, "%s=%d,[%d]\n", row->name, v, old);
            return Note_Write(row, Ini_Set_Int(row->slot, row->name, v));
        }
        case SETTING_HEX: {
            uint32_t v = 0;
            int width = Hex_Field_Digits;
            if (!Parse_Hex_Field(value, &v, &width)) {
                Glog_Write(GLOG_INFO, "%s: not a hexadecimal number, ignored\n", row->name);
                return true;
            }
            const auto old = static_cast<uint32_t>(Ini_Get_Hex(row->slot, row->name, 0));
            Glog_Write(GLOG_INFO, "%s=%X,[%X]\n", row->name, v, old);
            return Note_Write(row, Ini_Set_Hex(row->slot, row->name, v, width));
        }
        case SETTING_TEXT: {
            // Written in the form the load reads back whole; a secret is stored hashed, which
            // needs no quotes.
            std::string text = value;
            const bool secret = Config_Is_Secret(n);
            if (!secret && !Config_Text_Form(value, &text)) {
                Glog_Write(GLOG_INFO, "%s: text the settings cannot read back whole, refused\n",
                           row->name);
                return true;
            }
            char old[Ini_Line_Bytes + 1];
            Ini_Get_String(row->slot, row->name, Old_Text_Default, old, sizeof(old));
            if (secret) {
                Glog_Write(GLOG_INFO, "%s=%s,[%s]\n", row->name, LOG_MASKED_SECRET,
                           LOG_MASKED_SECRET);
            } else {
                Glog_Write(GLOG_INFO, "%s=%s,[%s]\n", row->name, value.c_str(), old);
            }
            return Note_Write(row, Ini_Set_String(row->slot, row->name, text.c_str()));
        }
        default: {
            const std::string text = Config_Ui_Text_Int(UI_TEXT_INI_PARAMETER_IGNORED, number);
            Glog_Write(GLOG_INFO, "%s\n", text.c_str());
            ERR_REPORT(CONFIG_ERR_MARKER, "%s\n", text.c_str());
            return true;
        }
    }
}

// Shows one progress mark; a line break comes before every (rows + 1)th.
void Show_Mark(TextScreen& screen, int index, int rows) {
    const int per_line = std::max(rows, 0) + 1;
    screen.Write(index > 0 && index % per_line == 0 ? "\n#" : "#");
}

}  // namespace

void Config_Push_Reset() {
    g_first_push_done.store(false);
}

int Config_Apply_Host_Settings(int count, const char* data, int length, bool close,
                               TextScreen& screen) {
    if (!g_first_push_done.exchange(true)) First_Push(screen);

    const std::string glog_path = Ini_Get_Data_File_Path(INI_FILE_DEVCONFIG_LOG);
    const int opened = Glog_Open(glog_path.c_str());
    if (opened == -1) {
        Log_Info("Generic Log already open...\n");
        return 1;
    }
    if (opened != 0) {
        LOG_ERROR("can't open: %s\n", glog_path.c_str());
        return 1;
    }

    if (data == nullptr || length < 0) length = 0;
    if (length > Push_Max_Bytes) {
        Glog_Write(GLOG_INFO, "pushed settings cut to %d of %d bytes\n", Push_Max_Bytes, length);
        length = Push_Max_Bytes;
    }
    const int rows = Config_Working()->screen_rows;
    int pos = 0;
    std::vector<std::pair<int, std::string>> records;
    for (int i = 0; i < count; ++i) {
        if (pos >= length) {
            Glog_Write(GLOG_INFO, "record %d of %d missing: data ends at %d bytes\n", i + 1, count,
                       length);
            break;
        }
        Show_Mark(screen, i, rows);
        // Each record is taken by position and length only; nothing past length is read.
        const char* record = data + pos;
        const int available = length - pos;
        const void* tilde = std::memchr(record, '~', static_cast<size_t>(available));
        if (tilde == nullptr) {
            Glog_Write(GLOG_INFO, "record %d refused: no '~' in the last %d bytes\n", i + 1,
                       available);
            break;
        }
        const int record_length = static_cast<int>(static_cast<const char*>(tilde) - record);
        pos += record_length + 1;
        if (record_length < Number_Digits) {
            Glog_Write(GLOG_INFO, "record %d refused: too short\n", i + 1);
            continue;
        }
        const std::string number_text(record, Number_Digits);
        if (!All_Digits(number_text, 0)) {
            Glog_Write(GLOG_INFO, "record %d refused: no setting number\n", i + 1);
            continue;
        }
        const std::string value(record + Number_Digits,
                                static_cast<size_t>(record_length - Number_Digits));
        // A value goes into one line of an ini file.
        if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
            Glog_Write(GLOG_INFO, "record %d refused: setting %s holds a line break or NUL\n",
                       i + 1, number_text.c_str());
            continue;
        }
        records.emplace_back(std::atoi(number_text.c_str()), value);
    }
    bool all_written = true;
    {
        // The push reaches the files whole or not at all: a stop or a full disk half-way must
        // not leave, say, a new host address with the old port. The batch holds the settings'
        // lock, so the screen is written before it.
        IniBatch batch;
        // A record the writer refuses leaves the others to be written.
        for (const auto& [number, value] : records)
            if (!Apply_Record(number, value)) all_written = false;
        if (const int rc = batch.Commit(); rc != 0) {
            Glog_Write(GLOG_INFO, "err: settings not written, e=%d\n", rc);
            all_written = false;
        }
    }
    Glog_Close(close);
    return all_written ? 0 : CONFIG_PUSH_NOT_WRITTEN;
}

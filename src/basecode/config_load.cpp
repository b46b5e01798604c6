#include "basecode/config_load.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "basecode/ascii_space.h"
#include "basecode/config_checks.h"
#include "basecode/err_report.h"
#include "basecode/host_data_options.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "basecode/ui_texts.h"
#include "basecode/wkzlib.h"
#include "platform/host_resolver.h"

namespace {

constexpr uint32_t Demo_Resolve_Wait_Ms = 100;
constexpr int32_t Demo_Host_Port = 3006;

struct DemoSize {
    int32_t cols;
    int32_t rows;
};
// Index = demo mode.
constexpr DemoSize Demo_Sizes[] = {{0, 0}, {24, 16}, {80, 24}, {50, 12}};

// Every builder of a snapshot (load, font, demo mode) holds g_build from reading the current
// snapshot to publishing the new one, so no change is lost between two builders.
std::mutex g_build;
// Guards g_current only; readers hold it just long enough to copy the pointer.
std::mutex g_current_mutex;
std::shared_ptr<const WorkingConfig> g_current;
// Counts the snapshots published, written under g_current_mutex; 0 before the first. A
// reader keeps its own copy of the snapshot and takes the lock only when this has moved, so
// the transport's per-datagram reads cost no lock.
std::atomic<uint64_t> g_generation{0};

// Demo mode; under g_build. g_saved holds the working configuration as it would be without
// demo mode while g_saved_held is set.
int g_demo_config = 0;
bool g_saved_held = false;
WorkingConfig g_saved;

std::mutex g_free_mutex;

// Per row: the number the last read of quorvant.ini gave an integer row did not fit in 32 bits
// (the row holds it clamped).
std::array<std::atomic<bool>, Config_Row_Count> g_overflowed{};

std::atomic<bool> g_cellular_link{false};
std::atomic<bool> g_stats_restart{false};

std::shared_ptr<const WorkingConfig> Initial_Config() {
    const ConfigRows rows = Config_Take_Rows();
    WorkingConfig w;
    Config_Copy_Rows(rows, w, true);
    Config_Set_Font_Weight_In(rows, 1, w);
    return std::make_shared<const WorkingConfig>(std::move(w));
}

std::shared_ptr<const WorkingConfig> Current() {
    thread_local uint64_t seen = 0;
    thread_local std::shared_ptr<const WorkingConfig> held;
    const uint64_t generation = g_generation.load(std::memory_order_acquire);
    if (generation != 0 && generation == seen) return held;
    std::lock_guard<std::mutex> lock(g_current_mutex);
    if (!g_current) {
        g_current = Initial_Config();
        g_generation.fetch_add(1, std::memory_order_release);
    }
    held = g_current;
    seen = g_generation.load(std::memory_order_relaxed);
    return held;
}

// Hands the other modules the settings they keep for themselves.
void Hand_On(const WorkingConfig& w) {
    LoggerSettings log;
    log.disable_logging = w.disable_logging != 0;
    log.max_log_size_kb = w.max_log_size > 0 ? static_cast<uint32_t>(w.max_log_size) : 0;
    log.backup_log = w.backup_log != 0;
    log.session_logs = w.session_logs != 0;
    log.multi_instance_logs = w.multi_instance_logs != 0;
    log.use_virtualstore = w.use_virtualstore != 0;
    if (log.use_virtualstore) log.virtualstore_log_path = Ini_Get_Data_File_Path(INI_FILE_LOG);
    log.server_syncs_time = w.server_syncs_time != 0;
    log.debug_proto = static_cast<uint32_t>(w.debug_proto);
    Logger_Set_Settings(log);

    HostDataOptions host;
    host.blink_rate_ms = w.blink_rate;
    host.exp_emu = w.exp_emu;
    host.bold_adjust = w.font_weight_value == 700 ? 4 : 0;
    Display_Set_Host_Data_Options(host);
}

void Publish(WorkingConfig w) {
    auto next = std::make_shared<const WorkingConfig>(std::move(w));
    {
        std::lock_guard<std::mutex> lock(g_current_mutex);
        g_current = next;
        g_generation.fetch_add(1, std::memory_order_release);
    }
    Hand_On(*next);
}

// The demo server is looked up by the connect's own resolver, so the connect finds the
// lookup made or under way; a name not known at once gets a short wait.
uint32_t Resolve_Demo_Host(const std::string& name) {
    uint32_t address = 0;
    if (Config_Parse_Dotted(name, &address, nullptr)) return address;
    if (name.empty()) return Host_Address_Unresolved;
    Platform_Resolve_Host(name.c_str(), true);
    Platform_Wait_Resolver(Demo_Resolve_Wait_Ms);
    address = Platform_Resolved_Address();
    return address == RESOLVER_UNRESOLVED ? Host_Address_Unresolved : address;
}

// The fields demo mode replaces, copied from one configuration to another.
void Copy_Demo_Fields(const WorkingConfig& from, WorkingConfig& to) {
    to.host_ip = from.host_ip;
    to.host_address = from.host_address;
    to.host_port = from.host_port;
    to.host_port_text = from.host_port_text;
    to.session_id = from.session_id;
    to.screen_rows = from.screen_rows;
    to.screen_cols = from.screen_cols;
    to.fixed_size = from.fixed_size;
    to.allow_window_resize = from.allow_window_resize;
    to.scroll_bars = from.scroll_bars;
    to.color_support = from.color_support;
    to.button_background_color = from.button_background_color;
    to.button_caption_color = from.button_caption_color;
    to.button_border_color = from.button_border_color;
    to.button_border_width = from.button_border_width;
    to.button_style = from.button_style;
    to.field_background_color = from.field_background_color;
    to.field_text_color = from.field_text_color;
    to.field_border_color = from.field_border_color;
    to.field_border_width = from.field_border_width;
    to.image_cache_policy = from.image_cache_policy;
    to.image_disp_factor = from.image_disp_factor;
}

void Force_Demo(int mode, WorkingConfig& w) {
    w.allow_window_resize = 0;
    w.scroll_bars = Config_Row(CFG_SCROLL_BARS)->default_text;
    w.color_support = 1;
    w.button_background_color = Config_Default_Int(CFG_BUTTON_BACKGROUND_COLOR);
    w.button_caption_color = Config_Default_Int(CFG_BUTTON_CAPTION_COLOR);
    w.button_border_color = Config_Default_Int(CFG_BUTTON_BORDER_COLOR);
    w.button_border_width = Config_Default_Int(CFG_BUTTON_BORDER_WIDTH);
    w.button_style = Config_Default_Int(CFG_BUTTON_STYLE);
    w.field_background_color = Config_Default_Int(CFG_FIELD_BACKGROUND_COLOR);
    w.field_text_color = Config_Default_Int(CFG_FIELD_TEXT_COLOR);
    w.field_border_color = Config_Default_Int(CFG_FIELD_BORDER_COLOR);
    w.field_border_width = Config_Default_Int(CFG_FIELD_BORDER_WIDTH);
    w.image_cache_policy = Config_Default_Int(CFG_IMAGE_CACHE_POLICY);
    w.image_disp_factor = Config_Default_Int(CFG_IMAGE_DISP_FACTOR);
    w.screen_cols = Demo_Sizes[mode].cols;
    w.screen_rows = Demo_Sizes[mode].rows;
    w.fixed_size = true;
    std::string server = Config_Memory(CFG_DEMO_SERVER).text;
    if (server.empty()) server = Demo_Server_Host;
    w.host_ip = server;
    w.host_address = Resolve_Demo_Host(server);
    w.session_id = "00000";
    w.host_port = Demo_Host_Port;
    w.host_port_text = std::to_string(Demo_Host_Port);
    w.demo_mode = mode;
}

// ---- Reading quorvant.ini ----

// The value of an entry: inline comment and blanks cut, then one quote at each end.
std::string Entry_Value(std::string_view raw) {
    std::string value(raw);
    if (value.size() >= 2) {
        const size_t cut = value.find_last_of("#;", value.size() - 2);
        if (cut != std::string::npos) value.resize(cut);
    }
    value = std::string(Ascii_Trim_Space(value));
    if (!value.empty() && value.back() == '"') value.pop_back();
    if (!value.empty() && value.front() == '"') value.erase(0, 1);
    return value;
}

// The name and value of an entry line; false for a comment, a header or a line without '='.
bool Parse_Entry(std::string_view line, std::string* name, std::string* value) {
    line = Ascii_Trim_Space(line);
    if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[')
        return false;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *name = std::string(Ascii_Trim_Space(line.substr(0, eq)));
    *value = Entry_Value(line.substr(eq + 1));
    return true;
}

// Every entry of quorvant.ini in file order, as the load takes it; false when the file cannot
// be opened.
template <typename Visit>
bool Visit_File(Visit visit) {
    const std::string path = Ini_Get_Data_File_Path(INI_FILE_QUORVANT);
    FileHandle h = File_Open(path.c_str(), "r", 0);
    if (!File_Handle_Valid(h)) return false;
    char buffer[Ini_Line_Bytes + 1];
    bool rest_of_long_line = false;
    for (;;) {
        int eof = 0;
        const int n = Read_Line(buffer, Ini_Line_Bytes, h, &eof);
        if (eof != 0 || n < 0) break;
        const bool line_end = buffer[n] == '\n';
        // The tail of an over-long line is not a line of its own.
        if (rest_of_long_line) {
            rest_of_long_line = !line_end;
            continue;
        }
        if (!line_end && n == Ini_Line_Bytes) {
            rest_of_long_line = true;
            Log_Info("settings line cut at %d bytes: %s\n", Ini_Line_Bytes, path.c_str());
        }
        std::string name;
        std::string value;
        if (Parse_Entry(std::string_view(buffer, static_cast<size_t>(n)), &name, &value))
            visit(name, value);
    }
    File_Close(h);
    return true;
}

int32_t Hex_Setting_Value(const char* text) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    const unsigned long long v = std::strtoull(text, nullptr, 16);
    return static_cast<int32_t>(static_cast<uint32_t>(std::min<unsigned long long>(v, 0xFFFFFFFF)));
}

int Find_Row_Ignoring_Case(const char* name) {
    for (int n = 0; n < Config_Row_Count; ++n) {
        if (strcasecmp(Config_Row(n)->name, name) == 0) return n;
    }
    return -1;
}

}  // namespace

std::shared_ptr<const WorkingConfig> Config_Working() {
    return Current();
}

std::string Config_User_Folder() {
    char user[QV_MAX_PATH * 2] = {};
    if (Config_Working()->use_virtualstore == 0 ||
        Ini_Get_User_Path(nullptr, user, sizeof(user), false) <= 0)
        return std::string();
    return user;
}

int Config_Load_All(int mode) {
    if (mode == 1) {
        Config_Dump();
        return 0;
    }
    std::lock_guard<std::mutex> build(g_build);
    // Taken before the file is read: the first snapshot holds the built-in defaults.
    const std::shared_ptr<const WorkingConfig> previous = Current();
    Config_Read_File(mode);
    const ConfigRows rows = Config_Take_Rows();
    // In demo mode the checks start from the configuration demo mode hides.
    WorkingConfig w = g_saved_held ? g_saved : *previous;
    const int32_t old_stats = w.stats_timeout_ticks;
    Config_Run_Checks(rows, w);
    if (w.stats_timeout_ticks != old_stats) g_stats_restart.store(true);
    w.demo_mode = g_demo_config;
    if (g_demo_config != 0) {
        g_saved = w;
        g_saved_held = true;
        Force_Demo(g_demo_config, w);
    }
    Publish(std::move(w));
    return 0;
}

int Config_Read_File(int mode) {
    const bool read = Visit_File([mode](const std::string& name, const std::string& value) {
        Config_Apply_Setting(name.c_str(), value.c_str(), mode);
    });
    if (!read) {
        Log_Info("settings file missing: %s\n", Ini_Get_Data_File_Path(INI_FILE_QUORVANT).c_str());
        return 1;
    }
    return 0;
}

void Config_Apply_Setting(const char* name, const char* value, int mode) {
    if (name == nullptr || value == nullptr) return;
    const int n = Find_Row_Ignoring_Case(name);
    if (n < 0) return;
    const SettingRow* row = Config_Row(n);
    const SettingValue current = Config_Memory(n);
    const bool secret = Config_Is_Secret(n);
    switch (row->type) {
        case SETTING_INT: {
            bool overflow = false;
            const int32_t v = Leading_Decimal(value, &overflow);
            g_overflowed[static_cast<size_t>(n)].store(overflow);
            if (v == current.value) return;
            Config_Set_Memory_Int(n, v);
            if (mode != 0) Log_Info("%s=%d\n", row->name, v);
            break;
        }
        case SETTING_HEX: {
            const int32_t v = Hex_Setting_Value(value);
            if (v == current.value) return;
            Config_Set_Memory_Int(n, v);
            if (mode != 0) Log_Info("%s=0x%06X\n", row->name, static_cast<uint32_t>(v));
            break;
        }
        case SETTING_TEXT: {
            // A change of case alone is not taken, but a password's case matters.
            const bool same =
                secret ? current.text == value : strcasecmp(current.text.c_str(), value) == 0;
            if (same) return;
            Config_Set_Memory_Text(n, value);
            if (mode != 0) Log_Info("%s=%s\n", row->name, secret ? LOG_MASKED_SECRET : value);
            break;
        }
        default:
            if (mode != 0) {
                ERR_REPORT(CONFIG_ERR_MARKER, "%s\n",
                           Config_Ui_Text_Int(UI_TEXT_INI_PARAMETER_IGNORED, row->number).c_str());
            }
            return;
    }
    Config_Set_Memory_Changed(n, true);
}

void Config_Dump() {
    Log_Info("--------- %s --------\n", Ini_Get_Data_File_Path(INI_FILE_QUORVANT).c_str());
    Log_Info("[defaults]\n");
    for (int n = 1; n < Config_Row_Count; ++n) {
        const SettingValue v = Config_Memory(n);
        if (!v.changed) continue;
        const SettingRow* row = Config_Row(n);
        if (row->type == SETTING_INT) {
            Config_Log_Int(n, static_cast<uint32_t>(v.value));
        } else if (row->type == SETTING_HEX) {
            Log_Info("%s=0x%06X\n", row->name, static_cast<uint32_t>(v.value));
        } else if (row->type == SETTING_TEXT && !v.text.empty()) {
            Config_Log_String(n, v.text.c_str());
        }
    }
}

void Config_Free_Strings() {
    for (int n = 0; n < Config_Row_Count; ++n) {
        std::lock_guard<std::mutex> lock(g_free_mutex);
        if (Config_Memory(n).allocated) Config_Restore_Default_Text(n);
    }
}

void Config_Set_Font_Weight(int from_setting) {
    std::lock_guard<std::mutex> build(g_build);
    WorkingConfig w = *Current();
    Config_Set_Font_Weight_In(Config_Take_Rows(), from_setting, w);
    Publish(std::move(w));
}

void Config_Apply_Font() {
    std::lock_guard<std::mutex> build(g_build);
    WorkingConfig w = *Current();
    Config_Apply_Font_To(Config_Take_Rows(), w);
    Publish(std::move(w));
}

void Config_Adopt_Font_Size(int32_t size) {
    std::lock_guard<std::mutex> build(g_build);
    WorkingConfig w = *Current();
    w.font_size = std::clamp(size, CONFIG_FONT_SIZE_MIN, CONFIG_FONT_SIZE_MAX);
    Publish(std::move(w));
}

void Config_Adopt_Terminate_Key(uint32_t key) {
    std::lock_guard<std::mutex> build(g_build);
    Config_Set_Memory_Int(CFG_TERMINATE_KEY, static_cast<int32_t>(key));
    WorkingConfig w = *Current();
    w.terminate_key = static_cast<int32_t>(key);
    Publish(std::move(w));
}

void Config_Adopt_Working(const std::function<void(WorkingConfig&)>& change) {
    std::lock_guard<std::mutex> build(g_build);
    WorkingConfig w = *Current();
    change(w);
    Publish(std::move(w));
}

void Config_Adopt_Device_Name(const std::string& name) {
    std::lock_guard<std::mutex> build(g_build);
    Config_Set_Memory_Text(CFG_DEVICE_NAME, name);
    WorkingConfig w = *Current();
    w.device_name = name;
    Publish(std::move(w));
}

int Set_Demo_Mode(int mode) {
    if (mode < 0 || mode > 3) return 1;
    std::lock_guard<std::mutex> build(g_build);
    if (mode == g_demo_config) return 0;
    const std::shared_ptr<const WorkingConfig> current = Current();
    WorkingConfig w = *current;
    if (mode == 0) {
        if (g_saved_held) Copy_Demo_Fields(g_saved, w);
        g_saved_held = false;
        g_demo_config = 0;
        Ini_Set_Demo_Mode(0);
        w.demo_mode = 0;
        Publish(std::move(w));
        return 0;
    }
    // Saved once: switching between demo sizes keeps the configuration from before.
    if (!g_saved_held) {
        g_saved = *current;
        g_saved_held = true;
    }
    g_demo_config = mode;
    Ini_Set_Demo_Mode(mode);
    Force_Demo(mode, w);
    Publish(std::move(w));
    return 0;
}

void Config_Reset() {
    std::lock_guard<std::mutex> build(g_build);
    Config_Reset_Memory();
    g_demo_config = 0;
    g_saved_held = false;
    g_saved = WorkingConfig{};
    Ini_Set_Demo_Mode(0);
    g_cellular_link.store(false);
    g_stats_restart.store(false);
    for (std::atomic<bool>& overflowed : g_overflowed)
        overflowed.store(false);
    Config_Push_Reset();
    {
        // The next reader builds the snapshot of the defaults again.
        std::lock_guard<std::mutex> lock(g_current_mutex);
        g_current.reset();
        g_generation.fetch_add(1, std::memory_order_release);
    }
    Logger_Set_Settings(LoggerSettings{});
    Display_Set_Host_Data_Options(HostDataOptions{});
}

void Config_Set_Cellular_Link(bool on) {
    g_cellular_link.store(on);
}

bool Config_Cellular_Link() {
    return g_cellular_link.load();
}

bool Config_Take_Stats_Restart() {
    return g_stats_restart.exchange(false);
}

bool Config_Value_Overflowed(int n) {
    if (n < 0 || n >= Config_Row_Count) return false;
    return g_overflowed[static_cast<size_t>(n)].load();
}

// ---- What the file holds ----

bool Config_File_Value(int n, std::string* out) {
    const SettingRow* row = Config_Row(n);
    if (row == nullptr || n == CFG_NONE) return false;
    bool found = false;
    // The load applies every entry in turn: the last one of the row's name is what it keeps.
    Visit_File([&](const std::string& name, const std::string& value) {
        if (strcasecmp(name.c_str(), row->name) != 0) return;
        *out = value;
        found = true;
    });
    return found;
}

std::string Config_File_Text(int n) {
    std::string text;
    if (Config_File_Value(n, &text)) return text;
    const SettingRow* row = Config_Row(n);
    return row != nullptr && row->default_text != nullptr ? row->default_text : "";
}

int32_t Config_File_Int(int n) {
    std::string text;
    if (!Config_File_Value(n, &text)) return Config_Default_Int(n);
    const SettingRow* row = Config_Row(n);
    return row->type == SETTING_HEX ? Hex_Setting_Value(text.c_str())
                                    : Leading_Decimal(text.c_str(), nullptr);
}

bool Config_Text_Form(const std::string& value, std::string* form) {
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
    if (Entry_Value(value) == value) {
        *form = value;
        return true;
    }
    // The load takes one double quote off each end, and with it the blanks and quotes that
    // are the value's own.
    const std::string quoted = "\"" + value + "\"";
    if (Entry_Value(quoted) != value) return false;
    *form = quoted;
    return true;
}

bool Config_Text_Plain(std::string_view text) {
    if (text.find_first_of(std::string_view("#;\r\n\0", 5)) != std::string_view::npos) return false;
    return text.empty() || (!Ascii_Is_Space(text.front()) && !Ascii_Is_Space(text.back()) &&
                            text.front() != '"' && text.back() != '"');
}

int Config_Update_String(int n, const std::string& value) {
    if (const int rc = Config_Check_Row(n); rc != 0) return rc;
    if (Config_File_Text(n) == value) return 0;
    std::string form;
    if (!Config_Text_Form(value, &form)) return INI_ERR_BAD_VALUE;
    // An empty value removes the entry, which then reads as the built-in default.
    const SettingRow* row = Config_Row(n);
    if (form.empty() && row->default_text != nullptr && *row->default_text != '\0') form = "\"\"";
    return Config_Set_String(n, form.c_str());
}

int Config_Update_Int(int n, int32_t value) {
    if (const int rc = Config_Check_Row(n); rc != 0) return rc;
    if (Config_File_Int(n) == value) return 0;
    return Config_Set_Int(n, value);
}

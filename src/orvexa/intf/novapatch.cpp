/*
 * Runs an external updater in check or install mode on a worker thread and publishes its outcome
 * in one atomic result word. QVOH_Run_Novapatch tests for the required files, builds the arguments
 * and starts Run_Novapatch, which launches the child, waits for it and stores its exit code. After
 * a check with a non-zero exit code, the updater's log is parsed into g_products, which
 * QVOH_Str_Append later copies out. The product list and the worker handle have separate mutexes,
 * so the worker can fill the list while another thread waits to join it.
 */
#include "orvexa/intf/novapatch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "engine/client_thread.h"
#include "orvexa/intf/companion_hooks.h"
#include "platform/file_layer.h"
#include "platform/system_actions.h"

namespace {

constexpr const char* Manifest_File = "manifest.xml";
constexpr const char* Novapatch_Config_File = "Novapatch.xml";
constexpr const char* Program_File = "Novapatch.exe";
constexpr const char* Log_File = "novapatch.log";
constexpr int Check_Wait_Ms = 5000;
constexpr size_t Log_Line_Bytes = 2048;
constexpr size_t Log_Read_Max = 4u << 20;  // a log past this is read only this far
constexpr uint32_t Error_Results_From = 0x80000000u;
constexpr const char* Missing_Error = "Error 0x80070002:";
constexpr const char* Product_Open = "[Product: ";

std::atomic<uint32_t> g_result{Novapatch_No_Result};

std::mutex g_products_mutex;
std::string g_products;  // "name~" per product found, at most Novapatch_Products_Max bytes

// The worker runs one updater at a time; g_busy is set from its start until it has stored
// the result.
std::mutex g_worker_mutex;
std::thread g_worker;
std::atomic<bool> g_busy{false};
std::atomic<bool> g_stop{false};

// Negative codes are kept as their unsigned pattern: -1 reads back as 0xFFFFFFFF and -3 as
// 0xFFFFFFFD.
void Set_Result(int32_t value) {
    g_result = static_cast<uint32_t>(value);
}

std::string Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// One line of the log: true, with the product, when it reports a missing product.
bool Product_Of_Line(std::string_view line, std::string* product) {
    // Lines starting with '#' or ';' are skipped even if they contain the error text.
    if (line.empty() || line.front() == '#' || line.front() == ';') return false;
    const size_t error = line.find(Missing_Error);
    if (error == std::string_view::npos) return false;
    // The search starts behind the error text, so a product named earlier in the line does not
    // count. A line with "Error 0x80070002:" followed by "[Product:  Abc ]" gives "Abc".
    const size_t open = line.find(Product_Open, error + std::strlen(Missing_Error));
    if (open == std::string_view::npos) return false;
    const size_t from = open + std::strlen(Product_Open);
    const size_t close = line.find(']', from);
    if (close == std::string_view::npos) return false;
    *product = Trim(line.substr(from, close - from));
    return true;
}

// UTF-16 units to 8-bit text: what the 8-bit range holds, '?' for the rest.
std::string Narrow(const char* data, size_t units) {
    std::string text;
    text.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        // The low byte comes first: 0x41 0x00 becomes 'A', while 0xAC 0x20 is unit 0x20AC and
        // becomes '?'. The casts to uint8_t prevent sign extension of bytes from 0x80 up.
        const auto unit = static_cast<uint16_t>(static_cast<uint8_t>(data[2 * i]) |
                                                (static_cast<uint8_t>(data[2 * i + 1]) << 8));
        text.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
    }
    return text;
}

// Splits text into lines of at most Log_Line_Bytes (a longer line goes on in the next).
template <typename Each>
void For_Each_Line(const std::string& text, Each each) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A cut piece ends without a newline to step over, so the next one starts exactly at end.
        // A line of 5000 bytes is handed out as 2048, 2048 and 904 bytes, and only after the last
        // is the newline skipped.
        const bool cut = end == std::string::npos || end - at > Log_Line_Bytes;
        if (end == std::string::npos) end = text.size();
        if (end - at > Log_Line_Bytes) end = at + Log_Line_Bytes;
        std::string_view line(text.data() + at, end - at);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        each(line);
        at = cut ? end : end + 1;
    }
}

void Clear_Products() {
    std::lock_guard<std::mutex> lock(g_products_mutex);
    g_products.clear();
}

// The mutex is held during the join. Run_Novapatch must therefore never take g_worker_mutex, or
// both threads would wait forever.
void Join_Worker() {
    std::lock_guard<std::mutex> lock(g_worker_mutex);
    if (g_worker.joinable()) g_worker.join();
}

// The arguments are taken by value because this runs on the worker thread, after the caller's
// locals may have gone.
void Run_Novapatch(std::vector<std::string> argv, int mode, std::string log_path) {
    SystemActions& actions = Platform_System_Actions();
    int error = 0;
    const pid_t pid = actions.Launch(argv, &error);
    if (pid < 0 || error != 0) {
        Set_Result(Novapatch_Start_Failed);
        g_busy = false;
        return;
    }
    const bool install = mode == NOVAPATCH_INSTALL;
    if (install) {
        // The updater replaces the program's files: the session ends, and the program
        // connects again on its own once it runs again.
        Client_Quit_Session();
        Config_Set_Int(CFG_AUTO_CONNECT, 1);
    }
    int exit_code = -1;
    // The callback lets Novapatch_Stop end the wait early. A check is limited to 5000 ms; an
    // install passes -1 in place of a limit.
    const bool ended = actions.Wait_Child_Exit(pid, install ? -1 : Check_Wait_Ms, &exit_code,
                                               [] { return g_stop.load(); });
    if (!ended) {
        Log_Info("QVO: Novapatch %s timeout.\n", install ? "INSTALL" : "CHECK");
    } else if (exit_code < 0) {
        // Takes back the automatic connect that was set before the install.
        if (install) Config_Set_Int(CFG_AUTO_CONNECT, 0);
    } else {
        const auto result = static_cast<uint32_t>(exit_code);
        if (result > Error_Results_From) LOG_ERROR("QVO: Novapatch error=0x%08X\n", result);
        // The product list is complete before the result shows, since service 46 sends both.
        if (!install && result != 0) QVOH_Parse_Novapatch_Log(log_path);
        g_result = result;
    }
    // Cleared last, so a new run cannot start while this one is still writing its result or the
    // product list.
    g_busy = false;
}

}  // namespace

int QVOH_Run_Novapatch(int mode, intptr_t) {
    g_result = Novapatch_No_Result;
    // Tested before Join_Worker, which would otherwise block the calling thread until the running
    // updater ends.
    if (g_busy.load()) {
        Log_Info("QVO: Novapatch still running.\n");
        return 0;
    }
    const std::string folder = QVOH_Folder() + "/";
    if (!Platform_File_Exists(folder + Manifest_File)) {
        Set_Result(Novapatch_No_Manifest);
        return 0;
    }
    if (!Platform_File_Exists(folder + Novapatch_Config_File)) {
        Set_Result(Novapatch_No_Config);
        return 0;
    }
    if (!Platform_File_Exists(folder + Program_File)) {
        Set_Result(Novapatch_No_Program);
        return 0;
    }
    std::vector<std::string> argv{folder + Program_File, "-hidden"};
    const std::string log_path = folder + Log_File;
    if (mode == NOVAPATCH_INSTALL) {
        argv.emplace_back("-auto:install");
        if (Config_Working()->qvo_dm_appup_debug != 0) argv.emplace_back("-set:loglevel=4");
    } else {
        argv.emplace_back("-auto:check");
        argv.emplace_back("-set:loglevel=3");
        // The old list and the old log are removed first, so that products found after this check
        // come from this run alone.
        Clear_Products();
        std::remove(log_path.c_str());
    }
    // A finished worker stays joinable until it is joined, and assigning a new thread over a
    // joinable one terminates the program.
    Join_Worker();
    g_busy = true;
    std::lock_guard<std::mutex> lock(g_worker_mutex);
    g_worker = std::thread(Run_Novapatch, std::move(argv), mode, log_path);
    return 0;
}

uint32_t QVOH_Result_Word() {
    return g_result.load();
}

uint32_t QVOH_Reset_Result_Word() {
    g_result = Novapatch_No_Result;
    return Novapatch_No_Result;
}

void QVOH_Str_Append(char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return;
    // One byte is reserved for the terminator throughout. With a capacity of 16 and 10 characters
    // present, at most 5 bytes are added and the terminator lands at index 15 or before.
    const size_t used = strnlen(out, capacity - 1);
    std::lock_guard<std::mutex> lock(g_products_mutex);
    const size_t n = std::min(g_products.size(), capacity - 1 - used);
    std::memcpy(out + used, g_products.data(), n);
    out[used + n] = 0;
}

int Novapatch_Parse_Log_Bytes(const char* data, size_t size, std::string* products) {
    std::string text;
    if (size >= 2 && static_cast<uint8_t>(data[0]) == 0xFF && static_cast<uint8_t>(data[1]) == 0xFE)
        text = Narrow(data + 2, (size - 2) / 2);
    else
        text.assign(data, size);
    int found = 0;
    For_Each_Line(text, [&](std::string_view line) {
        std::string product;
        if (!Product_Of_Line(line, &product)) return;
        ++found;
        // A name goes in whole with its "~" or not at all. With 990 bytes in the list a name of 9
        // characters still fits, while one of 10 is left out but counted in the result.
        if (products->size() + product.size() + 1 <= Novapatch_Products_Max)
            products->append(product).push_back('~');
    });
    return found;
}

int QVOH_Parse_Novapatch_Log(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return 1;
    // Reserves the full 4 MiB and then shrinks to the count actually read; a shorter file merely
    // ends the read early.
    std::string bytes(Log_Read_Max, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    std::lock_guard<std::mutex> lock(g_products_mutex);
    return Novapatch_Parse_Log_Bytes(bytes.data(), bytes.size(), &g_products);
}

void Novapatch_Stop() {
    // The flag is lowered again after the join, since otherwise the next run's wait would be given
    // up at once.
    g_stop = true;
    Join_Worker();
    g_stop = false;
}

bool Novapatch_Idle() {
    return !g_busy.load();
}

void Novapatch_Reset() {
    // The worker is stopped first, so it cannot refill the list or the result word after they are
    // cleared.
    Novapatch_Stop();
    Clear_Products();
    g_result = Novapatch_No_Result;
}

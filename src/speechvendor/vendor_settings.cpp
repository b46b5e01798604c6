#include "speechvendor/vendor_settings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/paths.h"

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool Same_Name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

int To_Int(std::string_view text, int fallback, int low, int high) {
    const std::string copy(text);
    char* end = nullptr;
    const long value = std::strtol(copy.c_str(), &end, 10);
    if (copy.empty() || *end != '\0' || value < low || value > high) return fallback;
    return static_cast<int>(value);
}

std::string Resolve(const std::string& path) {
    return path.empty() ? path : Platform_Resolve_Path(path);
}

// The value as a log line may show it: control bytes become '?'.
std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

bool Is_Alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// ALSA's plugins that write files, run a command (a file name starting with '|') or talk to
// another process's socket: a pushed settings file may not reach them.
constexpr std::string_view Refused_Plugins[] = {"file", "tee", "shm"};

bool Is_Refused_Plugin(std::string_view name) {
    for (const std::string_view refused : Refused_Plugins)
        if (Same_Name(name, refused)) return true;
    return false;
}

// "plugin" or "plugin:arguments" as ALSA names a device; nothing that ALSA would read as
// configuration (quotes, braces, paths, blanks).
bool Capture_Device_Allowed(std::string_view name) {
    const size_t colon = name.find(':');
    const std::string_view plugin = name.substr(0, colon);
    if (plugin.empty() || Is_Refused_Plugin(plugin)) return false;
    for (const char c : plugin)
        if (!Is_Alnum(c) && c != '_') return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view arguments = name.substr(colon + 1);
    if (arguments.empty()) return false;
    for (const char c : arguments)
        if (!Is_Alnum(c) && std::string_view(",=._-").find(c) == std::string_view::npos)
            return false;
    // A plugin that takes another device by name ("plug:file") is not handed a refused one.
    size_t start = 0;
    while (start <= arguments.size()) {
        size_t end = arguments.find_first_of(",=.", start);
        if (end == std::string_view::npos) end = arguments.size();
        if (Is_Refused_Plugin(arguments.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

void Set_Capture_Device(std::string_view value, VendorSettings* settings) {
    if (Capture_Device_Allowed(value)) {
        settings->capture_device = value;
        return;
    }
    std::fprintf(stderr, "speech settings: CaptureDevice=%s refused, %s kept\n",
                 Printable(value).c_str(), settings->capture_device.c_str());
}

bool Ends_With_Wav(std::string_view path) {
    return path.size() > 4 && Same_Name(path.substr(path.size() - 4), ".wav");
}

// A wave file's path confined to the program folder; empty (and logged) when refused.
std::string Confine(const char* key, const std::string& path, bool wave_name) {
    if (path.empty()) return path;
    std::string confined;
    if ((!wave_name || Ends_With_Wav(path)) && Platform_Path_In_Program_Folder(path, &confined))
        return confined;
    std::fprintf(stderr, "speech settings: %s=%s refused, not a %s in the program folder\n", key,
                 Printable(path).c_str(), wave_name ? "wave file" : "file");
    return {};
}

}  // namespace

VendorSettings Parse_Vendor_Settings(const std::string& text) {
    VendorSettings settings;
    std::istringstream lines(text);
    bool in_section = false;
    for (std::string line; std::getline(lines, line);) {
        const std::string_view item = Trim(line);
        if (item.empty() || item.front() == ';' || item.front() == '#') continue;
        if (item.front() == '[') {
            in_section = Same_Name(item, "[Speech]");
            continue;
        }
        const size_t equals = item.find('=');
        if (!in_section || equals == std::string_view::npos) continue;
        const std::string_view key = Trim(item.substr(0, equals));
        const std::string_view value = Trim(item.substr(equals + 1));
        if (Same_Name(key, "Voice"))
            settings.voice = value;
        else if (Same_Name(key, "Rate"))
            settings.rate = To_Int(value, settings.rate, 80, 450);
        else if (Same_Name(key, "Volume"))
            settings.volume = To_Int(value, settings.volume, 0, 200);
        else if (Same_Name(key, "Pitch"))
            settings.pitch = To_Int(value, settings.pitch, 0, 100);
        else if (Same_Name(key, "OutputWave"))
            settings.output_wave = value;
        else if (Same_Name(key, "CaptureDevice"))
            Set_Capture_Device(value, &settings);
        else if (Same_Name(key, "InputWave"))
            settings.input_wave = value;
        else if (Same_Name(key, "PaceInput"))
            settings.pace_input = To_Int(value, 1, 0, 1) != 0;
        else if (Same_Name(key, "ModelFolder"))
            settings.model_folder = value;
    }
    return settings;
}

VendorSettings Load_Vendor_Settings() {
    std::ifstream file(Platform_Program_Folder() + "/speechvendor.ini");
    std::ostringstream text;
    if (file) text << file.rdbuf();
    VendorSettings settings = Parse_Vendor_Settings(text.str());
    // The file may come from any host: its wave files stay in the program folder, and speech
    // written out replaces only a wave file.
    settings.output_wave = Confine("OutputWave", settings.output_wave, true);
    settings.input_wave = Confine("InputWave", settings.input_wave, false);
    settings.model_folder = Resolve(settings.model_folder);
    return settings;
}

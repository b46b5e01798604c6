#include "speechvendor/vendor_settings.h"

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
            settings.capture_device = value;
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
    settings.output_wave = Resolve(settings.output_wave);
    settings.input_wave = Resolve(settings.input_wave);
    settings.model_folder = Resolve(settings.model_folder);
    return settings;
}

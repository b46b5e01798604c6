// The speech libraries' settings file of outside content (speechvendor.ini, which the server may
// push or a transfer write): the libraries' settings reader takes it from the program folder,
// as their start does, and from its text.
//
// Framing: the input is the whole file.
#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/paths.h"
#include "speechvendor/vendor_settings.h"

namespace {

std::string g_path;

bool Same(const VendorSettings& a, const VendorSettings& b) {
    return a.voice == b.voice && a.rate == b.rate && a.volume == b.volume && a.pitch == b.pitch &&
           a.output_wave == b.output_wave && a.capture_device == b.capture_device &&
           a.input_wave == b.input_wave && a.pace_input == b.pace_input &&
           a.model_folder == b.model_folder;
}

// A value read from the file is one trimmed piece of one of its lines.
void Check_Value(std::string_view input, const std::string& value, const std::string& fallback) {
    if (value == fallback || value.empty()) return;
    if (value.size() > input.size() || input.find(value) == std::string_view::npos ||
        value.find('\n') != std::string::npos)
        __builtin_trap();
    const char first = value.front();
    const char last = value.back();
    if (first == ' ' || first == '\t' || last == ' ' || last == '\t' || last == '\r')
        __builtin_trap();
}

// A capture device taken is a name ALSA reads as a device, of none of the plugins that write
// files or run commands.
bool Device_Name(const std::string& device) {
    if (device.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                 "_:,=.-") != std::string::npos)
        return false;
    const std::string plugin = device.substr(0, device.find(':'));
    for (const char* refused : {"file", "tee", "shm"})
        if (plugin.size() == std::string_view(refused).size() &&
            std::equal(plugin.begin(), plugin.end(), refused,
                       [](char a, char b) { return (a | 0x20) == b; }))
            return false;
    return !plugin.empty() && plugin.find_first_of(",=.-") == std::string::npos;
}

// A wave file's path loaded is one of the program folder, or none when the file named none.
bool Confined(const std::string& loaded, const std::string& parsed) {
    if (loaded.empty()) return true;
    const std::string folder = Platform_Program_Folder() + "/";
    return !parsed.empty() && loaded.size() > folder.size() &&
           loaded.compare(0, folder.size(), folder) == 0 &&
           loaded.find("/../") == std::string::npos;
}

// Every line ending as "\r\n".
std::string With_Crlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    g_path = Fuzz_Path("speechvendor.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const VendorSettings settings = Parse_Vendor_Settings(text);
    const VendorSettings defaults;

    // Numbers stay within what the speech engine takes.
    if (settings.rate < 80 || settings.rate > 450 || settings.volume < 0 || settings.volume > 200 ||
        settings.pitch < 0 || settings.pitch > 100)
        __builtin_trap();
    Check_Value(text, settings.voice, defaults.voice);
    Check_Value(text, settings.output_wave, defaults.output_wave);
    Check_Value(text, settings.capture_device, defaults.capture_device);
    if (!Device_Name(settings.capture_device)) __builtin_trap();
    Check_Value(text, settings.input_wave, defaults.input_wave);
    Check_Value(text, settings.model_folder, defaults.model_folder);

    // A file edited with "\r\n" line ends reads the same, and so does one with another
    // section's keys after it.
    if (text.find('\r') == std::string::npos &&
        !Same(Parse_Vendor_Settings(With_Crlf(text)), settings))
        __builtin_trap();
    if (!Same(Parse_Vendor_Settings(text + "\n[Other]\nRate=81\nVoice=other\nInputWave=x.wav\n"),
              settings))
        __builtin_trap();

    // The file as the libraries load it: the same settings, its wave files only in the
    // program folder.
    Fuzz_Write_File(g_path, text);
    const VendorSettings loaded = Load_Vendor_Settings();
    if (loaded.voice != settings.voice || loaded.rate != settings.rate ||
        loaded.volume != settings.volume || loaded.pitch != settings.pitch ||
        loaded.capture_device != settings.capture_device ||
        loaded.pace_input != settings.pace_input ||
        !Confined(loaded.output_wave, settings.output_wave) ||
        !Confined(loaded.input_wave, settings.input_wave) ||
        loaded.model_folder.empty() != settings.model_folder.empty())
        __builtin_trap();
    Fuzz_Check_Guards();
    return 0;
}

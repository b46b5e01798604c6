// The settings of the two speech libraries: "speechvendor.ini" in the program folder, section
// [Speech]. A missing file or key leaves the default.
#pragma once

#include <string>

struct VendorSettings {
    std::string voice = "en-us";
    int rate = 175;    // words a minute
    int volume = 100;  // espeak-ng's 0..200
    int pitch = 50;    // 0..100
    // Speech is written to this wave file (each text replaces the last) instead of played. Only
    // a ".wav" name in the program folder is taken.
    std::string output_wave;
    // An ALSA device name, "plugin" or "plugin:arguments" of letters, digits and ",=._-";
    // anything else, and the plugins that write files or run commands, leave "default".
    std::string capture_device = "default";
    // Recognition reads this wave file (16 kHz, mono, 16-bit) instead of the capture device.
    // Only a path in the program folder is taken.
    std::string input_wave;
    bool pace_input = true;  // the input wave is read at speaking pace
    std::string model_folder = "/usr/share/pocketsphinx/model/en-us";
};

// Reads the settings file now; relative paths are taken from the program folder, and a wave
// file's path that leaves it is dropped (and logged). The model folder is only read and may
// lie anywhere.
VendorSettings Load_Vendor_Settings();
// The same from a file's text (no path resolution); a refused capture device is logged.
VendorSettings Parse_Vendor_Settings(const std::string& text);

// Recording stand-ins for the window side's services; each installs itself for its lifetime.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "basecode/neighbours.h"

class RecordingScreen final : public ScreenServices {
  public:
    RecordingScreen() { Set_Screen_Services(this); }
    ~RecordingScreen() override { Set_Screen_Services(nullptr); }
    void Write_Tty(const char* text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        tty_ += text != nullptr ? text : "";
    }
    std::string Tty() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return tty_;
    }

  private:
    mutable std::mutex mutex_;
    std::string tty_;  // everything written, in order
};

class RecordingShell final : public ShellServices {
  public:
    RecordingShell() { Set_Shell_Services(this); }
    ~RecordingShell() override { Set_Shell_Services(nullptr); }
    void Play_Beep(int kind) override { Add("beep " + std::to_string(kind)); }
    void Warning_Beep() override { Add("warning beep"); }
    int Toggle_Onscreen_Keyboard() override {
        Add("toggle keyboard");
        return toggle_result;
    }
    void Bring_Main_Window_To_Front() override { Add("front"); }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    int toggle_result = 0;

  private:
    void Add(std::string s) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(s));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;  // in call order
};

class RecordingDevices final : public DeviceServices {
  public:
    RecordingDevices() { Set_Device_Services(this); }
    ~RecordingDevices() override { Set_Device_Services(nullptr); }
    int Voice_Control(int state) override {
        std::lock_guard<std::mutex> lock(mutex_);
        voice_calls_.push_back(state);
        return state;
    }
    std::vector<int> Voice_Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return voice_calls_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<int> voice_calls_;  // states in call order
};

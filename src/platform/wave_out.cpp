/*
 * Chooses the process's wave player and implements the one that records instead of playing. An
 * installed player wins; otherwise the environment decides between the recording and the ALSA
 * default. The recording player's public methods take its mutex, and the playing calls log a line
 * of text and answer with results set beforehand, so a test can stage faults and then read back
 * what was asked.
 */
#include "platform/wave_out.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/clock.h"

namespace {

// Null means that the default is used. The pointer is not owned, so an installed player must
// outlive its use here.
std::atomic<IWaveOut*> g_wave_out{nullptr};

bool Wave_Out_Sandboxed() {
    const char* v = std::getenv("QUORVANTEL_SANDBOX");
    return v != nullptr && std::string_view(v) == "1";
}

RecordingWaveOut& Default_Recording_Wave_Out() {
    static RecordingWaveOut recording;
    return recording;
}

AlsaWaveOut& Default_Alsa() {
    // Built on the first call, so a process that uses another player never constructs this one.
    static AlsaWaveOut alsa;
    return alsa;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

}  // namespace

IWaveOut& Platform_Wave_Out() {
    // Pairs with the release store in Platform_Set_Wave_Out, so a thread that sees the pointer
    // also sees the player fully set up.
    IWaveOut* w = g_wave_out.load(std::memory_order_acquire);
    if (w != nullptr) return *w;
    // Read once, at the first call that finds no installed player; later changes to the variable
    // have no effect.
    static const bool sandbox = Wave_Out_Sandboxed();
    return sandbox ? static_cast<IWaveOut&>(Default_Recording_Wave_Out())
                   : static_cast<IWaveOut&>(Default_Alsa());
}

void Platform_Set_Wave_Out(IWaveOut* wave_out) {
    g_wave_out.store(wave_out, std::memory_order_release);
}

// ---- recording ----

void RecordingWaveOut::Record(std::string text, std::vector<uint8_t> data) {
    // The caller must already hold mutex_. It is not recursive, so locking it here as well would
    // deadlock.
    const uint64_t now = Platform_Now_Ms();
    if (events_.size() >= Max_Events) events_.erase(events_.begin());
    events_.push_back(Event{now, std::move(text), std::move(data)});
}

int RecordingWaveOut::Device_Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_count_;
}

int RecordingWaveOut::Open(const WaveFormat& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    char text[96];
    std::snprintf(text, sizeof(text), "open %u/%u/%u/%u", f.format_tag, f.channels,
                  f.samples_per_sec, f.bits_per_sample);
    Record(text);
    // The staged result decides the state: after a failing Open the player counts as closed, even
    // if it was open before.
    open_ = open_result_ == WAVE_OK;
    return open_result_;
}

int RecordingWaveOut::Get_Volume(uint32_t* volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    Record("get volume");
    // With a staged failure the caller's variable is left untouched.
    if (get_volume_result_ == WAVE_OK && volume != nullptr) *volume = volume_;
    return get_volume_result_;
}

int RecordingWaveOut::Set_Volume(uint32_t volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    Record("set volume " + Hex(volume));
    if (set_volume_result_ == WAVE_OK) volume_ = volume;
    return set_volume_result_;
}

int RecordingWaveOut::Write(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The block is copied and logged even when the player is not open, so a misplaced write still
    // shows up in the events.
    Record("write " + std::to_string(size), std::vector<uint8_t>(data, data + size));
    return open_ ? WAVE_OK : WAVE_ERR_NOT_OPEN;
}

int RecordingWaveOut::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    Record("close");
    // Closed whatever result is staged, so a later Write answers WAVE_ERR_NOT_OPEN even after a
    // failing Close.
    open_ = false;
    return close_result_;
}

void RecordingWaveOut::Message_Beep(uint32_t type) {
    std::lock_guard<std::mutex> lock(mutex_);
    char text[32];
    std::snprintf(text, sizeof(text), "beep 0x%02X", type);
    Record(text);
}

void RecordingWaveOut::Set_Open_Result(int result) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_result_ = result;
}

void RecordingWaveOut::Set_Volume_Results(int get_result, int set_result) {
    std::lock_guard<std::mutex> lock(mutex_);
    get_volume_result_ = get_result;
    set_volume_result_ = set_result;
}

void RecordingWaveOut::Set_Close_Result(int result) {
    std::lock_guard<std::mutex> lock(mutex_);
    close_result_ = result;
}

void RecordingWaveOut::Set_Device_Count(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    device_count_ = count;
}

std::vector<RecordingWaveOut::Event> RecordingWaveOut::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // recording.
    return events_;
}

std::vector<std::string> RecordingWaveOut::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    for (const Event& e : events_)
        lines.push_back(e.text);
    return lines;
}

void RecordingWaveOut::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops the events alone; the volume, the open state and the staged results stay as they were.
    events_.clear();
}

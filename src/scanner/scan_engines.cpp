/*
 * Turns the bytes of a serial port or an input event device into scans and hands them to the frame
 * through a queue. The reader thread waits for room, lets the derived engine read a chunk and
 * decode it, queues each finished scan and posts a message for it. Take_Scan empties the queue
 * from the other side and wakes a reader that a full queue holds up. When the device fails, the
 * same thread closes it and keeps trying to open it again until it is told to stop. Outside that
 * thread the device is closed only after the thread has been joined.
 */
#include "scanner/scan_engines.h"

#include <linux/input.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>

#include "basecode/logger.h"
#include "platform/profile_store.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

constexpr uint32_t Engine_Code_Unknown = 159;
constexpr size_t Aim_Prefix_Chars = 3;
constexpr size_t Read_Chunk_Bytes = 512;

// AIM symbology identifiers and the engine codes of the same symbologies.
struct AimCode {
    char code;
    char modifier;  // 0: any
    uint32_t engine_code;
};
// The first match wins, so a row with a modifier must stand before the row of the same letter that
// takes any: "C1" gives 7, while "C0" passes that row and gives 9.
constexpr AimCode Aim_Codes[] = {
    {'A', 0, 8},    // Code 39
    {'C', '1', 7},  // GS1-128
    {'C', 0, 9},    // Code 128
    {'E', '4', 4},  // EAN-8
    {'E', 0, 5},    // EAN-13 and UPC-A (sent as 13 digits), with or without add-on
    {'F', 0, 11},   // Codabar
    {'G', 0, 16},   // Code 93
    {'H', 0, 160},  // Code 11
    {'I', 0, 12},   // Interleaved 2 of 5
    {'K', 0, 302},  // Code 16K
    {'L', 0, 163},  // PDF417
    {'M', 0, 10},   // MSI
    {'Q', 0, 263},  // QR Code
    {'R', 0, 291},  // Straight 2 of 5, two-bar start and stop
    {'S', 0, 13},   // Straight 2 of 5, three-bar start and stop
    {'U', 0, 262},  // MaxiCode
    {'d', 0, 162},  // Data Matrix
    {'e', 0, 165},  // GS1 DataBar
    {'z', 0, 265},  // Aztec
};

// Characters of the US layout by key code, without and with Shift; 0 for none.
struct KeyChars {
    uint16_t code;
    char plain;
    char shifted;
};
// Keypad keys give the same character with and without Shift, and Num Lock plays no part. A key
// that is not listed adds nothing to the scan.
constexpr KeyChars Key_Chars[] = {
    {KEY_1, '1', '!'},          {KEY_2, '2', '@'},           {KEY_3, '3', '#'},
    {KEY_4, '4', '$'},          {KEY_5, '5', '%'},           {KEY_6, '6', '^'},
    {KEY_7, '7', '&'},          {KEY_8, '8', '*'},           {KEY_9, '9', '('},
    {KEY_0, '0', ')'},          {KEY_MINUS, '-', '_'},       {KEY_EQUAL, '=', '+'},
    {KEY_Q, 'q', 'Q'},          {KEY_W, 'w', 'W'},           {KEY_E, 'e', 'E'},
    {KEY_R, 'r', 'R'},          {KEY_T, 't', 'T'},           {KEY_Y, 'y', 'Y'},
    {KEY_U, 'u', 'U'},          {KEY_I, 'i', 'I'},           {KEY_O, 'o', 'O'},
    {KEY_P, 'p', 'P'},          {KEY_LEFTBRACE, '[', '{'},   {KEY_RIGHTBRACE, ']', '}'},
    {KEY_A, 'a', 'A'},          {KEY_S, 's', 'S'},           {KEY_D, 'd', 'D'},
    {KEY_F, 'f', 'F'},          {KEY_G, 'g', 'G'},           {KEY_H, 'h', 'H'},
    {KEY_J, 'j', 'J'},          {KEY_K, 'k', 'K'},           {KEY_L, 'l', 'L'},
    {KEY_SEMICOLON, ';', ':'},  {KEY_APOSTROPHE, '\'', '"'}, {KEY_GRAVE, '`', '~'},
    {KEY_BACKSLASH, '\\', '|'}, {KEY_Z, 'z', 'Z'},           {KEY_X, 'x', 'X'},
    {KEY_C, 'c', 'C'},          {KEY_V, 'v', 'V'},           {KEY_B, 'b', 'B'},
    {KEY_N, 'n', 'N'},          {KEY_M, 'm', 'M'},           {KEY_COMMA, ',', '<'},
    {KEY_DOT, '.', '>'},        {KEY_SLASH, '/', '?'},       {KEY_SPACE, ' ', ' '},
    {KEY_TAB, '\t', '\t'},      {KEY_KP0, '0', '0'},         {KEY_KP1, '1', '1'},
    {KEY_KP2, '2', '2'},        {KEY_KP3, '3', '3'},         {KEY_KP4, '4', '4'},
    {KEY_KP5, '5', '5'},        {KEY_KP6, '6', '6'},         {KEY_KP7, '7', '7'},
    {KEY_KP8, '8', '8'},        {KEY_KP9, '9', '9'},         {KEY_KPMINUS, '-', '-'},
    {KEY_KPPLUS, '+', '+'},     {KEY_KPDOT, '.', '.'},       {KEY_KPASTERISK, '*', '*'},
    {KEY_KPSLASH, '/', '/'},
};

// Appends c to a line that keeps at most Scan_Record_Max_Bytes; the rest of a longer line is
// dropped.
void Append(std::string& line, bool& overflow, char c) {
    if (line.size() < Scan_Record_Max_Bytes) {
        line.push_back(c);
    } else if (!overflow) {
        // Set at the first dropped character, so a long scan is logged once and not for each
        // character; the end of the line clears it.
        overflow = true;
        Log_Info("scanner: scan cut at %u bytes\n", static_cast<unsigned>(Scan_Record_Max_Bytes));
    }
}

void End_Line(std::string& line, bool& overflow, std::vector<EngineScan>* out) {
    // Skipping empty lines is what makes CR LF a single end: CR ends the scan and LF then finds
    // nothing, even when it arrives in a later read.
    if (!line.empty()) out->push_back(Scan_From_Line(line));
    line.clear();
    overflow = false;
}

void Quiet_Read(std::string& line, bool& overflow, int& quiet_reads) {
    if (line.empty()) {
        quiet_reads = 0;
        return;
    }
    // Feed sets the count back to 0 whenever bytes arrive, so only silent reads in a row count.
    // With a limit of 2 and a wait of 200 ms, a part of a scan goes after about 400 ms of silence.
    if (++quiet_reads < Scan_Quiet_Reads_Drop_Line) return;
    Log_Info("scanner: unfinished scan dropped (%u bytes)\n", static_cast<unsigned>(line.size()));
    line.clear();
    overflow = false;
    quiet_reads = 0;
}

}  // namespace

uint32_t Scan_Aim_Engine_Code(char code, char modifier) {
    for (const AimCode& a : Aim_Codes)
        if (a.code == code && (a.modifier == 0 || a.modifier == modifier)) return a.engine_code;
    return Engine_Code_Unknown;
}

EngineScan Scan_From_Line(std::string_view line) {
    EngineScan scan;
    scan.symbology = Engine_Code_Unknown;
    // "]C0ABC" gives code 9 and the data "ABC". The three characters are taken off even when the
    // table does not know the letter, whereas a line of only "]C" is too short and stays whole as
    // data.
    if (line.size() >= Aim_Prefix_Chars && line[0] == ']') {
        scan.symbology = Scan_Aim_Engine_Code(line[1], line[2]);
        line.remove_prefix(Aim_Prefix_Chars);
    }
    // A line from Append was already cut with its prefix counted, so its data can be up to three
    // bytes shorter than the limit; the cut here matters for other callers.
    scan.data.assign(line.data(), std::min(line.size(), Scan_Record_Max_Bytes));
    return scan;
}

// ---- Serial framing ----

void SerialScanFramer::Feed(const char* data, size_t length, std::vector<EngineScan>* out) {
    // A scan may be spread over many calls; line_ keeps the part read so far until its end comes.
    if (length > 0) quiet_reads_ = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            End_Line(line_, overflow_, out);
        } else {
            Append(line_, overflow_, c);
        }
    }
}

void SerialScanFramer::Quiet() {
    Quiet_Read(line_, overflow_, quiet_reads_);
}

// ---- evdev decoding ----

void EvdevScanDecoder::Feed(const char* data, size_t length, std::vector<EngineScan>* out) {
    if (length > 0) quiet_reads_ = 0;
    // Reads need not end on an event boundary. With events of 24 bytes, 60 bytes give two events
    // and leave 12 in pending_ for the next call.
    pending_.append(data, length);
    size_t at = 0;
    while (pending_.size() - at >= sizeof(input_event)) {
        input_event ev;
        // Copied out because the bytes in the string need not be aligned for an input_event.
        std::memcpy(&ev, pending_.data() + at, sizeof(ev));
        at += sizeof(ev);
        if (ev.type == EV_KEY) Key(ev.code, ev.value, out);
    }
    pending_.erase(0, at);
}

void EvdevScanDecoder::Key(uint16_t code, int32_t value, std::vector<EngineScan>* out) {
    const bool down = value != 0;  // 1 press, 2 repeat, 0 release
    switch (code) {
        case KEY_LEFTSHIFT:
            left_shift_ = down;
            return;
        case KEY_RIGHTSHIFT:
            right_shift_ = down;
            return;
        default:
            break;
    }
    // Comes after the Shift cases because only Shift needs its release; for other keys a release
    // would type the character twice.
    if (!down) return;
    if (code == KEY_CAPSLOCK) {
        // Only the press toggles; the repeats of a held key would flip the state back and forth.
        if (value == 1) caps_ = !caps_;
        return;
    }
    if (code == KEY_ENTER || code == KEY_KPENTER) {
        // Repeats of a held Enter find the line empty and add no scan.
        End_Line(line_, overflow_, out);
        return;
    }
    for (const KeyChars& k : Key_Chars) {
        if (k.code != code) continue;
        bool shifted = left_shift_ || right_shift_;
        // Caps Lock turns Shift round for letters only: with it on, the A key gives "A", Shift
        // with A gives "a", and the 1 key still gives "1".
        if (caps_ && k.plain >= 'a' && k.plain <= 'z') shifted = !shifted;
        Append(line_, overflow_, shifted ? k.shifted : k.plain);
        return;
    }
}

void EvdevScanDecoder::Quiet() {
    Quiet_Read(line_, overflow_, quiet_reads_);
}

// ---- The reader ----

ReadingScannerEngine::~ReadingScannerEngine() {
    // A derived engine closes first, while its device is still there; this only makes sure.
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    // Wake is not called as in Stop_Reader: the derived part is already destroyed, and Wake is
    // pure virtual in this class.
    changed_.notify_all();
    if (reader_.joinable()) reader_.join();
}

int ReadingScannerEngine::Open(int mode) {
    if (mode == 2) return 2;  // the unlock mode: nothing to unlock
    // A joinable thread with reading_ set means the device is open and in use, so a second Open
    // changes nothing.
    if (reader_.joinable()) {
        if (reading_.load()) return 0;
        // The device went away under the reader: open it afresh.
        Stop_Reader();
        // The reader may have opened the device again just before it saw the stop, so the device
        // is closed here once the thread is gone.
        Close_Device();
    }
    if (const int rc = Open_Device(true); rc != 0) return rc;
    // All of this comes before the thread starts. A stop_ left from an earlier Stop_Reader would
    // end Run at its first wait, and setting reading_ afterwards could hide a failure the new
    // thread had already marked.
    stop_ = false;
    reading_ = true;
    Clear_Wake();
    reader_ = std::thread([this] { Run(); });
    return 0;
}

void ReadingScannerEngine::Stop_Reader() {
    if (!reader_.joinable()) return;
    {
        // The flag changes under the lock, so a reader that has just tested it and is about to
        // wait cannot miss the notification.
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    // The reader can be in one of two kinds of wait: the notification ends those of Wait_For_Room
    // and Reopen, and Wake ends a read on the device. Both are needed, or the join could last
    // until a wait runs out, or for ever with a full queue.
    changed_.notify_all();
    Wake();
    reader_.join();
}

int ReadingScannerEngine::Close() {
    // Joining first means no other thread uses the device while it closes, and none can add a scan
    // after the queue is cleared.
    Stop_Reader();
    Close_Device();
    std::lock_guard<std::mutex> hold(lock_);
    scans_.clear();
    return 0;
}

// False for an empty queue, which a handler can meet when Close cleared the scans after their
// messages were posted. With a null pointer the oldest scan is dropped.
bool ReadingScannerEngine::Take_Scan(EngineScan* scan) {
    std::lock_guard<std::mutex> hold(lock_);
    if (scans_.empty()) return false;
    if (scan != nullptr) *scan = std::move(scans_.front());
    scans_.pop_front();
    changed_.notify_all();
    return true;
}

int ReadingScannerEngine::Pending_Data() {
    std::lock_guard<std::mutex> hold(lock_);
    size_t bytes = 0;
    for (const EngineScan& s : scans_)
        bytes += s.data.size();
    return static_cast<int>(bytes);
}

bool ReadingScannerEngine::Wait_For_Room() {
    std::unique_lock<std::mutex> hold(lock_);
    // Room is tested before a read and not for each scan, so with 15 waiting, a read that brings
    // three scans leaves 18.
    changed_.wait(hold, [this] { return stop_.load() || scans_.size() < Scan_Queue_Max; });
    return !stop_.load();
}

bool ReadingScannerEngine::Reopen() {
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            // The wait comes before the first try as well, and gives true only for a stop; a
            // timeout leads on to the next try.
            if (changed_.wait_for(hold, std::chrono::milliseconds(Scan_Reopen_Wait_Ms),
                                  [this] { return stop_.load(); }))
                return false;
        }
        // Runs without the lock, so a slow open does not hold up Take_Scan or a stop being set.
        if (Open_Device(false) == 0) return true;
    }
}

void ReadingScannerEngine::Run() {
    std::vector<EngineScan> read;
    while (Wait_For_Room()) {
        read.clear();
        if (!Read_Some(&read)) {
            // Marked first: whoever sees the log line or the message finds an open that
            // starts the device afresh. The device is let go at once, so that it comes back
            // under its own name when it is plugged in again.
            reading_ = false;
            Close_Device();
            Log_Info("scanner: device read failed; reading stops until the device is back\n");
            Post_To_Frame(UWM_SCAN_CLOSED);
            // False means a stop, and the thread ends with the device closed. Scans queued before
            // the failure can still be taken.
            if (!Reopen()) return;
            Log_Info("scanner: device %s is back; reading goes on\n", Device_Name().c_str());
            reading_ = true;
            continue;
        }
        for (EngineScan& s : read) {
            {
                // The lock is let go before the message is posted, and the scan is in the queue by
                // then, so the handler finds it there.
                std::lock_guard<std::mutex> hold(lock_);
                scans_.push_back(std::move(s));
            }
            Post_To_Frame(UWM_SCAN_DATA);
        }
    }
}

// Only the errors for an absent device count as not found; others, such as EACCES or EBUSY, and 0
// count as a failed open.
int Scan_Open_Error_Code(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return Scan_Error_Not_Found;
        default:
            return Scan_Error_Open_Failed;
    }
}

// ---- Serial ----

SerialScannerEngine::SerialScannerEngine(std::string com_name, int baud)
    : com_name_(std::move(com_name)), baud_(baud) {}

// Close must run here: the reader calls this class's overrides and uses port_ and framer_, which
// are gone by the time the base destructor runs.
SerialScannerEngine::~SerialScannerEngine() {
    Close();
}

std::string SerialScannerEngine::Device_Name() {
    const std::string device = Serial_Device_Of(com_name_);
    return device.empty() ? com_name_ : com_name_ + " (" + device + ")";
}

int SerialScannerEngine::Open_Device(bool log_failure) {
    int error = 0;
    if (!port_.Open(com_name_, &error)) {
        if (log_failure) Log_Info("scanner: cannot open %s (errno %d)\n", com_name_.c_str(), error);
        return Scan_Open_Error_Code(error);
    }
    SerialSettings settings;
    settings.baud = baud_;
    if (!port_.Configure(settings)) {
        // An error has to leave the port closed, since Reopen calls Open_Device again after each
        // failure.
        port_.Close();
        return Scan_Error_Open_Failed;
    }
    // A new framer forgets the part of a scan that the device was sending when it went away.
    framer_ = SerialScanFramer{};
    return 0;
}

void SerialScannerEngine::Close_Device() {
    port_.Close();
}

bool SerialScannerEngine::Read_Some(std::vector<EngineScan>* out) {
    char buffer[Read_Chunk_Bytes];
    const long n = port_.Read(buffer, sizeof(buffer), Scan_Read_Wait_Ms);
    if (n < 0) return false;
    // Nothing within the wait is no failure; it only counts towards dropping an unfinished scan.
    if (n == 0) {
        framer_.Quiet();
    } else {
        framer_.Feed(buffer, static_cast<size_t>(n), out);
    }
    return true;
}

// ---- HID ----

HidScannerEngine::HidScannerEngine(std::string device) : device_(std::move(device)) {}

HidScannerEngine::~HidScannerEngine() {
    Close();
}

int HidScannerEngine::Open_Device(bool log_failure) {
    int error = 0;
    if (!input_.Open(device_, &error)) {
        if (log_failure) Log_Info("scanner: cannot open %s (errno %d)\n", device_.c_str(), error);
        return Scan_Open_Error_Code(error);
    }
    // This also clears Shift and Caps Lock, as a release that came while the device was closed
    // would otherwise leave Shift held.
    decoder_ = EvdevScanDecoder{};
    return 0;
}

void HidScannerEngine::Close_Device() {
    input_.Close();
}

bool HidScannerEngine::Read_Some(std::vector<EngineScan>* out) {
    char buffer[Read_Chunk_Bytes];
    const long n = input_.Read(buffer, sizeof(buffer), Scan_Read_Wait_Ms);
    if (n < 0) return false;
    if (n == 0) {
        decoder_.Quiet();
    } else {
        // Events that type nothing, such as key releases, also count as traffic and keep an
        // unfinished scan alive.
        decoder_.Feed(buffer, static_cast<size_t>(n), out);
    }
    return true;
}

// ---- From the configuration ----

std::unique_ptr<ScannerEngine> Scanner_Engine_From_Config() {
    const std::string kind = Profile_Get_String("Scanner", "engine", "");
    if (kind == "serial") {
        return std::make_unique<SerialScannerEngine>(Profile_Get_String("Scanner", "port", "COM2"),
                                                     Profile_Get_Int("Scanner", "baud", 9600));
    }
    if (kind == "hid") {
        const std::string device = Profile_Get_String("Scanner", "device", "");
        if (!device.empty()) return std::make_unique<HidScannerEngine>(device);
    }
    // Reached for "hid" without a device and for any other value; the comparison is exact, so
    // "Serial" ends here too.
    return std::make_unique<ScannerEngine>();
}

// The scanner engines with a device behind them: a serial scanner on a COM port and an HID
// scanner on an input event device, each read by a thread of its own. Each scan read is
// queued and announced to the main frame with UWM_SCAN_DATA, whose handler takes it.
// Also the decoders both use, kept apart from any device so they can be fed any bytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/evdev_input.h"
#include "platform/serial_port.h"
#include "scanner/scanner.h"

// Scans a reader keeps queued at most; while that many wait, it reads no more, and what the
// device sends waits in the device's own buffer.
constexpr size_t Scan_Queue_Max = 16;
// How long a reader waits for bytes before it looks at its stop flag again.
constexpr int Scan_Read_Wait_Ms = 200;
// Reads in a row that bring nothing, after which a scan left without its end is dropped: the
// device stopped in the middle of it (its power or its cable went), and the part must not
// become the start of the next scan.
constexpr int Scan_Quiet_Reads_Drop_Line = 2;
// How often a reader whose device failed tries to open it again.
constexpr int Scan_Reopen_Wait_Ms = 1000;

// The engine code of an AIM symbology identifier ("]" code modifier), 159 (unknown) when the
// code is not one the engine table knows.
uint32_t Scan_Aim_Engine_Code(char code, char modifier);
// One scanned line: an AIM prefix "]xy" is taken off and gives the symbology; without one
// the symbology is unknown (159). The data is cut to Scan_Record_Max_Bytes.
EngineScan Scan_From_Line(std::string_view line);

// Splits a serial scanner's bytes into scans: each line ends at CR or LF (CR LF ends one),
// empty lines are skipped, and a line longer than Scan_Record_Max_Bytes is cut there (the
// rest of it up to its end is dropped).
class SerialScanFramer {
  public:
    void Feed(const char* data, size_t length, std::vector<EngineScan>* out);
    // A read that brought nothing (see Scan_Quiet_Reads_Drop_Line).
    void Quiet();

  private:
    std::string line_;
    bool overflow_ = false;
    int quiet_reads_ = 0;
};

// Turns an HID scanner's key events (struct input_event records, in whole or in pieces) into
// scans with a US keyboard layout: key presses and repeats of letters, digits and punctuation,
// Shift held, Enter ending the scan. Other events and keys are skipped.
class EvdevScanDecoder {
  public:
    void Feed(const char* data, size_t length, std::vector<EngineScan>* out);
    // A read that brought nothing (see Scan_Quiet_Reads_Drop_Line).
    void Quiet();

  private:
    void Key(uint16_t code, int32_t value, std::vector<EngineScan>* out);

    std::string pending_;  // bytes of an event not yet whole
    std::string line_;
    bool left_shift_ = false;
    bool right_shift_ = false;
    bool caps_ = false;
    bool overflow_ = false;
    int quiet_reads_ = 0;
};

// What the two device engines share: the reader thread and the queue of scans. A device that
// fails or goes away (unplugged, hung up) is closed at once, which the reader says to the frame
// with UWM_SCAN_CLOSED; it then opens the device again every Scan_Reopen_Wait_Ms until it is
// back (plugged in again) and reads on. An Open meanwhile opens the device afresh.
class ReadingScannerEngine : public ScannerEngine {
  public:
    ~ReadingScannerEngine() override;
    int Open(int mode) override;
    int Close() override;
    bool Take_Scan(EngineScan* scan) override;
    int Pending_Data() override;

  protected:
    // Opens the device: 0, or an error code for the start result. A failure is logged when
    // asked (the tries to open a failed device again stay quiet).
    virtual int Open_Device(bool log_failure) = 0;
    virtual void Close_Device() = 0;
    // Reads and decodes what arrived within Scan_Read_Wait_Ms; false when the device failed.
    virtual bool Read_Some(std::vector<EngineScan>* out) = 0;
    // Ends a read under way at once.
    virtual void Wake() = 0;
    virtual void Clear_Wake() = 0;

  private:
    void Run();
    // Ends the reader thread, if there is one.
    void Stop_Reader();
    // Waits until the queue has room; false when the reader is to stop.
    bool Wait_For_Room();
    // Opens the failed device again once it is back; false when the reader is to stop first.
    bool Reopen();

    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reading_{false};  // false while the device has failed
    std::mutex lock_;                   // guards scans_
    std::condition_variable changed_;   // a scan taken, or the stop
    std::deque<EngineScan> scans_;
};

// The start error code of a device that could not be opened (errno from the open): the device
// is not there, or it is there and refused.
int Scan_Open_Error_Code(int error);

// A serial scanner: the COM name through the serial layer's port table.
class SerialScannerEngine final : public ReadingScannerEngine {
  public:
    SerialScannerEngine(std::string com_name, int baud);
    ~SerialScannerEngine() override;
    // The COM name and the device it maps to: "COM3 (/dev/ttyUSB0)".
    std::string Device_Name() override;

  protected:
    int Open_Device(bool log_failure) override;
    void Close_Device() override;
    bool Read_Some(std::vector<EngineScan>* out) override;
    void Wake() override { port_.Wake_Reader(); }
    void Clear_Wake() override { port_.Clear_Wakes(); }

  private:
    std::string com_name_;
    int baud_;
    SerialPort port_;
    SerialScanFramer framer_;
};

// An HID scanner: an input event device held with an exclusive grab, so its keys reach no
// other window.
class HidScannerEngine final : public ReadingScannerEngine {
  public:
    explicit HidScannerEngine(std::string device);
    ~HidScannerEngine() override;
    std::string Device_Name() override { return device_; }

  protected:
    int Open_Device(bool log_failure) override;
    void Close_Device() override;
    bool Read_Some(std::vector<EngineScan>* out) override;
    void Wake() override { input_.Wake(); }
    void Clear_Wake() override { input_.Clear_Wake(); }

  private:
    std::string device_;
    EvdevInput input_;
    EvdevScanDecoder decoder_;
};

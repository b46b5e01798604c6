// Serial COM ports over termios. A port is named as the server and the settings name it
// ("COM1", "COM2:"); the name goes through the port table only: each COM name has a setting
// in the profile store (section "Serial Ports", entry "COM1" = a device path), and without one
// COMn is /dev/ttyS<n-1>. Nothing else can be opened, so a name from outside never reaches an
// arbitrary device.
//
// A port is opened for exclusive use (TIOCEXCL and a lock on the device), in raw mode. Every
// read and write waits with a bound, and the wakes end the waits of other threads at once. The
// owner opens and closes the port while no other thread uses it; reads, writes and Wake may
// come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <termios.h>

// The profile-store section that maps COM names to devices.
constexpr const char* Serial_Ports_Section = "Serial Ports";
// COM1 .. COM9.
constexpr int Serial_Com_Max = 9;

enum class SerialParity { None, Odd, Even, Mark, Space };
enum class SerialStopBits { One, OneHalf, Two };
enum class SerialFlow { None, RtsCts, XonXoff };

struct SerialSettings {
    int baud = 9600;
    int data_bits = 8;  // 5..8
    SerialParity parity = SerialParity::None;
    SerialStopBits stop_bits = SerialStopBits::One;
    SerialFlow flow = SerialFlow::None;
};

// The COM number of a name ("COM1", "com2", "COM3:"); 0 when it is not one of the table's.
int Serial_Com_Number(std::string_view name);
// The device of a COM name through the table; empty when the name is not one.
std::string Serial_Device_Of(std::string_view name);
// True when the kernel can set this rate.
bool Serial_Baud_Supported(int baud);
// The terminal settings of a port set up so, from t as the port had them: raw, the rate, the
// character size, parity, stop bits and flow control. False for a rate or a size the kernel
// has no setting for (t unchanged).
bool Serial_Make_Termios(const SerialSettings& settings, termios* t);

// What a device still has to send. The kernel's count unless a test installs its own: a pty,
// the tests' device, hands every byte on at once, so only a stand-in can hold bytes back.
class SerialOutputGauge {
  public:
    virtual ~SerialOutputGauge() = default;
    // Bytes the terminal fd has not sent yet; -1 when it cannot say (the line is gone).
    virtual long Unsent(int fd) = 0;
};
// nullptr puts the kernel's count back.
void Serial_Set_Output_Gauge(SerialOutputGauge* gauge);

// Modem-line bits of Modem_Lines().
constexpr int SERIAL_LINE_CTS = 0x10;
constexpr int SERIAL_LINE_DSR = 0x20;

class SerialPort {
  public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the COM name's device for exclusive use in raw mode at 9600 8N1. False with
    // *error (an errno; ENOENT for a name that is not a COM name, EBUSY when another holds the
    // port, ENOTTY when the device is no terminal).
    bool Open(std::string_view com_name, int* error);
    bool Is_Open() const;
    // Closes the port; no other thread may be using it. What waits to be sent is sent first,
    // for as long as the kernel's closing wait allows (30 s on a UART): call Discard_Output
    // first unless the output has drained.
    void Close();
    // Applies the settings. A rate the kernel cannot set, or data bits outside 5..8, is
    // refused with a log line and changes nothing.
    bool Configure(const SerialSettings& settings);

    // Writes up to length bytes, waiting at most timeout_ms for room (negative: until woken).
    // The bytes written; -1 on an error.
    long Write(const void* data, size_t length, int timeout_ms);
    // Reads what arrives within timeout_ms (negative: until woken), up to capacity bytes; 0
    // when nothing came or woken. -1 on an error or a hang-up (the far end closed, the adapter
    // pulled out): the device is gone, and every later read answers -1 at once, so a reader
    // ends instead of polling a dead line; the next Open takes the device afresh.
    long Read(void* data, size_t capacity, int timeout_ms);
    // Ends every wait of Read, or of Write, at once, now and until Clear_Wakes().
    void Wake_Reader();
    void Wake_Writer();
    void Clear_Wakes();

    // DTR and RTS; false when the port has no modem lines (a pty), which callers tolerate.
    bool Set_Dtr(bool on);
    bool Set_Rts(bool on);
    // The modem lines (SERIAL_LINE_*), or -1 when the port has none.
    int Modem_Lines();
    // Drops what waits in both directions.
    void Purge();
    // Waits until the device has sent every byte written (write() returns once the kernel has
    // them), at most timeout_ms (negative: until woken). False on the time-out, on
    // Wake_Writer, or when the line is gone.
    bool Drain(int timeout_ms);
    // Drops what waits to be sent, so that a stalled line (XOFF, CTS low) closes at once.
    void Discard_Output();
    // True once the far end has hung up (the device is gone).
    bool Hung_Up() const;
    // The device opened; empty while closed.
    const std::string& Device() const { return device_; }

  private:
    bool Wait_For(short events, int wake_fd, int timeout_ms);

    int fd_ = -1;
    int read_wake_ = -1;  // eventfds: readable while woken
    int write_wake_ = -1;
    std::string device_;
};

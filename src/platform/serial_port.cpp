/*
 * Drives a serial line through a non-blocking descriptor: a COM name is resolved to a device path,
 * the device is opened and locked, and termios settings are applied. Read and Write try the system
 * call first and poll only when it yields nothing, with an eventfd polled beside the device so
 * that another thread can end the wait. Those waits never consume a wake, so it holds until
 * Clear_Wakes, which belongs before the next round of waiting. Drain polls the writer's wake too,
 * between looks at an output gauge that is shared by the whole process.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <linux/serial.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "basecode/logger.h"
#include "platform/profile_store.h"

namespace {

struct BaudRow {
    int baud;
    speed_t code;
};
// The rates termios names; the kernel sets no other through this interface.
constexpr BaudRow Baud_Table[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Exact matches only: 9600 gives B9600, while 14400 has no row and leaves *code untouched.
bool Baud_Code(int baud, speed_t* code) {
    for (const BaudRow& row : Baud_Table) {
        if (row.baud == baud) {
            *code = row.code;
            return true;
        }
    }
    return false;
}

tcflag_t Size_Flag(int bits) {
    switch (bits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// While a drain waits, the device's queue is looked at this often.
constexpr int Drain_Look_Ms = 5;

class KernelGauge final : public SerialOutputGauge {
  public:
    long Unsent(int fd) override {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0) return -1;
        if (queued > 0) return queued;
        // A UART also says whether its transmitter has emptied; other lines have no such word.
        unsigned int lsr = 0;
        // An empty queue can still leave the last character in the transmitter, so that state
        // counts as one unsent byte and keeps Drain looking. Where the ioctl fails, the empty
        // queue alone decides.
        if (ioctl(fd, TIOCSERGETLSR, &lsr) == 0 && (lsr & TIOCSER_TEMT) == 0) return 1;
        return 0;
    }
};

KernelGauge g_kernel_gauge;
// Not owned: an installed gauge must outlive every Drain that may load it. Drain loads the pointer
// anew on each look, so a swap takes effect in the middle of a wait.
std::atomic<SerialOutputGauge*> g_gauge{&g_kernel_gauge};

}  // namespace

void Serial_Set_Output_Gauge(SerialOutputGauge* gauge) {
    g_gauge.store(gauge != nullptr ? gauge : &g_kernel_gauge);
}

int Serial_Com_Number(std::string_view name) {
    // "COM3:" shrinks to four characters and passes; "COM10" has five and is refused.
    if (!name.empty() && name.back() == ':') name.remove_suffix(1);
    if (name.size() != 4) return 0;
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(name[0]) != 'C' || upper(name[1]) != 'O' || upper(name[2]) != 'M') return 0;
    const int n = name[3] - '0';
    // "COM0" gives 0 and "COMA" gives 65 - 48 = 17, so both answer 0, the value for no match.
    return n >= 1 && n <= Serial_Com_Max ? n : 0;
}

std::string Serial_Device_Of(std::string_view name) {
    const int n = Serial_Com_Number(name);
    if (n == 0) return {};
    // The entry is rebuilt from the number, so "com2:" looks up "COM2" and falls back to
    // /dev/ttyS1.
    const std::string entry = "COM" + std::to_string(n);
    return Profile_Get_String(Serial_Ports_Section, entry, "/dev/ttyS" + std::to_string(n - 1));
}

bool Serial_Baud_Supported(int baud) {
    speed_t code = 0;
    return Baud_Code(baud, &code);
}

// The eventfds live as long as the object, not the open port. If one could not be made it stays
// -1, which poll ignores and Signal and Take_Wake skip.
SerialPort::SerialPort()
    : read_wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      write_wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SerialPort::~SerialPort() {
    Close();
    if (read_wake_ >= 0) close(read_wake_);
    if (write_wake_ >= 0) close(write_wake_);
}

bool SerialPort::Open(std::string_view com_name, int* error) {
    int unused = 0;
    int& err = error != nullptr ? *error : unused;
    Close();
    const std::string device = Serial_Device_Of(com_name);
    // The setting names a device by its full path; anything else opens nothing.
    if (device.empty() || device[0] != '/') {
        err = ENOENT;
        return false;
    }
    // O_NONBLOCK keeps the open from waiting for a carrier and lets a full output queue answer
    // EAGAIN, which Write relies on. O_NOCTTY keeps the line from becoming the process's
    // controlling terminal.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) {
        close(fd);
        err = ENOTTY;
        return false;
    }
    // The lock comes before TIOCEXCL, so a caller that loses it has not touched the terminal's
    // exclusive flag. On failure errno is saved before close can overwrite it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        err = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return false;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        err = errno;
        close(fd);
        return false;
    }
    fd_ = fd;
    device_ = device;
    // Configure works on fd_, so the members are set first and Close undoes them on failure.
    if (!Configure(SerialSettings{})) {
        err = EINVAL;
        Close();
        return false;
    }
    return true;
}

bool SerialPort::Is_Open() const {
    return fd_ >= 0;
}

void SerialPort::Close() {
    if (fd_ < 0) return;
    // The exclusive flag belongs to the terminal, not to this descriptor; left set, it would
    // refuse later opens while another descriptor kept the terminal alive.
    ioctl(fd_, TIOCNXCL);
    close(fd_);
    fd_ = -1;
    device_.clear();
}

bool Serial_Make_Termios(const SerialSettings& s, termios* t) {
    speed_t speed = 0;
    // Checked before cfmakeraw, so a refusal leaves t as it was.
    if (!Baud_Code(s.baud, &speed) || s.data_bits < 5 || s.data_bits > 8) return false;
    cfmakeraw(t);
    // cfmakeraw leaves CSTOPB, CRTSCTS and CMSPAR alone; without this, two stop bits from an
    // earlier setup would survive a change to 8N1.
    t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t->c_cflag |= CREAD | CLOCAL | HUPCL | Size_Flag(s.data_bits);
    switch (s.parity) {
        case SerialParity::None:
            break;
        case SerialParity::Odd:
            t->c_cflag |= PARENB | PARODD;
            break;
        case SerialParity::Even:
            t->c_cflag |= PARENB;
            break;
        case SerialParity::Mark:
            // Under CMSPAR, PARODD picks the fixed parity bit: set for mark, clear for space.
            t->c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SerialParity::Space:
            t->c_cflag |= PARENB | CMSPAR;
            break;
    }
    if (s.parity != SerialParity::None) t->c_iflag |= INPCK;
    // With five data bits the line takes this as one and a half stop bits.
    if (s.stop_bits != SerialStopBits::One) t->c_cflag |= CSTOPB;
    // cfmakeraw clears IXON only, so the other two could linger from earlier settings.
    t->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (s.flow == SerialFlow::XonXoff) t->c_iflag |= IXON | IXOFF;
    if (s.flow == SerialFlow::RtsCts) t->c_cflag |= CRTSCTS;
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
    cfsetispeed(t, speed);
    cfsetospeed(t, speed);
    return true;
}

bool SerialPort::Configure(const SerialSettings& s) {
    if (fd_ < 0) return false;
    if (!Serial_Baud_Supported(s.baud)) {
        Log_Info("serial: baud rate %d not supported on %s\n", s.baud, device_.c_str());
        return false;
    }
    if (s.data_bits < 5 || s.data_bits > 8) {
        Log_Info("serial: %d data bits not supported on %s\n", s.data_bits, device_.c_str());
        return false;
    }
    termios t{};
    if (tcgetattr(fd_, &t) != 0 || !Serial_Make_Termios(s, &t)) return false;
    return tcsetattr(fd_, TCSANOW, &t) == 0;
}

bool SerialPort::Wait_For(short events, int wake_fd, int timeout_ms) {
    pollfd fds[2] = {{fd_, events, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A wake wins even when the device is ready as well.
        if ((fds[1].revents & POLLIN) != 0) return false;
        // An error or hang-up counts as ready, so that the caller's next write reports the errno.
        return (fds[0].revents & (events | POLLERR | POLLHUP)) != 0;
    }
}

long SerialPort::Write(const void* data, size_t length, int timeout_ms) {
    if (fd_ < 0) return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(fd_, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Bytes already accepted are reported before the error: if 60 of 100 went out, this call
        // returns 60 and a later one meets the failure.
        if (n < 0 && errno != EAGAIN) return done > 0 ? static_cast<long>(done) : -1;
        // The time-out bounds each wait for room and starts over after a partial write. A time-out
        // or wake returns the count so far, possibly 0.
        if (!Wait_For(POLLOUT, write_wake_, timeout_ms)) break;
    }
    return static_cast<long>(done);
}

namespace {

enum class ReadWait { Readable, Hung_Up, Quiet };

// A raw terminal with VMIN 0 answers an idle read with 0, as a hung-up one does; only the
// poll tells the two apart.
ReadWait Wait_Readable(int fd, int wake_fd, int timeout_ms) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadWait::Hung_Up;
        if (n == 0 || (fds[1].revents & POLLIN) != 0) return ReadWait::Quiet;
        // Tested ahead of Readable although input may still be buffered; Read makes one more read
        // before it gives up.
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return ReadWait::Hung_Up;
        return ReadWait::Readable;
    }
}

}  // namespace

long SerialPort::Read(void* data, size_t capacity, int timeout_ms) {
    if (fd_ < 0) return -1;
    bool waited = false;
    bool hung_up = false;
    for (;;) {
        const ssize_t n = read(fd_, data, capacity);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return -1;
        // What was still buffered has been read: the device is gone.
        if (hung_up) return -1;
        // The poll said readable but the read found nothing; returning here keeps a call to a
        // single wait.
        if (waited) return 0;
        switch (Wait_Readable(fd_, read_wake_, timeout_ms)) {
            case ReadWait::Quiet:
                return 0;
            case ReadWait::Hung_Up:
                hung_up = true;
                break;
            case ReadWait::Readable:
                waited = true;
                break;
        }
    }
}

namespace {

void Signal(int fd) {
    const uint64_t one = 1;
    if (fd >= 0) (void)!write(fd, &one, sizeof(one));
}

// One read resets the whole eventfd counter, so several wakes are cleared together; with none
// pending, the non-blocking read returns at once.
void Take_Wake(int fd) {
    uint64_t value = 0;
    if (fd >= 0) (void)!read(fd, &value, sizeof(value));
}

}  // namespace

void SerialPort::Wake_Reader() {
    Signal(read_wake_);
}

void SerialPort::Wake_Writer() {
    Signal(write_wake_);
}

void SerialPort::Clear_Wakes() {
    Take_Wake(read_wake_);
    Take_Wake(write_wake_);
}

bool SerialPort::Set_Dtr(bool on) {
    int bit = TIOCM_DTR;
    return fd_ >= 0 && ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool SerialPort::Set_Rts(bool on) {
    int bit = TIOCM_RTS;
    return fd_ >= 0 && ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

// With CTS and DSR both raised the result is 0x30; 0 means the lines exist but are low.
int SerialPort::Modem_Lines() {
    int bits = 0;
    if (fd_ < 0 || ioctl(fd_, TIOCMGET, &bits) != 0) return -1;
    int lines = 0;
    if ((bits & TIOCM_CTS) != 0) lines |= SERIAL_LINE_CTS;
    if ((bits & TIOCM_DSR) != 0) lines |= SERIAL_LINE_DSR;
    return lines;
}

void SerialPort::Purge() {
    if (fd_ >= 0) tcflush(fd_, TCIOFLUSH);
}

bool SerialPort::Drain(int timeout_ms) {
    if (fd_ < 0) return false;
    // tcdrain has no bound: the queue is watched instead.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const long unsent = g_gauge.load()->Unsent(fd_);
        if (unsent < 0) return false;
        // Looked at before the deadline and the wake, so an already empty line succeeds even with
        // a time-out of 0.
        if (unsent == 0) return true;
        int wait_ms = Drain_Look_Ms;
        if (timeout_ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            // The last sleep is cut to the time left: with 3 ms to go it waits 3, not 5.
            wait_ms = static_cast<int>(std::min<int64_t>(left, wait_ms));
        }
        pollfd wake{write_wake_, POLLIN, 0};
        // Polling the wake alone serves as a sleep that Wake_Writer can cut short; an interrupted
        // poll just leads to another look.
        const int n = poll(&wake, 1, wait_ms);
        if (n > 0) return false;
    }
}

void SerialPort::Discard_Output() {
    if (fd_ >= 0) tcflush(fd_, TCOFLUSH);
}

bool SerialPort::Hung_Up() const {
    if (fd_ < 0) return false;
    // No events are requested because poll reports hang-up and error regardless; the zero time-out
    // makes this a glance, not a wait.
    pollfd p{fd_, 0, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

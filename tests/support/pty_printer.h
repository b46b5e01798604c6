// A printer on the far side of a pseudo-terminal: the pty's terminal side is mapped to a COM
// name in the profile store, so the client opens it as that COM port, and this side plays the
// printer. It answers the status query ESC "h" with its status byte, keeps every other byte it
// receives, and can send bytes of its own (a scale's reply, XOFF). It can stop taking bytes
// (what the client writes then waits in the pty, up to about 16 KiB of it, and the rest in the
// client), take them again, and hang up as an unplugged printer does. The test keeps a
// descriptor of the terminal side open so it can read the port's settings with tcgetattr.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/profile_store.h"
#include "platform/serial_port.h"
#include "support/fault_bound.h"

class PtyPrinter {
  public:
    explicit PtyPrinter(const std::string& com_name = "COM1") {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char* name = ptsname(master_);
        if (name == nullptr) return;
        device_ = name;
        terminal_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        Profile_Write_String(Serial_Ports_Section, com_name, device_);
        stop_fd_ = eventfd(0, EFD_CLOEXEC);
        kick_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~PtyPrinter() {
        Stop();
        if (terminal_ >= 0) close(terminal_);
        if (master_ >= 0) close(master_);
        if (stop_fd_ >= 0) close(stop_fd_);
        if (kick_fd_ >= 0) close(kick_fd_);
    }
    PtyPrinter(const PtyPrinter&) = delete;
    PtyPrinter& operator=(const PtyPrinter&) = delete;

    bool Ready() const { return master_ >= 0 && terminal_ >= 0 && stop_fd_ >= 0 && kick_fd_ >= 0; }
    const std::string& Device() const { return device_; }

    // Starts playing the printer: status queries are answered with `status` from now on.
    void Start(uint8_t status) {
        status_ = status;
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        if (!thread_.joinable()) return;
        const uint64_t one = 1;
        (void)!write(stop_fd_, &one, sizeof(one));
        thread_.join();
    }
    void Set_Status(uint8_t status) { status_ = status; }
    // After this many status queries answered, the printer sends XOFF and stops taking bytes.
    void Stall_After_Queries(int queries) { stall_after_ = queries; }
    // Once this many bytes of data came, the printer stops taking bytes, sending XOFF first
    // when asked to.
    void Stall_After_Bytes(size_t bytes, bool xoff) {
        stall_after_bytes_ = bytes;
        stall_with_xoff_ = xoff;
    }
    bool Stalled() const { return stalled_.load(); }
    // Takes bytes again (without XON: what the client still holds stays held).
    void Resume() {
        stall_after_bytes_ = 0;
        stalled_ = false;
        const uint64_t one = 1;
        (void)!write(kick_fd_, &one, sizeof(one));
    }
    // The printer is unplugged: its side of the line closes.
    void Hang_Up() {
        Stop();
        if (master_ >= 0) close(master_);
        master_ = -1;
    }
    // Sends bytes to the client (a scale's reply) once the next byte of data came.
    void Reply_To_Data(const std::string& reply) {
        std::lock_guard<std::mutex> hold(lock_);
        reply_ = reply;
    }

    // Sends bytes to the client now, unasked.
    void Say(const std::string& bytes) { Send(bytes); }
    // Bytes sent to the client that it has not read yet (those still on their way through the
    // pty's buffers not counted).
    int Unread() const {
        int n = 0;
        return ioctl(terminal_, FIONREAD, &n) == 0 ? n : 0;
    }

    // What the printer received, status queries left out.
    std::string Received() {
        std::lock_guard<std::mutex> hold(lock_);
        return received_;
    }
    void Forget_Received() {
        std::lock_guard<std::mutex> hold(lock_);
        received_.clear();
    }
    int Queries() const { return queries_.load(); }
    // Waits a bounded real time until cond holds.
    template <typename Cond>
    static bool Eventually(Cond cond, int bound_ms = Fault_Bound_Ms) {
        return Wait_Until(cond, bound_ms);
    }
    // The port's settings as the client set them.
    bool Settings(termios* t) const { return tcgetattr(terminal_, t) == 0; }

  private:
    void Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

    void Run() {
        bool escape = false;
        for (;;) {
            pollfd fds[3] = {{master_, static_cast<short>(stalled_.load() ? 0 : POLLIN), 0},
                             {stop_fd_, POLLIN, 0},
                             {kick_fd_, POLLIN, 0}};
            if (poll(fds, 3, -1) < 0) continue;
            if ((fds[1].revents & POLLIN) != 0) return;
            if ((fds[2].revents & POLLIN) != 0) {
                uint64_t value = 0;
                (void)!read(kick_fd_, &value, sizeof(value));
            }
            if (stalled_.load() || (fds[0].revents & POLLIN) == 0) continue;
            char buffer[512];
            size_t want = sizeof(buffer);
            if (const size_t limit = stall_after_bytes_.load(); limit > 0) {
                // Takes no byte past the stall, so the bytes after it stay in the line.
                std::lock_guard<std::mutex> hold(lock_);
                want = std::min(want, limit - std::min(limit, received_.size()));
            }
            const ssize_t n = want > 0 ? read(master_, buffer, want) : 0;
            if (n <= 0) continue;
            std::string data;
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buffer[i];
                if (escape && c == 'h') {
                    escape = false;
                    Send(std::string(1, static_cast<char>(status_.load())));
                    if (++queries_ == stall_after_.load()) {
                        Send("\x13");
                        stalled_ = true;
                    }
                    continue;
                }
                if (escape) data.push_back('\x1B');
                escape = c == '\x1B';
                if (!escape) data.push_back(c);
            }
            std::string reply;
            bool stall = false;
            {
                std::lock_guard<std::mutex> hold(lock_);
                received_ += data;
                if (!data.empty()) reply.swap(reply_);
                const size_t limit = stall_after_bytes_.load();
                stall = limit > 0 && received_.size() >= limit;
            }
            if (!reply.empty()) Send(reply);
            if (stall) {
                if (stall_with_xoff_.load()) Send("\x13");
                stalled_ = true;
            }
        }
    }

    int master_ = -1;
    int terminal_ = -1;
    int stop_fd_ = -1;
    int kick_fd_ = -1;  // readable when the reader is to look at its state again
    std::string device_;
    std::thread thread_;
    std::atomic<uint8_t> status_{0x10};
    std::atomic<int> queries_{0};
    std::atomic<int> stall_after_{-1};
    std::atomic<size_t> stall_after_bytes_{0};
    std::atomic<bool> stall_with_xoff_{false};
    std::atomic<bool> stalled_{false};
    std::mutex lock_;
    std::string received_;
    std::string reply_;
};

// A printer on the far side of a pseudo-terminal: the pty's terminal side is mapped to a COM
// name in the profile store, so the client opens it as that COM port, and this side plays the
// printer. It answers the status query ESC "h" with its status byte, keeps every other byte it
// receives, and can send bytes of its own (a scale's reply, XOFF). The test keeps a descriptor
// of the terminal side open so it can read the port's settings with tcgetattr.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/profile_store.h"
#include "platform/serial_port.h"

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
    }
    ~PtyPrinter() {
        Stop();
        if (terminal_ >= 0) close(terminal_);
        if (master_ >= 0) close(master_);
        if (stop_fd_ >= 0) close(stop_fd_);
    }
    PtyPrinter(const PtyPrinter&) = delete;
    PtyPrinter& operator=(const PtyPrinter&) = delete;

    bool Ready() const { return master_ >= 0 && terminal_ >= 0 && stop_fd_ >= 0; }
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
    static bool Eventually(Cond cond, int bound_ms = 10000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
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
        bool stalled = false;
        for (;;) {
            pollfd fds[2] = {{master_, static_cast<short>(stalled ? 0 : POLLIN), 0},
                             {stop_fd_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if ((fds[1].revents & POLLIN) != 0) return;
            char buffer[512];
            const ssize_t n = read(master_, buffer, sizeof(buffer));
            if (n <= 0) continue;
            std::string data;
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buffer[i];
                if (escape && c == 'h') {
                    escape = false;
                    Send(std::string(1, static_cast<char>(status_.load())));
                    if (++queries_ == stall_after_.load()) {
                        Send("\x13");
                        stalled = true;
                    }
                    continue;
                }
                if (escape) data.push_back('\x1B');
                escape = c == '\x1B';
                if (!escape) data.push_back(c);
            }
            std::string reply;
            {
                std::lock_guard<std::mutex> hold(lock_);
                received_ += data;
                if (!data.empty()) reply.swap(reply_);
            }
            if (!reply.empty()) Send(reply);
        }
    }

    int master_ = -1;
    int terminal_ = -1;
    int stop_fd_ = -1;
    std::string device_;
    std::thread thread_;
    std::atomic<uint8_t> status_{0x10};
    std::atomic<int> queries_{0};
    std::atomic<int> stall_after_{-1};
    std::mutex lock_;
    std::string received_;
    std::string reply_;
};

// A TCP printer on loopback for tests: it listens on an ephemeral port of 127.0.0.1, keeps
// what it receives and answers the status queries ESC "h" (one byte) and "~HS" (a host-status
// string).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class LoopbackPrinter {
  public:
    LoopbackPrinter() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(a);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~LoopbackPrinter() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    int Port() const { return port_; }
    void Answers(const std::string& esc_h, const std::string& host_status) {
        std::lock_guard<std::mutex> hold(lock_);
        esc_h_ = esc_h;
        host_status_ = host_status;
    }
    std::string Received() {
        std::lock_guard<std::mutex> hold(lock_);
        return received_;
    }

  private:
    void Run() {
        while (!stop_.load()) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            const int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            Serve(peer);
            close(peer);
        }
    }
    void Serve(int peer) {
        std::string pending;
        while (!stop_.load()) {
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            char buffer[1024];
            const ssize_t n = recv(peer, buffer, sizeof(buffer), 0);
            if (n <= 0) return;
            pending.append(buffer, static_cast<size_t>(n));
            std::string answer;
            for (;;) {
                const size_t esc = pending.find("\x1Bh");
                const size_t hs = pending.find("~HS");
                const size_t at = std::min(esc, hs);
                if (at == std::string::npos) break;
                std::lock_guard<std::mutex> hold(lock_);
                received_ += pending.substr(0, at);
                answer += at == esc ? esc_h_ : host_status_;
                pending.erase(0, at + (at == esc ? 2 : 3));
            }
            {
                std::lock_guard<std::mutex> hold(lock_);
                received_ += pending;
            }
            pending.clear();
            if (!answer.empty()) (void)!send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::string esc_h_ = "\x10";
    std::string host_status_ =
        "\x02"
        "030,0,0,0245,000,0,0,0,000,0,0,0\x03";
    std::string received_;
};

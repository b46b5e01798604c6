// A TCP printer on loopback for tests: it listens on an ephemeral port of 127.0.0.1, serves one
// connection at a time, keeps what it receives and answers the status queries ESC "h" (one
// byte) and "~HS" (a host-status string). It can misbehave as printers do: end the connection
// right after an answer (closing it, or resetting it), reset it once some of the job came, or
// read the job slowly.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

// How the printer ends a connection after it has answered a query.
enum class LoopbackEnd { Stay, Close, Reset };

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
    LoopbackPrinter(const LoopbackPrinter&) = delete;
    LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

    int Port() const { return port_; }
    void Answers(const std::string& esc_h, const std::string& host_status) {
        std::lock_guard<std::mutex> hold(lock_);
        esc_h_ = esc_h;
        host_status_ = host_status;
    }
    void End_After_Answer(LoopbackEnd end) { end_after_answer_ = end; }
    // Resets the connection once this many bytes of the job came (0: never).
    void Reset_After_Bytes(size_t bytes) { reset_after_ = bytes; }
    // Takes at most `chunk` bytes at a time, pausing between takes.
    void Read_Slowly(size_t chunk, int pause_ms) {
        chunk_ = chunk;
        pause_ms_ = pause_ms;
    }
    // What came on every connection, status queries left out.
    std::string Received() {
        std::lock_guard<std::mutex> hold(lock_);
        return received_;
    }
    void Clear_Received() {
        std::lock_guard<std::mutex> hold(lock_);
        received_.clear();
    }
    // Connections served to their end.
    int Served() const { return served_.load(); }

  private:
    void Run() {
        while (!stop_.load()) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            const int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            if (Serve(peer)) {
                const linger abort{1, 0};
                setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
            }
            close(peer);
            ++served_;
        }
    }
    // Serves the connection until it ends; true when it is to end with a reset.
    bool Serve(int peer) {
        std::string pending;
        size_t job_bytes = 0;
        while (!stop_.load()) {
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            char buffer[1024];
            const ssize_t n =
                recv(peer, buffer, std::min(sizeof(buffer), chunk_.load()), MSG_DONTWAIT);
            if (n < 0 && errno == EAGAIN) continue;
            if (n <= 0) return false;
            pending.append(buffer, static_cast<size_t>(n));
            std::string answer;
            bool answered = false;
            for (;;) {
                const size_t esc = pending.find("\x1Bh");
                const size_t hs = pending.find("~HS");
                const size_t at = std::min(esc, hs);
                if (at == std::string::npos) break;
                std::lock_guard<std::mutex> hold(lock_);
                received_ += pending.substr(0, at);
                job_bytes += at;
                answer += at == esc ? esc_h_ : host_status_;
                answered = true;
                pending.erase(0, at + (at == esc ? 2 : 3));
            }
            // A query's start may wait at the end for the rest of it.
            const size_t keep = Query_Start_At_End(pending);
            {
                std::lock_guard<std::mutex> hold(lock_);
                received_ += pending.substr(0, pending.size() - keep);
            }
            job_bytes += pending.size() - keep;
            pending.erase(0, pending.size() - keep);
            if (!answer.empty()) (void)!send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
            if (answered && end_after_answer_.load() != LoopbackEnd::Stay)
                return end_after_answer_.load() == LoopbackEnd::Reset;
            if (reset_after_.load() != 0 && job_bytes >= reset_after_.load()) return true;
            if (pause_ms_.load() > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_.load()));
        }
        return false;
    }
    static size_t Query_Start_At_End(const std::string& s) {
        if (s.size() >= 2 && s.compare(s.size() - 2, 2, "~H") == 0) return 2;
        if (!s.empty() && (s.back() == '\x1B' || s.back() == '~')) return 1;
        return 0;
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<LoopbackEnd> end_after_answer_{LoopbackEnd::Stay};
    std::atomic<size_t> reset_after_{0};
    std::atomic<size_t> chunk_{1024};
    std::atomic<int> pause_ms_{0};
    std::atomic<int> served_{0};
    std::thread thread_;
    std::mutex lock_;
    std::string esc_h_ = "\x10";
    std::string host_status_ =
        "\x02"
        "030,0,0,0245,000,0,0,0,000,0,0,0\x03";
    std::string received_;
};

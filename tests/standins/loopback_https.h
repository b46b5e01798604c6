// A small HTTPS server of our own on 127.0.0.1, on a thread of its own, with a self-signed
// certificate made at start that no client trusts: a client that checks certificates never
// completes a handshake with it. It answers every request with one fixed picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class LoopbackHttpsServer {
  public:
    explicit LoopbackHttpsServer(std::string body);
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    uint16_t Port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by target.
    std::string Url(const std::string& target) const;
    // Connections that came, and handshakes that completed.
    int Connections() const { return connections_.load(); }
    int Handshakes() const { return handshakes_.load(); }

  private:
    void Run();
    void Serve(int fd);

    std::string body_;
    void* context_ = nullptr;  // SSL_CTX
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<int> handshakes_{0};
    std::thread thread_;
};

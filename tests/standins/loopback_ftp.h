// A small FTP server of our own on 127.0.0.1, on a thread of its own, for the image download
// tests: one login, passive transfers (EPSV and PASV) of fixed files, and a file that stalls
// part way through. It records every command it took.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackFtpServer {
  public:
    // The login it accepts; "anonymous" with any password when user is empty.
    LoopbackFtpServer(std::string user, std::string password);
    ~LoopbackFtpServer();
    LoopbackFtpServer(const LoopbackFtpServer&) = delete;
    LoopbackFtpServer& operator=(const LoopbackFtpServer&) = delete;

    uint16_t Port() const { return port_; }
    // "127.0.0.1:<port>".
    std::string Host() const;
    // A file by its absolute path ("/pics/a.png"); a stalled one sends half, then nothing.
    void Put(const std::string& path, std::string content, bool stall = false);
    std::vector<std::string> Commands() const;

  private:
    struct File {
        std::string content;
        bool stall = false;
    };
    void Run();
    // Serves one control connection until it closes or the server stops.
    void Session(int control);
    // Waits for fd to be readable or the stop; false on the stop.
    bool Wait_Readable(int fd, int timeout_ms);

    std::string user_;
    std::string password_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, File> files_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

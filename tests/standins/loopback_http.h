// A small HTTP/1.1 server of our own on 127.0.0.1, on a thread of its own, for the image
// download tests: it serves fixed replies by path, answers HEAD with the body's length, can
// redirect, can stall part way through a body, and can answer with exact bytes. It records
// every request it took.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HttpReply {
    int status = 200;
    std::string body;
    std::vector<std::string> headers;  // extra header lines, "Name: value"
    // Sends the headers and the first half of the body, then nothing more.
    bool stall = false;
    // The Content-Length a HEAD answers, when not the body's own (-1: the body's).
    int64_t head_length = -1;
    // When set, these exact bytes answer in place of the built reply (raw_head a HEAD, raw any
    // other request), for replies no well-behaved server sends. After raw bytes to anything but
    // a HEAD the connection closes, so a body without a length ends there.
    std::string raw;
    std::string raw_head;
};

struct HttpRequestSeen {
    std::string method;
    std::string target;
    std::vector<std::string> headers;  // as received, "Name: value"
    // The value of a header (case-insensitive name); empty when absent.
    std::string Header(const std::string& name) const;
};

class LoopbackHttpServer {
  public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by target.
    std::string Url(const std::string& target) const;
    // The reply for a request target (path and query as sent); others get 404.
    void Serve(const std::string& target, HttpReply reply);
    std::vector<HttpRequestSeen> Requests() const;

  private:
    struct Connection;
    void Run();
    bool Handle_Readable(Connection& c);
    // False when the connection is to close.
    bool Answer(Connection& c, const HttpRequestSeen& request);

    int listen_fd_ = -1;
    int wake_fd_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, HttpReply>> replies_;
    std::vector<HttpRequestSeen> requests_;
    std::thread thread_;
};

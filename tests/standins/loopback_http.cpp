/*
 * HTTP peer that serves all its connections from one thread with a poll loop. Run accepts clients
 * and passes readable ones to Handle_Readable, which cuts complete request heads out of the
 * connection's buffer, logs them and has Answer send the scripted reply. A false result travels
 * back up to Run, which closes the connection; otherwise it stays open for further requests. The
 * replies and the request log are shared with the test's threads under one mutex, while the
 * connections belong to the thread alone.
 */
#include "standins/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "standins/loopback_socket.h"

using standins::Listen_Loopback_Tcp;
using standins::Send_All;

namespace {

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        default:
            return "Status";
    }
}

}  // namespace

std::string HttpRequestSeen::Header(const std::string& name) const {
    for (const std::string& h : headers) {
        const size_t colon = h.find(':');
        // The colon must stand right after the name, so "Range" cannot match "Range-Unit: x". For
        // "range: bytes=5-" the colon is at 5, the names match without case, and "bytes=5-" is
        // returned. The first match wins.
        if (colon == std::string::npos || colon != name.size()) continue;
        if (strncasecmp(h.c_str(), name.c_str(), colon) != 0) continue;
        size_t v = colon + 1;
        while (v < h.size() && h[v] == ' ')
            ++v;
        return h.substr(v);
    }
    return {};
}

struct LoopbackHttpServer::Connection {
    int fd = -1;
    std::string input;
    bool stalled = false;  // waits for the client to give up
};

LoopbackHttpServer::LoopbackHttpServer() {
    listen_fd_ = Listen_Loopback_Tcp(&port_);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof(one));
    thread_.join();
    ::close(listen_fd_);
    ::close(wake_fd_);
}

std::string LoopbackHttpServer::Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

// Keeps one entry for each target: serving it again replaces the reply, which lets a test change
// the answer between requests.
void LoopbackHttpServer::Serve(const std::string& target, HttpReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& r : replies_)
        if (r.first == target) {
            r.second = std::move(reply);
            return;
        }
    replies_.emplace_back(target, std::move(reply));
}

std::vector<HttpRequestSeen> LoopbackHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void LoopbackHttpServer::Run() {
    std::vector<Connection> connections;
    for (;;) {
        // Rebuilt each round: slots 0 and 1 are fixed, and slot i belongs to connections[i - 2].
        std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        for (const Connection& c : connections)
            fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents != 0) break;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // Appended behind the polled ones, so the index mapping holds; it is first polled in
            // the next round.
            if (fd >= 0) connections.push_back({fd, {}, false});
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            Connection& c = connections[i - 2];
            if (!Handle_Readable(c)) {
                ::close(c.fd);
                // Only marked here and erased after the loop, since erasing now would shift the
                // connections that later slots refer to.
                c.fd = -1;
            }
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
    }
    for (Connection& c : connections)
        ::close(c.fd);
}

bool LoopbackHttpServer::Handle_Readable(Connection& c) {
    char buffer[4096];
    const ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    // Input from a stalled client is still read but dropped; without the read, its closing would
    // go unnoticed.
    if (c.stalled) return true;
    c.input.append(buffer, static_cast<size_t>(n));
    // Runs once for each complete head, so several requests in one receive are answered in order,
    // until one stalls the connection.
    for (size_t end; !c.stalled && (end = c.input.find("\r\n\r\n")) != std::string::npos;) {
        std::istringstream head(c.input.substr(0, end));
        c.input.erase(0, end + 4);
        HttpRequestSeen request;
        std::string line;
        std::getline(head, line);
        std::istringstream first(line);
        first >> request.method >> request.target;
        while (std::getline(head, line)) {
            // getline splits at the line feed and leaves the carriage return of the CRLF behind.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            request.headers.push_back(line);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        if (!Answer(c, request)) return false;
    }
    return true;
}

bool LoopbackHttpServer::Answer(Connection& c, const HttpRequestSeen& request) {
    // Stands when no target matches.
    HttpReply reply{404, "missing", {}, false, -1, {}, {}};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& r : replies_)
            if (r.first == request.target) reply = r.second;
    }
    const bool head = request.method == "HEAD";
    const std::string& raw = head ? reply.raw_head : reply.raw;
    if (!raw.empty()) {
        Send_All(c.fd, raw);
        // After a raw HEAD answer the connection stays open; any other raw answer returns false
        // and closes it.
        return head;
    }
    // With a 10-byte body and head_length 99, HEAD announces 99 and GET 10. Zero counts as a set
    // length, as only negative values fall back to the body's.
    const int64_t length = head && reply.head_length >= 0 ? reply.head_length
                                                          : static_cast<int64_t>(reply.body.size());
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) +
                      "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    for (const std::string& h : reply.headers)
        out += h + "\r\n";
    out += "\r\n";
    // The announced length still covers the whole body, so after 5 of 10 bytes the client keeps
    // waiting for the rest.
    if (!head) out += reply.stall ? reply.body.substr(0, reply.body.size() / 2) : reply.body;
    Send_All(c.fd, out);
    if (!head && reply.stall) c.stalled = true;
    return true;
}

/*
 * Scripted FTP peer driven by one background thread: Run accepts a control connection and hands it
 * to Session, which parses commands and answers them until that client leaves, so a second client
 * waits its turn. Put and Commands are called from the test's threads and share the file map and
 * the command log with Session under one mutex. Every blocking wait goes through Wait_Readable,
 * which also watches an eventfd that the destructor writes to, so a stop ends any wait.
 */
#include "standins/loopback_ftp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "standins/loopback_socket.h"

using standins::Listen_Loopback_Tcp;
using standins::Send_All;

namespace {

constexpr int Data_Accept_Ms = 5000;

void Reply(int fd, const std::string& line) {
    Send_All(fd, line + "\r\n");
}

}  // namespace

LoopbackFtpServer::LoopbackFtpServer(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {
    listen_fd_ = Listen_Loopback_Tcp(&port_);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    // Started last, because Run uses both descriptors at once.
    thread_ = std::thread([this] { Run(); });
}

LoopbackFtpServer::~LoopbackFtpServer() {
    // An eventfd takes writes of eight bytes, hence the uint64_t.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof(one));
    // The join comes before the closes, so the thread never polls a closed or reused descriptor.
    thread_.join();
    ::close(listen_fd_);
    ::close(wake_fd_);
}

std::string LoopbackFtpServer::Host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// Putting the same path again replaces the earlier file; a transfer already running keeps its own
// copy.
void LoopbackFtpServer::Put(const std::string& path, std::string content, bool stall) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = File{std::move(content), stall};
}

std::vector<std::string> LoopbackFtpServer::Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

// A timeout also gives false, so callers that pass one cannot tell it from the stop. The eventfd
// is never read, so once written it stays readable and each later call fails too, which unwinds
// Session and then Run.
bool LoopbackFtpServer::Wait_Readable(int fd, int timeout_ms) {
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) <= 0) return false;
    return fds[0].revents == 0 && fds[1].revents != 0;
}

void LoopbackFtpServer::Run() {
    while (Wait_Readable(listen_fd_, -1)) {
        const int control = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (control < 0) continue;
        Session(control);
        ::close(control);
    }
}

void LoopbackFtpServer::Session(int control) {
    Reply(control, "220 loopback ready");
    std::string input;
    std::string cwd = "/";
    std::string given_user;
    bool logged_in = false;
    int passive = -1;
    for (;;) {
        size_t eol;
        // Bytes gather in input until a whole line is there. One receive may bring part of a
        // command or several; what follows the CRLF stays for the next round.
        while ((eol = input.find("\r\n")) == std::string::npos) {
            if (!Wait_Readable(control, -1)) {
                if (passive >= 0) ::close(passive);
                return;
            }
            char buffer[1024];
            const ssize_t n = ::recv(control, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                if (passive >= 0) ::close(passive);
                return;
            }
            input.append(buffer, static_cast<size_t>(n));
        }
        const std::string line = input.substr(0, eol);
        input.erase(0, eol + 2);
        {
            // Logged before any check, so refused and unknown commands show up in Commands() too.
            std::lock_guard<std::mutex> lock(mutex_);
            commands_.push_back(line);
        }
        const size_t space = line.find(' ');
        std::string verb = line.substr(0, space);
        for (char& ch : verb)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
        // Resolves the argument against cwd: with cwd "/pics", "a.png" gives "/pics/a.png"; with
        // cwd "/" it gives "/a.png", without a doubled slash. The result must equal the key given
        // to Put, as ".." is not folded.
        const std::string path = !arg.empty() && arg[0] == '/' ? arg
                                 : cwd == "/"                  ? "/" + arg
                                                               : cwd + "/" + arg;
        if (verb == "USER") {
            given_user = arg;
            Reply(control, "331 password please");
        } else if (verb == "PASS") {
            logged_in =
                user_.empty() ? given_user == "anonymous" : given_user == user_ && arg == password_;
            Reply(control, logged_in ? "230 logged in" : "530 login incorrect");
        } else if (!logged_in && verb != "QUIT") {
            Reply(control, "530 please log in");
        } else if (verb == "PWD") {
            Reply(control, "257 \"" + cwd + "\"");
        } else if (verb == "CWD") {
            cwd = path;
            Reply(control, "250 ok");
        } else if (verb == "TYPE") {
            Reply(control, "200 type set");
        } else if (verb == "EPSV" || verb == "PASV") {
            // A new passive request replaces the listener of the previous one, so at most one is
            // open.
            if (passive >= 0) ::close(passive);
            uint16_t port = 0;
            passive = Listen_Loopback_Tcp(&port);
            if (verb == "EPSV")
                Reply(control,
                      "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
            else
                Reply(control, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port >> 8) +
                                   "," + std::to_string(port & 255) + ")");
        } else if (verb == "SIZE" || verb == "RETR") {
            File file;
            bool found = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                const auto it = files_.find(path);
                if (it != files_.end()) {
                    // Copied so that the lock is not held while sending, which can block.
                    file = it->second;
                    found = true;
                }
            }
            if (!found) {
                Reply(control, "550 no such file");
            } else if (verb == "SIZE") {
                Reply(control, "213 " + std::to_string(file.content.size()));
            } else if (passive < 0) {
                Reply(control, "425 no data connection");
            } else {
                Reply(control, "150 opening binary data connection");
                // The wait is bounded so that a client that never opens the data connection gets a
                // 425 instead of holding the session; the listener stays open for another try.
                if (!Wait_Readable(passive, Data_Accept_Ms)) {
                    Reply(control, "425 no data connection");
                    continue;
                }
                const int data = ::accept4(passive, nullptr, nullptr, SOCK_CLOEXEC);
                ::close(passive);
                // Each listener serves one transfer; the next RETR needs a new EPSV or PASV.
                passive = -1;
                if (data < 0) continue;
                if (file.stall) {
                    // Half rounds down: of 5 bytes, 2 are sent.
                    Send_All(data, file.content.substr(0, file.content.size() / 2));
                    // Nothing more until the client gives up and closes.
                    char sink[256];
                    while (Wait_Readable(data, -1) && ::recv(data, sink, sizeof(sink), 0) > 0) {
                    }
                    ::close(data);
                    // No 226 follows a stalled transfer, so the client never hears that it
                    // completed.
                    continue;
                }
                Send_All(data, file.content);
                ::close(data);
                Reply(control, "226 transfer complete");
            }
        } else if (verb == "QUIT") {
            Reply(control, "221 bye");
            if (passive >= 0) ::close(passive);
            return;
        } else {
            Reply(control, "502 not implemented");
        }
    }
}

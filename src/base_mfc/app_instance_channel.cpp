#include "base_mfc/app_instance_channel.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "basecode/logger.h"
#include "platform/paths.h"

namespace {

constexpr char Raise_Request[] = "raise\n";
constexpr char Raise_Answer[] = "raised\n";
// A request is one short line; anything longer is not ours.
constexpr size_t Request_Max_Bytes = 64;
constexpr int Listen_Backlog = 8;
// How long accepting rests after the system would not give a descriptor.
constexpr int Accept_Rest_Ms = 200;

Instance_Accept_Call g_accept = accept4;

bool Own_User(int fd, pid_t* pid) {
    uid_t uid = 0;
    return Local_Peer(fd, &uid, pid) && uid == geteuid();
}

// False when the path does not fit a socket address.
bool Socket_Address(const std::string& path, sockaddr_un* address) {
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Writes all of text, waiting while the socket is full; false on an error or at the deadline.
bool Send_All(int fd, const char* text, std::chrono::steady_clock::time_point deadline) {
    size_t done = 0;
    const size_t length = std::strlen(text);
    while (done < length) {
        const ssize_t n = send(fd, text + done, length - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLOUT, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    }
    return true;
}

}  // namespace

std::string Instance_Channel_Path(const std::string& title) {
    std::string name = title;
    for (char& c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!keep) c = '_';
    }
    return Platform_Runtime_Dir() + "/" + name + "." +
           std::to_string(static_cast<unsigned>(geteuid())) + ".raise";
}

bool Local_Peer(int fd, uid_t* uid, pid_t* pid) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials))
        return false;
    if (uid != nullptr) *uid = credentials.uid;
    if (pid != nullptr) *pid = credentials.pid;
    return true;
}

// One asking process: reads its line, answers, and deletes itself when done, when the peer
// goes, or when it never finishes its line.
class InstanceChannel::Peer final : public QObject {
  public:
    Peer(InstanceChannel* channel, QObject* parent, int fd, pid_t pid)
        : QObject(parent),
          channel_(channel),
          fd_(fd),
          pid_(pid),
          notifier_(fd, QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
        QTimer::singleShot(Raise_Answer_Wait_Ms, this, [this] { deleteLater(); });
        Read();
    }
    ~Peer() override {
        notifier_.setEnabled(false);
        close(fd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

  private:
    void Read() {
        if (done_) return;
        char buffer[Request_Max_Bytes];
        for (;;) {
            const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) return Finish();  // the peer went, or the socket failed
            line_.append(buffer, static_cast<size_t>(n));
            const size_t end = line_.find('\n');
            if (end != std::string::npos) {
                Answer(line_.substr(0, end + 1));
                return Finish();
            }
            if (line_.size() >= Request_Max_Bytes) return Finish();
        }
    }

    void Answer(const std::string& line) {
        if (line != Raise_Request || !channel_->raise_(pid_)) return;
        Send_All(
            fd_, Raise_Answer,
            std::chrono::steady_clock::now() + std::chrono::milliseconds(Raise_Answer_Wait_Ms));
    }

    void Finish() {
        done_ = true;
        notifier_.setEnabled(false);
        shutdown(fd_, SHUT_RDWR);
        deleteLater();
    }

    InstanceChannel* channel_;
    int fd_;
    pid_t pid_;
    QSocketNotifier notifier_;
    std::string line_;  // bytes of the request so far, fewer than Request_Max_Bytes
    bool done_ = false;
};

InstanceChannel::InstanceChannel(std::function<bool(pid_t)> raise) : raise_(std::move(raise)) {}

InstanceChannel::~InstanceChannel() {
    Close();
}

bool InstanceChannel::Listen(const std::string& path) {
    Close();
    if (!Platform_Make_Folders(Platform_Runtime_Dir())) return false;
    sockaddr_un address;
    if (!Socket_Address(path, &address)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    unlink(path.c_str());
    // Only our own user may connect. The mode is set after the bind (a umask is the whole
    // process's); a peer of another user getting in between is refused by its credentials.
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (!bound || chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || listen(fd, Listen_Backlog) != 0) {
        if (bound) unlink(path.c_str());
        close(fd);
        return false;
    }
    listener_ = fd;
    path_ = path;
    peers_ = std::make_unique<QObject>();
    accept_notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(accept_notifier_.get(), &QSocketNotifier::activated, this,
                     [this] { Accept(); });
    return true;
}

bool InstanceChannel::Listening() const {
    return listener_ >= 0;
}

void InstanceChannel::Close() {
    if (listener_ < 0) return;
    accept_notifier_.reset();
    peers_.reset();
    close(listener_);
    listener_ = -1;
    unlink(path_.c_str());
    path_.clear();
}

void InstanceChannel::Accept() {
    for (;;) {
        const int fd = g_accept(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) Rest_Accepting(errno);
            return;
        }
        resting_logged_ = false;
        pid_t pid = 0;
        if (!Own_User(fd, &pid)) {
            close(fd);
            continue;
        }
        new Peer(this, peers_.get(), fd, pid);
    }
}

// Out of descriptors (or memory) the connection stays queued and the listener stays readable:
// accepting rests a while instead of being woken again at once, and the asker is served later.
void InstanceChannel::Rest_Accepting(int error) {
    if (!resting_logged_)
        Log_Info("instance> cannot accept a second start (%s); trying again\n",
                 std::strerror(error));
    resting_logged_ = true;
    accept_notifier_->setEnabled(false);
    QTimer::singleShot(Accept_Rest_Ms, this, [this] {
        if (accept_notifier_ == nullptr) return;
        accept_notifier_->setEnabled(true);
        Accept();
    });
}

void Instance_Channel_Set_Accept(Instance_Accept_Call accept) {
    g_accept = accept != nullptr ? accept : accept4;
}

bool Instance_Channel_Request_Raise(const std::string& path) {
    sockaddr_un address;
    if (!Socket_Address(path, &address)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto connect_deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Raise_Connect_Wait_Ms);
    bool ok = false;
    // A full backlog refuses at once on a local socket: try again until the wait is over.
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            ok = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN || std::chrono::steady_clock::now() >= connect_deadline) break;
        usleep(10 * 1000);
    }
    // The socket could be another user's, planted in a runtime folder we did not make.
    ok = ok && Own_User(fd, nullptr) && Send_All(fd, Raise_Request, connect_deadline);
    std::string line;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Raise_Answer_Wait_Ms);
    while (ok && line.find('\n') == std::string::npos && line.size() < Request_Max_Bytes) {
        char buffer[Request_Max_Bytes];
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            line.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    }
    close(fd);
    return ok && line == Raise_Answer;
}

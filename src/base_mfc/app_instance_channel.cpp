#include "base_mfc/app_instance_channel.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/paths.h"

namespace {

constexpr char Raise_Request[] = "raise\n";
constexpr char Raise_Answer[] = "raised\n";
// A request is one short line; anything longer is not ours.
constexpr qint64 Request_Max_Bytes = 64;

bool Own_User(int fd, pid_t* pid) {
    uid_t uid = 0;
    return Local_Peer(fd, &uid, pid) && uid == geteuid();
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

InstanceChannel::InstanceChannel(std::function<bool(pid_t)> raise) : raise_(std::move(raise)) {}

InstanceChannel::~InstanceChannel() {
    Close();
}

bool InstanceChannel::Listen(const std::string& path) {
    Close();
    if (!Platform_Make_Folders(Platform_Runtime_Dir())) return false;
    const QString name = QString::fromStdString(path);
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection())
            Serve(socket);
    });
    return true;
}

bool InstanceChannel::Listening() const {
    return server_ != nullptr && server_->isListening();
}

void InstanceChannel::Close() {
    if (server_ == nullptr) return;
    server_->close();
    delete server_;
    server_ = nullptr;
}

void InstanceChannel::Serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    pid_t pid = 0;
    if (!Own_User(static_cast<int>(socket->socketDescriptor()), &pid)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A peer that never finishes its line is dropped.
    QTimer::singleShot(Raise_Answer_Wait_Ms, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, socket,
            [this, socket, pid] { Read_Request(socket, pid); });
    if (socket->bytesAvailable() > 0) Read_Request(socket, pid);
}

void InstanceChannel::Read_Request(QLocalSocket* socket, pid_t pid) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= Request_Max_Bytes) socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(Request_Max_Bytes);
    if (line == Raise_Request && raise_(pid)) {
        socket->write(Raise_Answer);
        socket->flush();
    }
    socket->disconnectFromServer();
}

bool Instance_Channel_Request_Raise(const std::string& path) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(Raise_Connect_Wait_Ms)) return false;
    // The socket could be another user's, planted in a runtime folder we did not make.
    if (!Own_User(static_cast<int>(socket.socketDescriptor()), nullptr)) return false;
    socket.write(Raise_Request);
    if (!socket.waitForBytesWritten(Raise_Connect_Wait_Ms)) return false;
    const QDeadlineTimer deadline(Raise_Answer_Wait_Ms);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || socket.bytesAvailable() >= Request_Max_Bytes ||
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    return socket.readLine(Request_Max_Bytes) == Raise_Answer;
}

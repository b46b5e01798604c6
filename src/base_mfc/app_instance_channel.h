// How a second start of a single instance reaches the running one: a local socket per user
// and program title under the runtime folder. The running instance listens; a second start
// asks it to bring its main window to the front and ends once it answers. Only peers of our
// own user are served or believed.
#pragma once

#include <QObject>

#include <sys/socket.h>
#include <sys/types.h>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// How long a second start waits to reach the running instance and for its answer. The
// running instance may still be starting (it listens before its window exists).
constexpr int Raise_Connect_Wait_Ms = 1000;
constexpr int Raise_Answer_Wait_Ms = 5000;

// <runtime folder>/<title, each character outside [A-Za-z0-9._-] as '_'>.<uid>.raise
std::string Instance_Channel_Path(const std::string& title);

// The user id and process id at the other end of a connected local socket; false when the
// system does not tell.
bool Local_Peer(int fd, uid_t* uid, pid_t* pid);

class InstanceChannel final : public QObject {
  public:
    // raise(pid of the asking process) brings the main window to the front; false when there
    // is none to raise, and the asker is then not answered.
    explicit InstanceChannel(std::function<bool(pid_t)> raise);
    ~InstanceChannel() override;

    // Listens on path. The caller holds the instance lock, so a socket left there is a dead
    // holder's and is removed first.
    bool Listen(const std::string& path);
    bool Listening() const;
    // Stops listening and removes the socket.
    void Close();

  private:
    class Peer;
    void Accept();
    void Rest_Accepting(int error);

    std::function<bool(pid_t)> raise_;
    int listener_ = -1;
    std::string path_;  // where listener_ is bound
    std::unique_ptr<QSocketNotifier> accept_notifier_;
    std::unique_ptr<QObject> peers_;  // parent of the connections being served
    bool resting_logged_ = false;     // a failed accept was logged and none has worked since
};

// The call that takes a waiting connection (accept4); tests put in one that fails. nullptr
// puts back the system's.
using Instance_Accept_Call = int (*)(int, sockaddr*, socklen_t*, int);
void Instance_Channel_Set_Accept(Instance_Accept_Call accept);

// Asks the instance listening on path to raise its window. True only when an instance of our
// own user answered that it did.
bool Instance_Channel_Request_Raise(const std::string& path);

#include "network/receive_threads.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/wakeup_event.h"
#include "platform/clock.h"

namespace {

// Queued as the least urgent priority, behind anything the engine marks urgent.
constexpr unsigned Datagram_Priority = 0;
// Pause after a failed poll, so an error that repeats cannot spin the thread.
constexpr uint32_t Poll_Retry_Ms = 10;
// Each socket mailbox's limit: a peer that sends faster than the client thread reads leaves its
// datagrams waiting on the socket beyond this, and the rest of the pool serves the screen and
// the user's input. The session's holds a server's window of packets; the TFTP listen socket
// carries only requests, served one at a time. The limits, with the one datagram the client
// thread is reading from each, fit the datagram share.
constexpr int Session_Mailbox_Limit = 16;
constexpr int Low_Mailbox_Limit = 9;
static_assert((Session_Mailbox_Limit + 1) + (Low_Mailbox_Limit + 1) <= MBX_DATAGRAM_SHARE);
// Nor does it take the pool's last free buffers while datagrams wait in its mailbox: besides
// those kept for input, a few for the screen's writes.
constexpr int Pool_Floor = MBX_INPUT_RESERVE + 10;
// Reads of one pass at most, dropped datagrams included: a flood of them never holds back the
// wake-up for what the pass queued.
constexpr int Reads_Per_Pass = MBX_LIMIT;
// While it may take nothing the thread looks again after this long.
constexpr int Full_Recheck_Ms = 2;

// Datagrams longer than a record holds, dropped by either thread. Only the first is logged:
// a peer that sends them sends many.
std::atomic<uint64_t> g_oversize_dropped{0};
// Waits of either thread that ended with the socket readable.
std::atomic<uint64_t> g_wakeups{0};

// One receive thread and the socket it serves. Start, stop, shutdown and binding hold
// `control`; the thread itself reads only its socket record.
struct ReceiveThread {
    using Body = int (*)(UdpSocket*);

    ReceiveThread(const char* start_name, Body body, bool fresh_mailbox, int mailbox_limit)
        : start_name(start_name),
          body(body),
          fresh_mailbox(fresh_mailbox),
          mailbox_limit(mailbox_limit) {}
    ~ReceiveThread();

    const char* const start_name;  // names the start call in error lines
    const Body body;
    const bool fresh_mailbox;  // a new mailbox at every start, deleted at shutdown
    const int mailbox_limit;

    std::mutex control;
    UdpSocket* bound = nullptr;      // the record the next start serves
    UdpSocket* serving = nullptr;    // the record of the current thread; null without one
    Mailbox* own_mailbox = nullptr;  // made by the current start (fresh_mailbox only)
    std::thread thread;              // joinable from a start until its shutdown
};

ReceiveThread& Session_Thread() {
    static ReceiveThread record("Event_Session_Start", Session_Handler, false,
                                Session_Mailbox_Limit);
    return record;
}

ReceiveThread& Low_Thread() {
    static ReceiveThread record("Event_Lowsock_Start", Low_Sock_Handler, true, Low_Mailbox_Limit);
    return record;
}

void Wake(int wake_fd) {
    if (wake_fd < 0) return;
    const uint64_t one = 1;
    // Can only fail when the counter is saturated, and then the thread is awake anyway.
    const ssize_t written = write(wake_fd, &one, sizeof(one));
    (void)written;
}

void Drain(int wake_fd) {
    uint64_t count = 0;
    const ssize_t got = read(wake_fd, &count, sizeof(count));
    (void)got;
}

// The caller holds control.
void Stop_Locked(ReceiveThread& rt) {
    UdpSocket* socket = rt.serving != nullptr ? rt.serving : rt.bound;
    if (socket == nullptr) return;
    socket->run.store(false);
    if (rt.serving != nullptr) Wake(socket->wake_fd);
}

// The caller holds control.
void Shutdown_Locked(ReceiveThread& rt) {
    Stop_Locked(rt);
    if (rt.thread.joinable()) rt.thread.join();
    UdpSocket* socket = rt.serving;
    if (socket != nullptr && socket->wake_fd >= 0) {
        close(socket->wake_fd);
        socket->wake_fd = -1;
    }
    if (rt.own_mailbox != nullptr) {
        // Only now: a thread still running could send into a slot handed out again.
        if (socket != nullptr && socket->mailbox == rt.own_mailbox) socket->mailbox = nullptr;
        Mbx_Delete(rt.own_mailbox);
        rt.own_mailbox = nullptr;
    }
    rt.serving = nullptr;
}

ReceiveThread::~ReceiveThread() {
    // A program that exits without a shutdown still never destroys a running thread.
    std::lock_guard<std::mutex> hold(control);
    if (thread.joinable()) Shutdown_Locked(*this);
}

int Start(ReceiveThread& rt) {
    std::lock_guard<std::mutex> hold(rt.control);
    UdpSocket* socket = rt.bound;
    if (socket == nullptr)
        return Err_Report_At(__LINE__, __FILE__)(1, "%s(): no socket\n", rt.start_name);
    if (rt.thread.joinable()) {
        if (rt.serving == socket && socket->run.load()) return 0;
        Shutdown_Locked(rt);  // stopped but not yet joined, or serving another record
    }

    Mailbox* const previous = socket->mailbox;
    Mailbox* made = nullptr;
    if (rt.fresh_mailbox || previous == nullptr) {
        const int rc = Mbx_Create(&made);
        if (rc != 0) {
            Err_Report_At(__LINE__, __FILE__)(rc, "Mbx_Create()\n");
            return 1;
        }
        Mbx_Set_Limit(made, rt.mailbox_limit);
        socket->mailbox = made;
    }
    // Undoes the start, so a socket without a thread is never left in mailbox mode.
    auto fail = [&](int code, const char* call) {
        if (made != nullptr) {
            socket->mailbox = previous;
            Mbx_Delete(made);
        }
        socket->run.store(false);
        return Err_Report_At(__LINE__, __FILE__)(1, "%s(), err=%d\n", call, code);
    };

    const int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0) return fail(errno, "eventfd");
    socket->wake_fd = wake_fd;
    socket->run.store(true);
    try {
        rt.thread = std::thread(rt.body, socket);
    } catch (const std::system_error& e) {
        close(wake_fd);
        socket->wake_fd = -1;
        return fail(e.code().value(), "std::thread");
    }
    rt.serving = socket;
    if (rt.fresh_mailbox) rt.own_mailbox = made;
    return 0;
}

int Stop(ReceiveThread& rt) {
    std::lock_guard<std::mutex> hold(rt.control);
    Stop_Locked(rt);
    return 0;
}

int Shutdown(ReceiveThread& rt) {
    std::lock_guard<std::mutex> hold(rt.control);
    Shutdown_Locked(rt);
    return 0;
}

void Bind(ReceiveThread& rt, UdpSocket* socket) {
    std::lock_guard<std::mutex> hold(rt.control);
    rt.bound = socket;
}

// Bytes of a queued record ahead of its data.
constexpr int Record_Header_Bytes = static_cast<int>(offsetof(DatagramRecord, data));

// A datagram the thread has read off the socket and not yet queued. While one is held the
// socket is not read, so what follows it keeps its order in the socket's buffer.
struct HeldDatagram {
    DatagramRecord record;
    bool held = false;
};

// What one read off the socket came to.
enum class Took { Nothing, Read, Dropped };

// Takes one datagram off the socket into *out. A datagram that failed, was empty or was longer
// than a record holds is dropped; the peer's transport resends.
Took Receive_One(int fd, DatagramRecord* out) {
    // Only the header is cleared (its padding is sent too); the data is what the read writes.
    std::memset(out, 0, Record_Header_Bytes);
    sockaddr_in from{};
    iovec part{out->data, sizeof(out->data)};
    msghdr header{};
    header.msg_name = &from;
    header.msg_namelen = sizeof(from);
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // With MSG_TRUNC the call returns the datagram's real length, so a longer one is seen
    // instead of being queued cut short.
    const ssize_t got = recvmsg(fd, &header, MSG_DONTWAIT | MSG_TRUNC);
    if (got < 0) return Took::Nothing;
    if (got == 0) return Took::Dropped;
    if (got > DATAGRAM_MAX_BYTES || (header.msg_flags & MSG_TRUNC) != 0) {
        if (g_oversize_dropped.fetch_add(1) == 0)
            Log_Info("net: datagram of %zd bytes dropped, longer than %d (logged once)\n", got,
                     DATAGRAM_MAX_BYTES);
        return Took::Dropped;
    }
    out->source_address = from.sin_addr.s_addr;
    out->source_port = from.sin_port;
    out->length = static_cast<int32_t>(got);
    return Took::Read;
}

// Queues the held datagram; the caller signals it. A mailbox that is full, or a pool with no
// buffer to spare, is plain flow control: the datagram stays held for the next try and false
// comes back. Any other refusal is an error: logged, and the datagram is given up (and still
// signalled).
bool Queue_Held(HeldDatagram* held, Mailbox* mailbox) {
    const int rc = Mbx_Send_Msg(mailbox, &held->record, Record_Header_Bytes + held->record.length,
                                Datagram_Priority);
    if (rc == MBX_ERR_FULL || rc == MBX_ERR_NO_BUFFER) return false;
    held->held = false;
    if (rc != 0) Err_Report_At(__LINE__, __FILE__)(rc, "send message\n");
    return true;
}

// Datagrams the thread may queue now. An empty mailbox takes one whatever the pool holds, so
// the client thread never waits on a thread that has not looked: when no buffer is free for
// it, the thread holds it until one is.
int Room(Mailbox* mailbox) {
    const int queued = Mbx_Get_Count(mailbox);
    const int room = Mbx_Get_Limit(mailbox) - queued;
    const int least = queued == 0 ? 1 : 0;
    return std::max(std::min(room, Mbx_Free_Buffers() - Pool_Floor), least);
}

// Takes the datagrams waiting on the socket, as many as the mailbox has room for; the rest
// keep their order on the socket until the client thread has taken some. One that the mailbox
// refuses is held. The event is signalled once the burst is read, for every datagram queued:
// a screen sent as several datagrams then wakes the client thread once, with all of it there.
void Receive_Waiting(int fd, Mailbox* mailbox, const std::atomic<bool>& run, uint32_t event_id,
                     HeldDatagram* held) {
    int queued = 0;
    const int room = Room(mailbox);
    for (int reads = 0; queued < room && reads < Reads_Per_Pass && run.load(); ++reads) {
        const Took took = Receive_One(fd, &held->record);
        if (took == Took::Nothing) break;
        if (took == Took::Dropped) continue;  // takes no room
        held->held = true;
        if (!run.load() || !Queue_Held(held, mailbox)) break;
        ++queued;
    }
    Event_Signal_Count(event_id, queued);
}

// Waits on the socket and the wake descriptor together; a stop clears the run flag and then
// wakes the wait. While the mailbox has no room, or a datagram is held, only the stop is
// waited for, a short while at a time, and the socket is left unread.
int Receive_Loop(UdpSocket* socket, uint32_t event_id) {
    // Fixed for the thread's life: the socket layer may reset the record's fields while
    // closing, before it stops the thread.
    pollfd waits[2] = {{socket->socket, POLLIN, 0}, {socket->wake_fd, POLLIN, 0}};
    Mailbox* const mailbox = socket->mailbox;
    HeldDatagram held;
    while (socket->run.load()) {
        waits[0].revents = 0;
        waits[1].revents = 0;
        const bool room = Room(mailbox) > 0;
        if (held.held && room && Queue_Held(&held, mailbox)) Event_Signal(event_id);
        if (held.held || !room) {
            if (poll(&waits[1], 1, Full_Recheck_Ms) > 0 && (waits[1].revents & POLLIN) != 0)
                Drain(waits[1].fd);
            continue;
        }
        const int ready = poll(waits, 2, -1);
        if (!socket->run.load()) break;
        if (ready < 0) {
            if (errno != EINTR) Platform_Sleep(Poll_Retry_Ms);
            continue;
        }
        if ((waits[1].revents & POLLIN) != 0) Drain(waits[1].fd);
        if ((waits[0].revents & POLLNVAL) != 0) {
            waits[0].fd = -1;  // closed under the thread: only the stop is left to wait for
            continue;
        }
        if ((waits[0].revents & (POLLIN | POLLERR)) == 0) continue;
        g_wakeups.fetch_add(1, std::memory_order_relaxed);
        Receive_Waiting(waits[0].fd, mailbox, socket->run, event_id, &held);
    }
    return 0;
}

}  // namespace

void Receive_Room_Made(UdpSocket* socket) {
    // At half, so the thread reads a batch in one pass and wakes the client thread once for it.
    if (socket == nullptr || socket->mailbox == nullptr ||
        Mbx_Get_Count(socket->mailbox) != Mbx_Get_Limit(socket->mailbox) / 2) {
        return;
    }
    // Under the control lock, so the wake descriptor is the live thread's, never a closed one.
    for (ReceiveThread* rt : {&Session_Thread(), &Low_Thread()}) {
        std::lock_guard<std::mutex> hold(rt->control);
        if (rt->serving == socket) Wake(socket->wake_fd);
    }
}

uint64_t Receive_Oversize_Dropped() {
    return g_oversize_dropped.load();
}

uint64_t Receive_Wakeups() {
    return g_wakeups.load(std::memory_order_relaxed);
}

void Receive_Set_Session_Socket(UdpSocket* socket) {
    Bind(Session_Thread(), socket);
}

void Receive_Set_Low_Socket(UdpSocket* socket) {
    Bind(Low_Thread(), socket);
}

int Event_Session_Start() {
    return Start(Session_Thread());
}

int Event_Session_Stop() {
    return Stop(Session_Thread());
}

int Event_Session_Shutdown() {
    return Shutdown(Session_Thread());
}

int Event_Lowsock_Start() {
    return Start(Low_Thread());
}

int Event_Lowsock_Stop() {
    return Stop(Low_Thread());
}

int Event_Lowsock_Shutdown() {
    return Shutdown(Low_Thread());
}

int Session_Handler(UdpSocket* socket) {
    return Receive_Loop(socket, EVENT_ID_SESSION_SOCKET);
}

int Low_Sock_Handler(UdpSocket* socket) {
    return Receive_Loop(socket, EVENT_ID_LOW_SOCKET);
}

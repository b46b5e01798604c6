/*
 * Resolves a host and sends it five ICMP echoes on a worker thread, while the controls are touched
 * on the window thread alone. On_Ping makes a fresh link and starts the worker; the worker reports
 * through Post, which queues each message on the application's thread, where On_Worker_Message
 * updates the list. A test that runs to its end finishes with UWM_PING_DONE, the message that
 * joins the thread and enables the controls again. Closing goes through Stop_Worker instead: it
 * cuts the link's dialog pointer, sets stop and waits a limited time for the worker.
 */
#include "dialogs/tools_ping.h"

#include <arpa/inet.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "basecode/logger.h"
#include "basecode/session_identity.h"
#include "network/net_start.h"
#include "network/udp_sockets.h"
#include "platform/beeps.h"
#include "platform/host_resolver.h"
#include "platform/icmp.h"
#include "platform/qt/dialog_runner.h"
#include "platform/ui_messages.h"
#include "platform/utf.h"

namespace {

constexpr int Packet_Sizes[] = {32, 64, 128, 512, 1024};
constexpr int Echo_Rounds = 5;
constexpr uint32_t Echo_Wait_Ms = 100;
constexpr int Hand_Beep = 8;
constexpr size_t Name_Bytes_Max = 255;

constexpr const char* Discovery_Text = "ICMP discovery...";
constexpr const char* No_Icmp_Text = "Could not create ICMP handle";
constexpr const char* No_Icmp_Caption = "Ping Error:";
constexpr const char* Invalid_Host_Text = "Invalid Host or IP Entered";
constexpr const char* Invalid_Host_Caption = "Ping Status:";
// The resolve failure's own text ends with " [%s]"; the list shows it cut after its colon.
constexpr const char* Cannot_Resolve_Text = "Cannot resolve Host Name/IP:";

// The log's lines of this tool carry its own source name.
#define PING_LOG_ERROR Log_Error_At(__LINE__, "toolsping.cpp")

// The last resolved test's target: written by a worker, read by the next opening.
std::mutex g_remembered_lock;
std::u16string g_remembered;

// The queued lambda holds its own reference to the link and is bound to the application object,
// not to the dialog, so it can still run after the dialog is destroyed. Messages of one worker
// arrive in the order they were posted.
void Post(const std::shared_ptr<PingWorkerLink>& link, uint32_t msg, WPARAM wparam = 0,
          LPARAM lparam = 0, const QString& text = {}, const QString& caption = {}) {
    if (link->stop.load()) ++link->posted_after_stop;
    ++link->posted;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    // Run on the window thread, where link->dialog is kept: a closed dialog has cut it.
    QMetaObject::invokeMethod(
        app,
        [link, msg, wparam, lparam, text, caption] {
            if (link->dialog != nullptr)
                link->dialog->On_Worker_Message(msg, wparam, lparam, text, caption);
        },
        Qt::QueuedConnection);
}

// Marks the link ended however the worker returns.
struct WorkerEnd {
    std::shared_ptr<PingWorkerLink> link;
    ~WorkerEnd() {
        // Setting ended under the mutex keeps Stop_Worker from missing the signal between its test
        // of the flag and its wait.
        std::lock_guard<std::mutex> lock(link->mutex);
        link->ended = true;
        link->ended_signal.notify_all();
    }
};

// The reason of an echo that was not answered, by the system's error.
QString Failure_Reason(int error) {
    switch (error) {
        case ENOMEM:
            return QStringLiteral("ERROR_NOT_ENOUGH_MEMORY-Not enough memory available");
        case EAFNOSUPPORT:
        case EPROTONOSUPPORT:
            return QStringLiteral("ERROR_NOT_SUPPORTED-IPv4 request is not supported");
        case EBADF:
            return QStringLiteral(
                "ERROR_INVALID_PARAMETER-IcmpHandle parameter contains an invalid handle");
        default:
            return QString::fromLatin1(Icmp_Status_Text(Icmp_Status_Of_Error(error)));
    }
}

QString Dotted(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    const in_addr in{htonl(address)};
    inet_ntop(AF_INET, &in, text, sizeof(text));
    return QString::fromLatin1(text);
}

}  // namespace

// ---- The worker ----

void ToolsPing_Worker(std::shared_ptr<PingWorkerLink> link, PingRequest request) {
    // Declared first, so it is destroyed after the other locals, and every return below, the early
    // ones included, marks the link as ended.
    const WorkerEnd end{link};
    Post(link, UWM_PING_ENABLE, 0, 0);
    std::string name = Utf16_To_Utf8(request.target);
    // The field is limited to 255 UTF-16 units, and one unit can take up to three UTF-8 bytes, so
    // the converted name can be longer and is cut again here.
    if (name.size() > Name_Bytes_Max) name.resize(Name_Bytes_Max);
    if (name.empty()) {
        Post(link, UWM_PING_DONE);
        return;
    }
    uint32_t address = 0;
    bool parsed = false;
    if (Platform_Is_Numeric_Host(name)) {
        // A numeric target is never looked up: it is a dotted address, read as the connect
        // reads its host, or nothing.
        parsed = Platform_Parse_Dotted(name, &address) && address != 0xFFFFFFFF;
        if (!parsed) address = 0;
    } else {
        if (!Platform_Lookup_Name(name, &address, link->stop)) {
            if (link->stop.load()) return;
            Platform_Message_Beep(Hand_Beep);
            Post(link, UWM_PING_LINE, PING_LINE_EMPTY_FIRST, 0,
                 QStringLiteral("[%1]").arg(QString::fromStdString(name)));
            Post(link, UWM_PING_LINE, PING_LINE_ADD, 0, QString::fromLatin1(Cannot_Resolve_Text));
            Post(link, UWM_PING_DONE);
            return;
        }
        parsed = true;
    }
    if (!parsed || address == 0) {
        Post(link, UWM_PING_MESSAGE_BOX, 0, 0, QString::fromLatin1(Invalid_Host_Text),
             QString::fromLatin1(Invalid_Host_Caption));
        Post(link, UWM_PING_DONE);
        return;
    }
    // Only the sizes the list offers are sent.
    if (request.size < Packet_Sizes[0] || request.size > static_cast<int>(ICMP_ECHO_PAYLOAD_MAX)) {
        Post(link, UWM_PING_DONE);
        return;
    }
    Post(link, UWM_PING_RESOLVED, 0, 0, Dotted(address));
    {
        // Stored before the first echo, so a host that resolves but never answers is offered again
        // too. The lock is needed because a detached worker of a closed dialog may write while a
        // new dialog reads.
        std::lock_guard<std::mutex> lock(g_remembered_lock);
        g_remembered = request.target;
    }
    for (int round = 0; round < Echo_Rounds; ++round) {
        // Told to stop: the dialog is closing and hears nothing more.
        if (link->stop.load()) return;
        const IcmpEchoResult r =
            Platform_Icmp().Send_Echo(address, Echo_Wait_Ms, static_cast<size_t>(request.size));
        if (link->stop.load()) return;
        QString line;
        if (r.answered) {
            line = QString::asprintf("RTT: %lu ms, DataSize: %lu bytes",
                                     static_cast<unsigned long>(r.round_trip_ms),
                                     static_cast<unsigned long>(r.data_bytes));
        } else {
            line = QStringLiteral("Ping failed: %1").arg(Failure_Reason(r.error));
        }
        // The discovery line goes only when the first result is ready, so the list is not blank
        // during the first wait.
        if (round == 0) Post(link, UWM_PING_CLEAR);
        Post(link, UWM_PING_LINE, PING_LINE_ADD, 0, line);
    }
    Post(link, UWM_PING_DONE);
}

// ---- The dialog ----

std::u16string CToolsPing::Remembered_Target() {
    std::lock_guard<std::mutex> lock(g_remembered_lock);
    return g_remembered;
}

void CToolsPing::Forget_Remembered_Target() {
    std::lock_guard<std::mutex> lock(g_remembered_lock);
    g_remembered.clear();
}

CToolsPing::CToolsPing(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(Caption));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter IP Address or Host Name:"), this), 0, 0, 1,
                      2);
    target_edit_ = new QLineEdit(this);
    target_edit_->setObjectName(QString::number(Id_Target));
    layout->addWidget(target_edit_, 1, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Size of Ping Packet (bytes):"), this), 2, 0, 1, 2);
    sizes_ = new QComboBox(this);
    sizes_->setObjectName(QString::number(Id_Size));
    layout->addWidget(sizes_, 3, 0);
    ping_ = new QPushButton(QStringLiteral("Ping"), this);
    ping_->setObjectName(QString::number(Id_Ping));
    ping_->setDefault(true);
    layout->addWidget(ping_, 3, 1);
    layout->addWidget(new QLabel(QStringLiteral("Ping Replies:"), this), 4, 0, 1, 2);
    replies_ = new QListWidget(this);
    replies_->setObjectName(QString::number(Id_Replies));
    layout->addWidget(replies_, 5, 0, 1, 2);
    connect(ping_, &QPushButton::clicked, this, &CToolsPing::On_Ping);

    // Initialisation.
    replies_->clear();
    for (const int size : Packet_Sizes)
        sizes_->addItem(QString::number(size), size);
    sizes_->setCurrentIndex(0);
    target_edit_->setMaxLength(Target_Chars);
    Fill_Target();
    Update_Data();
}

CToolsPing::~CToolsPing() {
    Stop_Worker();
}

// Takes the first source that has something: the last resolved target, then the pinger address,
// then the server text. If none does, the field stays blank.
void CToolsPing::Fill_Target() {
    std::u16string target = Remembered_Target();
    if (target.empty()) {
        const uint32_t pinger = Net_Get_Pinger_Address();
        std::string text;
        if (pinger != 0 && pinger != NET_ADDRESS_NONE) {
            text = Net_Ip_Text(pinger);
        } else {
            text = Connect_Get_Server_Text();
            if (!text.empty() && text[0] == '0') text.clear();
        }
        target = Utf8_To_Utf16(text);
    }
    if (!target.empty())
        target_edit_->setText(QString::fromStdU16String(target).left(Target_Chars));
}

void CToolsPing::Update_Data() {
    target_ = target_edit_->text().left(Target_Chars).toStdU16String();
}

void CToolsPing::On_Ping() {
    // One test at a time: clicks are ignored until UWM_PING_DONE or closing resets the flag.
    if (test_running_ != 0) return;
    replies_->clear();
    replies_->addItem(QString::fromLatin1(Discovery_Text));
    Update_Data();
    int error = 0;
    if (!Platform_Icmp().Available(&error)) {
        PING_LOG_ERROR("Failed to load library (%s)\n", Icmp_Unavailable_Hint);
        Dialog_Runner().Message_Box(this, QString::fromLatin1(No_Icmp_Text),
                                    QString::fromLatin1(No_Icmp_Caption), MB_OK);
        test_running_ = 0;
        return;
    }
    // The earlier test's worker sent its last message; it has returned or is about to.
    if (worker_.joinable()) worker_.join();
    PingRequest request;
    request.target = target_;
    request.size = sizes_->currentData().toInt();
    // A new link for each test, so no stop or ended flag of an earlier one carries over. The
    // dialog pointer is set before the thread starts, as the worker's first message may follow at
    // once.
    link_ = std::make_shared<PingWorkerLink>();
    link_->dialog = this;
    try {
        worker_ = std::thread(ToolsPing_Worker, link_, std::move(request));
    } catch (const std::system_error& e) {
        PING_LOG_ERROR("ping worker not started: %s\n", e.what());
        // No thread was made and test_running_ is still 0, so closing has nothing to wait for and
        // Ping can be pressed again.
        link_->dialog = nullptr;
        replies_->clear();
        replies_->addItem(QStringLiteral("Ping failed: %1")
                              .arg(QString::fromLatin1(Icmp_Status_Text(ICMP_STATUS_BASE + 6))));
        return;
    }
    // Setting this after the start is early enough: even if the worker has already posted
    // UWM_PING_DONE, that message is queued to this thread and cannot be handled before On_Ping
    // returns.
    test_running_ = 1;
}

LRESULT CToolsPing::On_Worker_Message(uint32_t msg, WPARAM wparam, LPARAM lparam,
                                      const QString& text, const QString& caption) {
    switch (msg) {
        case UWM_PING_ENABLE:
            ping_->setEnabled(lparam != 0);
            sizes_->setEnabled(lparam != 0);
            return 0;
        case UWM_PING_MESSAGE_BOX:
            if (!text.isEmpty() && !caption.isEmpty())
                Dialog_Runner().Message_Box(this, text, caption, MB_OK);
            return 0;
        case UWM_PING_RESOLVED:
            Update_Data();
            return 0;
        case UWM_PING_LINE:
            if ((wparam & PING_LINE_EMPTY_FIRST) == PING_LINE_EMPTY_FIRST) replies_->clear();
            if ((wparam & PING_LINE_ADD) == PING_LINE_ADD && !text.isEmpty())
                replies_->addItem(text);
            return 0;
        case UWM_PING_CLEAR:
            replies_->clear();
            Update_Data();
            return 0;
        case UWM_PING_DONE:
            test_running_ = 0;
            if (worker_.joinable()) worker_.join();
            ping_->setEnabled(true);
            sizes_->setEnabled(true);
            update();
            ping_->setFocus();
            return 0;
        default:
            return 0;
    }
}

void CToolsPing::Stop_Worker() {
    if (link_ != nullptr) {
        // Needs no lock: queued messages read the pointer on this same thread, so those still
        // waiting are dropped from here on.
        link_->dialog = nullptr;
        link_->stop = true;
    }
    if (!worker_.joinable()) return;
    bool ended = false;
    {
        // A joinable worker means On_Ping has set link_. The predicate also covers a worker that
        // ended before the wait began, whose signal is already past.
        std::unique_lock<std::mutex> lock(link_->mutex);
        ended = link_->ended_signal.wait_for(lock, std::chrono::milliseconds(Worker_Join_Ms),
                                             [this] { return link_->ended; });
    }
    if (ended) {
        // The flag is set while the worker is still returning, so the join is brief but needed:
        // destroying a joinable std::thread terminates the program.
        worker_.join();
    } else {
        // Still inside a system call; it keeps only the link alive and ends on its own.
        PING_LOG_ERROR("ping worker still running after %u ms\n", Worker_Join_Ms);
        worker_.detach();
    }
}

void CToolsPing::done(int result) {
    // Ends the worker before the base class hides the dialog and reports its result; accept,
    // reject and closing the window pass through here.
    Stop_Worker();
    test_running_ = 0;
    QDialog::done(result);
}

void CToolsPing::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Queued, so the dialog closes, and perhaps waits for the worker, after this key event is
        // finished rather than inside it. Other keys keep the QDialog behaviour, where Enter
        // presses the default Ping button.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

#include "base_mfc/hidden_window.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <utility>

#include "basecode/logger.h"
#include "platform/window_port.h"

namespace {

constexpr const char* Login_Service = "org.freedesktop.login1";
constexpr const char* Login_Path = "/org/freedesktop/login1";
constexpr const char* Login_Interface = "org.freedesktop.login1.Manager";
// A login manager that does not answer this fast is taken as missing.
constexpr int Name_Query_Timeout_Ms = 1000;

// Why the notices are off is worth one line a process, not one a start.
std::atomic<bool> g_missing_logged{false};

void Log_Missing_Once(const char* why) {
    if (!g_missing_logged.exchange(true)) Log_Info("pm: %s, no power notices\n", why);
}

class ListenerThread final : public QThread {
  public:
    explicit ListenerThread(std::unique_ptr<SleepNoticeSource> source)
        : source_(std::move(source)) {}

    void Request_Stop() {
        stop_ = true;
        quit();
    }

    // The thread's last step is done: what it used may be destroyed. Read after wait(); the
    // flag is the order a thread sanitizer can see (Qt's wait is invisible to it).
    bool Ended() const { return ended_.load(std::memory_order_acquire); }

  protected:
    void run() override {
        {
            QObject context;  // lives on this thread: notices and the delayed post run here
            const bool listening = source_->Listen(&context, [&context](bool sleeping) {
                if (sleeping) return;
                QTimer::singleShot(Hidden_Window_Resume_Delay_Ms, &context,
                                   [] { Post_To_Frame(UWM_POWER_RESUME); });
            });
            if (listening && !stop_) exec();
        }
        // The source goes with the thread that used it.
        source_.reset();
        ended_.store(true, std::memory_order_release);
    }

  private:
    std::unique_ptr<SleepNoticeSource> source_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
};

std::mutex g_mutex;
ListenerThread* g_thread = nullptr;

}  // namespace

// Receives the bus signal on the listener's thread (a slot: the bus connects by signature).
class SleepSignalRelay final : public QObject {
    Q_OBJECT
  public:
    SleepSignalRelay(QObject* parent, std::function<void(bool)> notice)
        : QObject(parent), notice_(std::move(notice)) {}

  public slots:
    void Prepare_For_Sleep(bool sleeping) { notice_(sleeping); }

  private:
    std::function<void(bool)> notice_;
};

namespace {

class LoginManagerSource final : public SleepNoticeSource {
  public:
    bool Listen(QObject* context, std::function<void(bool)> notice) override {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            Log_Missing_Once("no system bus");
            return false;
        }
        QDBusMessage ask =
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "NameHasOwner");
        ask << QString::fromLatin1(Login_Service);
        const QDBusMessage answer = bus.call(ask, QDBus::Block, Name_Query_Timeout_Ms);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty() ||
            !answer.arguments().first().toBool()) {
            Log_Missing_Once("no login manager on the system bus");
            return false;
        }
        // A child of the context: it goes, and with it the bus's delivery, when the thread ends.
        auto* relay = new SleepSignalRelay(context, std::move(notice));
        if (!bus.connect(Login_Service, Login_Path, Login_Interface, "PrepareForSleep", relay,
                         SLOT(Prepare_For_Sleep(bool)))) {
            Log_Missing_Once("the login manager's sleep signal cannot be heard");
            return false;
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<SleepNoticeSource> Make_Login_Manager_Source() {
    return std::make_unique<LoginManagerSource>();
}

HiddenWindowSeams& Hidden_Window_Seams() {
    static HiddenWindowSeams seams;
    return seams;
}

int Hidden_Window_Start() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_thread != nullptr) return Hidden_Window_Err_Running;
    std::unique_ptr<SleepNoticeSource> source = Hidden_Window_Seams().make_source
                                                    ? Hidden_Window_Seams().make_source()
                                                    : Make_Login_Manager_Source();
    if (!source) return Hidden_Window_Err_Record;
    auto thread = std::make_unique<ListenerThread>(std::move(source));
    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) return Hidden_Window_Err_Thread;
    g_thread = thread.release();
    return 0;
}

int Hidden_Window_Stop() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_thread == nullptr) return 0;
    g_thread->Request_Stop();
    if (g_thread->wait(QDeadlineTimer(Hidden_Window_Stop_Wait_Ms)) && g_thread->Ended()) {
        delete g_thread;
    } else {
        // Destroying a running thread ends the process; the system ends it with us.
        Log_Info("pm: the hidden window's thread did not end\n");
    }
    g_thread = nullptr;
    return 0;
}

bool Hidden_Window_Started() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_thread != nullptr;
}

#include "hidden_window.moc"

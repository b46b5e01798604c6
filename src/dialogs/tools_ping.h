// CToolsPing: the "Ping Test" dialog. It sends five ICMP echoes of a chosen size to the host
// name or IPv4 address the user enters and lists one line per reply or failure. The echoes
// run on a worker thread that never touches a control: it queues its messages to the dialog
// through a link they share, and the dialog cuts that link when it closes, so a message still
// on its way is dropped and the worker, told to stop, sends nothing more.
#pragma once

#include <QDialog>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base_mfc/bar_control.h"
#include "platform/win_types.h"

class CToolsPing;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// What the dialog and one test's worker share; it outlives whichever of them ends last.
struct PingWorkerLink {
    std::atomic<bool> stop{false};
    // Messages the worker queued after stop was set (none, when it keeps its word).
    std::atomic<int> posted_after_stop{0};
    std::atomic<int> posted{0};
    std::mutex mutex;
    std::condition_variable ended_signal;
    bool ended = false;  // the worker has returned; guarded by mutex
    // Window thread only: null once the dialog is closing, so queued messages are dropped.
    CToolsPing* dialog = nullptr;
};

// What a test asks of the worker, taken from the controls when Ping is pressed.
struct PingRequest {
    std::u16string target;  // at most 255 characters
    int size = 32;          // payload bytes
};

class CToolsPing : public QDialog, public CBarControl {
    Q_OBJECT

  public:
    static constexpr const char* Caption = "Ping Test";
    // Ids of its controls (object names).
    static constexpr int Id_Ping = 1002;
    static constexpr int Id_Target = 1003;
    static constexpr int Id_Size = 1005;
    static constexpr int Id_Replies = 1006;
    static constexpr int Target_Chars = 255;
    // How long closing waits for a running worker.
    static constexpr uint32_t Worker_Join_Ms = 3000;

    explicit CToolsPing(QWidget* parent = nullptr);
    ~CToolsPing() override;

    // A worker's message, on the window thread.
    LRESULT On_Worker_Message(uint32_t msg, WPARAM wparam, LPARAM lparam, const QString& text,
                              const QString& caption);
    int Test_Running() const { return test_running_; }
    // The running or last test's link (tests).
    std::shared_ptr<PingWorkerLink> Worker_Link() const { return link_; }

    // The target the next opening shows: the last resolved test's (empty at start).
    static std::u16string Remembered_Target();
    static void Forget_Remembered_Target();

  public slots:
    void On_Ping();
    void done(int result) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Fill_Target();
    void Update_Data();
    void Stop_Worker();

    QLineEdit* target_edit_ = nullptr;
    QComboBox* sizes_ = nullptr;
    QPushButton* ping_ = nullptr;
    QListWidget* replies_ = nullptr;
    std::u16string target_;
    int test_running_ = 0;
    std::shared_ptr<PingWorkerLink> link_;
    std::thread worker_;
};

// One test: the worker's whole run. Public so the worker's steps can be run without a thread.
void ToolsPing_Worker(std::shared_ptr<PingWorkerLink> link, PingRequest request);

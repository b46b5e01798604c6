// Recording stand-ins for the window side's services; each installs itself for its lifetime.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "basecode/neighbours.h"
#include "basecode/printer_link.h"
#include "basecode/scanner_link.h"

// Logs where each read was aimed and answers with the same cell whatever the page, column or row.
// The mutex covers both the cell and the log, so a test may change or inspect them while another
// thread reads.
class RecordingScreen final : public ScreenServices {
  public:
    struct Cell {
        uint32_t character = 0;
        uint32_t attribute = 0;
        uint8_t double_byte = 0;
        uint8_t mark = 0;
    };
    struct Read {
        int page;
        int column;
        int row;
    };

    RecordingScreen() { Set_Screen_Services(this); }
    ~RecordingScreen() override { Set_Screen_Services(nullptr); }
    // Answers every read with the cell set by Set_Cell.
    uint32_t Read_Cell(int page, int column, int row, uint32_t* attribute, uint8_t* double_byte,
                       uint8_t* mark) override {
        std::lock_guard<std::mutex> lock(mutex_);
        reads_.push_back({page, column, row});
        // The caller may pass null for any part it does not want; the character itself is the
        // return value.
        if (attribute != nullptr) *attribute = cell_.attribute;
        if (double_byte != nullptr) *double_byte = cell_.double_byte;
        if (mark != nullptr) *mark = cell_.mark;
        return cell_.character;
    }
    void Set_Cell(const Cell& cell) {
        std::lock_guard<std::mutex> lock(mutex_);
        cell_ = cell;
    }
    // Returns a copy made under the lock, so the test can walk it while further reads are being
    // added.
    std::vector<Read> Reads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reads_;
    }

  private:
    mutable std::mutex mutex_;
    Cell cell_;
    std::vector<Read> reads_;  // in call order
};

// Turns each call into a line of text that a test can compare. Timer calls go to a list of their
// own, so they do not show up among the other calls, and the order between the two lists is not
// kept.
class RecordingShell final : public ShellServices {
  public:
    RecordingShell() { Set_Shell_Services(this); }
    ~RecordingShell() override { Set_Shell_Services(nullptr); }
    void Play_Beep(int kind) override { Add("beep " + std::to_string(kind)); }
    void Warning_Beep() override { Add("warning beep"); }
    int Toggle_Onscreen_Keyboard() override {
        Add("toggle keyboard");
        // Read without the lock, so a test sets toggle_result before another thread can call this.
        return toggle_result;
    }
    void Bring_Main_Window_To_Front() override { Add("front"); }
    void Set_Timer(uint32_t id, uint32_t ms) override {
        // Timer 3 at 500 ms is recorded as "set 3 500".
        Add_Timer("set " + std::to_string(id) + " " + std::to_string(ms));
    }
    void Kill_Timer(uint32_t id) override { Add_Timer("kill " + std::to_string(id)); }
    void Message_Box(const char* text, const char* title, unsigned type) override {
        // Type 48 with title "Printer" and text "No paper" becomes "box 48 Printer: No paper".
        Add("box " + std::to_string(type) + " " + title + ": " + text);
    }
    // Recorded as Message_Box; answered at once unless hold_boxes is set, when the test
    // answers it with Answer_Boxes.
    std::shared_ptr<BoxAnswer> Message_Box_With_Answer(const char* text, const char* title,
                                                       unsigned type) override {
        // Must come before the lock below: recording takes the same mutex, which is not recursive,
        // so calling it with the lock held would deadlock.
        Message_Box(text, title, type);
        auto answer = std::make_shared<BoxAnswer>();
        std::lock_guard<std::mutex> lock(mutex_);
        if (hold_boxes) {
            // The list and the caller share the answer, so it stays alive here until the test
            // answers it.
            held_.push_back(answer);
        } else {
            answer->Set_Answered();
        }
        return answer;
    }
    // Answers every box held so far and forgets them. A box raised later is held anew if
    // hold_boxes is still set.
    void Answer_Boxes() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& answer : held_)
            answer->Set_Answered();
        held_.clear();
    }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // "set <id> <ms>" and "kill <id>" in call order.
    std::vector<std::string> Timers() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return timers_;
    }
    void Clear_Timers() {
        std::lock_guard<std::mutex> lock(mutex_);
        timers_.clear();
    }

    int toggle_result = 0;
    // Looked at when a box is raised; clearing it later does not answer the boxes already held.
    std::atomic<bool> hold_boxes{false};

  private:
    void Add(std::string s) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(s));
    }
    void Add_Timer(std::string s) {
        std::lock_guard<std::mutex> lock(mutex_);
        timers_.push_back(std::move(s));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;                // in call order
    std::vector<std::string> timers_;               // in call order
    std::vector<std::shared_ptr<BoxAnswer>> held_;  // boxes the test has not answered yet
};

// Installs three services at once: itself for the devices, and two member objects as the printer
// and scanner links. Both links refer back to this object for their answers and their shared call
// list, while voice calls are listed separately.
class RecordingDevices final : public DeviceServices {
  public:
    // The links only store the reference here, since the mutex and lists are not constructed yet.
    // Installing happens in the body, when every member is ready to be called.
    RecordingDevices() : printer_(*this), scanner_(*this) {
        Set_Device_Services(this);
        Set_Printer_Link(&printer_);
        Set_Scanner_Link(&scanner_);
    }
    ~RecordingDevices() override {
        // The links are taken out before the members they point to are destroyed.
        Set_Scanner_Link(nullptr);
        Set_Printer_Link(nullptr);
        Set_Device_Services(nullptr);
    }
    int Voice_Control(int state) override {
        std::lock_guard<std::mutex> lock(mutex_);
        voice_calls_.push_back(state);
        // The requested state is echoed back as the result.
        return state;
    }
    std::vector<int> Voice_Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return voice_calls_;
    }

    // The printer's and the scanner's answers, set by the test.
    std::atomic<bool> printer_open{false};
    std::atomic<bool> printer_job_active{false};
    std::atomic<bool> printer_error_shown{false};
    std::atomic<bool> printer_file_open{false};
    // The one code returned for every character, 0 until a test sets it.
    std::atomic<uint8_t> wedge_key_code{0};
    // Printer and scanner calls in order: "cancel job", "check key <column>,<row>",
    // "wedge key <character>".
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

  private:
    // The printer's link answers from the fields above and records its calls here.
    class RecordingPrinter final : public PrinterLink {
      public:
        explicit RecordingPrinter(RecordingDevices& devices) : d_(devices) {}
        bool Is_Open() override { return d_.printer_open.load(); }
        bool Job_Active() override { return d_.printer_job_active.load(); }
        bool Error_Shown() override { return d_.printer_error_shown.load(); }
        bool File_Open() override { return d_.printer_file_open.load(); }
        void Cancel_Job() override { d_.Add("cancel job"); }
        void Check_Key(int column, int row) override {
            // Column comes first: column 12, row 3 gives "check key 12,3".
            d_.Add("check key " + std::to_string(column) + "," + std::to_string(row));
        }

      private:
        RecordingDevices& d_;
    };
    RecordingPrinter printer_;
    // The scanner's link answers wedge_key_code and records its calls.
    class RecordingScanner final : public ScannerLink {
      public:
        explicit RecordingScanner(RecordingDevices& devices) : d_(devices) {}
        uint8_t Wedge_Key(uint8_t character) override {
            // The character is written as its number, so 'A' is recorded as "wedge key 65".
            d_.Add("wedge key " + std::to_string(character));
            return d_.wedge_key_code.load();
        }

      private:
        RecordingDevices& d_;
    };
    RecordingScanner scanner_;

    // Both links record through here, so printer and scanner calls keep their order relative to
    // each other.
    void Add(std::string s) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(s));
    }
    // Mutable so that the const getters can lock it too.
    mutable std::mutex mutex_;
    std::vector<int> voice_calls_;    // states in call order
    std::vector<std::string> calls_;  // in call order
};

// The two diagnostic dialogs of the tools menu. CKeyTest shows the key code of each key the
// keyboard path produces and its parts; CScanTest shows each barcode scan with its length,
// symbology name and, outside wedge mode, the engine's and the host's symbology codes.
//
// While one is open the frame holds the engine in the dialog's client state (19 key test,
// 18 scan test): the engine takes the keys the dialog hands to the key path and posts them
// back as UWM_KEY_TO_DIALOG, and the scanner sends its scans as UWM_SCAN_TO_DIALOG; the
// frame passes both to Receive.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "base_mfc/bar_control.h"
#include "basecode/key_record.h"
#include "platform/qt/key_translator.h"
#include "platform/window_port.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The view's key filter: a key message into the key path; non-zero when it consumed it.
using DialogKeyFilter = std::function<int(const KeyMessage& message)>;

class CKeyTest : public QDialog, public CBarControl {
    Q_OBJECT

  public:
    static constexpr const char* Caption = "Key Test";
    // Ids of the value fields (object names).
    static constexpr int Id_Ascii_Code = 1045;
    static constexpr int Id_Ascii_Char = 1046;
    static constexpr int Id_Shift = 1047;
    static constexpr int Id_Alt = 1048;
    static constexpr int Id_Ctrl = 1049;
    static constexpr int Id_Key_Code = 1050;
    static constexpr int Id_Scan_Code = 1063;

    explicit CKeyTest(DialogKeyFilter filter, QWidget* parent = nullptr);

    // A message the frame forwards: UWM_KEY_TO_DIALOG with the key code in wparam.
    void Receive(uint32_t msg, WPARAM wparam);
    // Shows a key code; the second Escape, Backspace or Enter in a row closes the dialog.
    void Show_Key(KeyCode key);
    QString Field_Text(int id) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    void Filter(const QKeyEvent& event);

    DialogKeyFilter filter_;
    QLabel* fields_[7] = {};
    uint32_t last_vkey_ = 0;
};

class CScanTest : public QDialog, public CBarControl {
    Q_OBJECT

  public:
    static constexpr const char* Caption = "Scan Test";
    static constexpr int Id_Scan_Button = 146;
    static constexpr int Id_Data = 147;
    static constexpr int Id_Name = 148;
    static constexpr int Id_Length = 149;
    static constexpr int Id_Engine_Code = 1137;
    static constexpr int Id_Host_Code = 1138;
    // Characters of a scan shown at most.
    static constexpr int Data_Max_Chars = 2048;
    // How long a soft-triggered scan may take.
    static constexpr int Scan_Pending_Ms = 5500;

    // Outside a session the dialog takes the scanner for itself (and gives it back when it
    // ends).
    explicit CScanTest(DialogKeyFilter filter, QWidget* parent = nullptr);
    ~CScanTest() override;

    // A message the frame forwards: UWM_SCAN_TO_DIALOG, UWM_SCAN_TO_DIALOG_124 or
    // UWM_SCAN_TO_DIALOG_125.
    void Receive(uint32_t msg, WindowPayload* payload);
    // True when the dialog opened the scanner itself.
    bool Opened_Scanner() const { return opened_scanner_; }
    QString Field_Text(int id) const;
    bool Field_Visible(int id) const;

  public slots:
    void done(int result) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void Show_Scan();
    void Show_Info();
    void Clear_Texts();
    void Scan_Pressed();
    void Release_Pending();
    bool Wedge_Active() const;

    DialogKeyFilter filter_;
    QLineEdit* data_ = nullptr;
    QLineEdit* length_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLabel* engine_code_ = nullptr;
    QLabel* host_code_ = nullptr;
    QPushButton* scan_ = nullptr;
    QTimer* pending_timer_ = nullptr;
    bool pending_ = false;
    bool opened_scanner_ = false;
    bool released_ = false;
};

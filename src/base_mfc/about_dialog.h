// The About dialog: the program's version and the device UID, which the administrator may
// reset to the device's MAC address.
#pragma once

#include <QDialog>

#include "base_mfc/bar_control.h"

class QLabel;

// "Quorvantel Version 15.0.0(136) ": the version line as the dialog shows it.
QString About_Version_Text();

// What the dialog needs of the main frame.
class AboutFrame {
  public:
    virtual ~AboutFrame() = default;
    // The administrator password (ask always, hide the key bars): 1 granted, 0 refused.
    virtual int Verify_Password(bool ask_always, bool hide_bars) = 0;
    // The frame's record of its open modal dialog, so its messages reach the dialog; null
    // when the dialog has closed.
    virtual void Set_Open_Dialog(QDialog* dialog) = 0;
};

class CAboutDlg final : public QDialog, public CBarControl {
  public:
    CAboutDlg(AboutFrame& frame, QWidget* parent);

    // "Reset UID": behind the password, the device MAC becomes the device UID.
    void On_Reset_Uid();

  private:
    AboutFrame& frame_;
    QLabel* version_ = nullptr;
    QLabel* uid_ = nullptr;
};

// The About command: the dialog runs modally over the frame while the client is held in its
// About state; afterwards the frame is asked to re-post its window position.
void About_Run(AboutFrame& frame, QWidget* parent);
// The command is offered only while the client thread's master loop runs.
bool About_Enabled();

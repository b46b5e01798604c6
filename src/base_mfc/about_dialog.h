// The About dialog: the program's version and the device UID, which the administrator may
// reset to the device's MAC address.
#pragma once

#include <QDialog>

#include <functional>

#include "base_mfc/bar_control.h"

class QLabel;

// "Quorvantel Version 15.0.0(136) ": the version line as the dialog shows it.
QString About_Version_Text();

// What the dialog needs of the main frame, which fills these in when it is created.
struct AboutFrameHooks {
    // The administrator password (ask always, hide the key bars); refused until the frame
    // gives its own.
    std::function<bool(bool ask_always, bool hide_bars)> verify_password = [](bool, bool) {
        return false;
    };
    // The frame's record of its open modal dialog, so its messages reach the dialog; null
    // when the dialog has closed.
    std::function<void(QDialog* dialog)> set_open_dialog = [](QDialog*) {};
};
AboutFrameHooks& About_Frame_Hooks();

class CAboutDlg final : public QDialog, public CBarControl {
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // "Reset UID": behind the password, the device MAC becomes the device UID.
    void On_Reset_Uid();

  private:
    QLabel* version_ = nullptr;
    QLabel* uid_ = nullptr;
};

// The About command: the dialog runs modally over the frame while the client is held in its
// About state; afterwards the frame is asked to re-post its window position.
void About_Run(QWidget* frame);
// The command is offered only while the client thread's master loop runs.
bool About_Enabled();

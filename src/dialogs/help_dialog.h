// CHelpDlg: the options dialog of a device without a menu bar. Seven large buttons (Connect,
// Configuration, Key Test, Ping Test, Radio Stats, Scan Test, Exit) hand the frame one of its
// commands; while the help keys are in force their captions name the help keys
// (basecode/help_keys.h), and a help key switched off hides its button.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>

#include "base_mfc/bar_control.h"

class QGroupBox;
class QPushButton;

class CHelpDlg : public QDialog, public CBarControl {
    Q_OBJECT

  public:
    static constexpr const char* Group_Caption = "Quorvantel Options";
    // Ids of the controls (object names): the group box, the seven buttons, OK.
    static constexpr int Id_Group = 1124;
    static constexpr int Id_Connect = 1125;
    static constexpr int Id_Configure = 1127;
    static constexpr int Id_Key_Test = 1129;
    static constexpr int Id_Ping_Test = 1130;
    static constexpr int Id_Radio_Stats = 1132;
    static constexpr int Id_Scan_Test = 1134;
    static constexpr int Id_Exit = 1136;
    static constexpr int Id_Ok = 1;
    // The pause the frame takes before it switches connections from here.
    static constexpr int Switch_Later_Ms = 500;

    explicit CHelpDlg(QWidget* parent = nullptr);

    // The command picked (0 for none); the frame gets it when the dialog closes.
    uint32_t Chosen_Command() const { return chosen_; }
    QPushButton* Button(int id) const;

  public slots:
    void done(int result) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    struct Entry {
        int id;
        QPushButton* button;
    };
    void Apply_Help_Keys();
    void Choose(int id);
    // A key that picks a button: its button's command, and the dialog closes.
    void Close_For_Key(uint32_t key);

    std::array<Entry, 7> buttons_{};
    QGroupBox* group_ = nullptr;
    uint32_t chosen_ = 0;
    bool handed_over_ = false;
};

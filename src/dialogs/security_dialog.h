// CSecurity: the "Password Required" dialog that guards the protected commands. It takes one
// password line and ends with OK only for an accepted entry; a wrong one keeps it open with
// the caption "*** Invalid Password ! ***", which the dialog also shows inside itself, since a
// window without a title bar has no caption to show. What is typed is never logged or shown.
#pragma once

#include <QDialog>

#include "base_mfc/bar_control.h"

class QLabel;
class QLineEdit;

class CSecurity : public QDialog, public CBarControl {
    Q_OBJECT

  public:
    static constexpr const char* Caption = "Password Required";
    static constexpr const char* Refused_Caption = "*** Invalid Password ! ***";
    // Ids of its controls (object names "1033", "1", "2").
    static constexpr int Id_Password = 1033;
    // Object name of the line that repeats the refused caption inside the dialog.
    static constexpr const char* Refused_Line_Name = "refused";

    explicit CSecurity(int opener_flag, QWidget* parent = nullptr);
    ~CSecurity() override;

    // 1 after OK with an accepted entry, else 0.
    int Accepted() const { return accepted_; }
    int Opener_Flag() const { return opener_flag_; }

  protected:
    void accept() override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

  private:
    QLineEdit* password_ = nullptr;
    QLabel* refused_ = nullptr;
    int accepted_ = 0;
    int opener_flag_ = 0;
};

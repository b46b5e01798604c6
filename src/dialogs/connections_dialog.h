// CConnectionsDlg: the "Switch Connection" dialog, one large button per connection of
// connections.ini, stacked top to bottom. It only lists, lays out and reports the choice;
// the frame switches to the connection picked.
#pragma once

#include <QDialog>

#include <QString>

#include <array>
#include <cstddef>

#include "base_mfc/bar_control.h"

class QPushButton;

// A connection record's text (capacity bytes, cut at its terminator) as shown: the record
// keeps UTF-8, and bytes that are no UTF-8 show as the decoder's replacement character.
QString Connection_Display_Text(const char* text, size_t capacity);

class CConnectionsDlg : public QDialog, public CBarControl {
    Q_OBJECT

  public:
    static constexpr const char* Caption = "Select Connection";
    // Button of connection n (1..10): id 1144 + n (object name).
    static constexpr int Id_First_Button = 1145;
    static constexpr int Button_Count = 10;
    // The selection of connection n is this plus n.
    static constexpr int Selection_Base = 40200;
    // Longest name a button shows, in bytes.
    static constexpr int Name_Chars = 259;

    explicit CConnectionsDlg(QWidget* parent = nullptr);

    // -1, or Selection_Base + n for connection n picked.
    int Selection() const { return selection_; }
    int Listed_Count() const { return listed_; }
    // -1, or the connection in use while a session is connected.
    int Current_Connection() const { return current_; }
    QPushButton* Button(int n) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Entry {
        bool shown = false;
        QPushButton* button = nullptr;
    };
    void Fill_Buttons();
    void Layout();
    void Activation_Step();
    void Clicked(int n);

    std::array<Entry, Button_Count> table_{};
    int current_ = -1;
    int listed_ = 0;
    int selection_ = -1;
    bool initialised_ = false;
};

// CExtKeys: the bar of up to 15 on-screen key buttons that the frame docks below the view on
// devices without a full keyboard. Each button carries a short label and a key action
// (basecode/key_buttons.h); a press carries the action out here when it is one of the
// client's own, and otherwise queues it for the engine's mnemonic task, which names it to the
// host. Nothing here sends on the session from the window thread.
#pragma once

#include <QToolBar>

#include <array>
#include <cstddef>
#include <string>

#include "base_mfc/bar_control.h"
#include "basecode/key_buttons.h"

class QMainWindow;
class QPushButton;

class CExtKeys : public QToolBar, public CBarControl {
    Q_OBJECT

  public:
    static constexpr int Id_First_Button = 1074;  // button n is 1073 + n (object name)
    static constexpr const char* Title = "Key Bar";

    explicit CExtKeys(QMainWindow* frame);

    // Docks the bar at the bottom of the frame; false when it cannot be made.
    bool Create();
    // Reads "extkeys.ini" and lays the buttons out.
    void Load_Keys();
    // Shows (non-zero) or hides the buttons; a hidden button stays hidden, a disabled one
    // stays disabled.
    void Show_Keys(int show);
    // 1 when the action was carried out here, 0 when the caller sends the key name to the
    // host. button: 1..15, or 0 for an action by name.
    int Execute_Key_Action(int action, int button);
    // Runs the action a name (length characters at most, brackets optional) gives; 0 when
    // the name is no key action (nothing done).
    int Execute_Action(const char* name, std::size_t length);
    // The press of button n (1..15).
    void Press(int n);

    // The bar's window as the frame drives it.
    bool Is_Visible() const { return !isHidden(); }
    void Show_Window(bool show) { setVisible(show); }
    void Enable_Window(bool enable) { setEnabled(enable); }
    Rect Window_Rect() const;
    // A docked bar keeps its place: it is only shown.
    void Place(int left, int top);
    int Height() const { return height(); }

    QPushButton* Button(int n) const;
    const KeyButton& Key(int n) const { return keys_[static_cast<size_t>(n)]; }
    int Font_Size() const { return font_size_; }

  private:
    // Carries the action out; key_name is the button's (the six digits for a key).
    int Run(int action, const std::string& key_name);
    void Layout();

    QMainWindow* frame_;
    std::array<QPushButton*, KEY_BUTTON_COUNT> buttons_{};  // in one row of the bar
    KeyButtonTable keys_ = Key_Buttons_Defaults();
    int font_size_ = KEY_BUTTON_FONT_DEFAULT;
};

// CTrayIcon: the frame's icon in the desktop's notification area, with its tooltip and its
// mouse notifications, which reach the frame as UWM_TRAY_NOTIFY (wParam the icon's id,
// lParam the mouse message). The icon itself goes through a TrayIconPort: Qt's system tray
// icon normally, a recording one in tests. A desktop without a notification area is said in
// the log once; the icon is then only remembered, and the frame keeps its window.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win_types.h"

class QSystemTrayIcon;

// The frame's one icon.
constexpr WPARAM Tray_Icon_Id = 5000;
// The mouse messages of the icon's notifications.
constexpr LPARAM Tray_Left_Button_Up = 513;
constexpr LPARAM Tray_Double_Click = 515;
constexpr LPARAM Tray_Right_Button_Down = 516;
constexpr LPARAM Tray_Notice_Clicked = 522;  // the user clicked the icon's notice

// The desktop's icon as CTrayIcon drives it.
class TrayIconPort {
  public:
    enum class Action { Add, Modify, Delete };
    virtual ~TrayIconPort() = default;
    // The desktop has a notification area.
    virtual bool Available() const = 0;
    // Add and Modify carry the icon and its tooltip; Delete takes the icon away.
    virtual void Apply(Action action, int icon, const QString& tooltip) = 0;
    // A passing notice at the icon.
    virtual void Show_Notice(const QString& title, const QString& text) = 0;
    // The port calls it with the mouse message of each notification.
    std::function<void(LPARAM mouse)> on_mouse;
};

// Over QSystemTrayIcon.
class QtTrayIconPort final : public TrayIconPort {
  public:
    QtTrayIconPort();
    ~QtTrayIconPort() override;
    bool Available() const override;
    void Apply(Action action, int icon, const QString& tooltip) override;
    void Show_Notice(const QString& title, const QString& text) override;

  private:
    std::unique_ptr<QSystemTrayIcon> icon_;  // made on the first add
};

class CTrayIcon {
  public:
    CTrayIcon();
    ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // The port in use from now on (tests); the icon's state stays.
    void Set_Port(std::unique_ptr<TrayIconPort> port);
    TrayIconPort& Port() { return *port_; }

    // Forgets what the icon showed.
    void Set_Owner();
    // Shows, changes or takes away the icon with the program's tooltip; false when the desktop
    // has no notification area.
    bool Notify(TrayIconPort::Action action, int icon);
    bool Add(int icon) { return Notify(TrayIconPort::Action::Add, icon); }
    bool Modify(int icon) { return Notify(TrayIconPort::Action::Modify, icon); }
    bool Delete() { return Notify(TrayIconPort::Action::Delete, icon_); }
    void Show_Notice(const QString& title, const QString& text);
    // The desktop has a notification area.
    bool Available();
    // The window may hide behind the icon: the desktop has a notification area. When it has
    // none the window stays shown, which the log says the first time.
    bool Can_Hide_Behind();

    // Added or changed, and not taken away since.
    bool Shown() const { return shown_; }
    int Icon() const { return icon_; }
    // 1 while the frame is minimised to the tray, else 0.
    int State() const { return state_; }
    void Set_State(int state) { state_ = state; }

  private:
    void Bind_Port();

    std::unique_ptr<TrayIconPort> port_;
    bool shown_ = false;
    int icon_ = 0;
    int state_ = 0;
    bool absence_logged_ = false;
};

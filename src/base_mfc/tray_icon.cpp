/*
 * Keeps the state of the frame's tray icon and passes changes to a port that draws it. Requests go
 * down from CTrayIcon through Notify to the port's Apply, which creates the Qt icon on the first
 * Add. Clicks come back up: a Qt signal becomes a mouse message, on_mouse receives it, and the
 * handler set by Bind_Port posts it to the frame.
 */
#include "base_mfc/tray_icon.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QSystemTrayIcon>

#include "basecode/logger.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

constexpr const char* Tray_Tooltip = "Quorvantel Terminal Emulation Client";

// 0 stands for a reason the frame is not told about, such as a middle click; the signal handler
// drops it.
LPARAM Mouse_Message(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return Tray_Left_Button_Up;
        case QSystemTrayIcon::DoubleClick:
            return Tray_Double_Click;
        case QSystemTrayIcon::Context:
            return Tray_Right_Button_Down;
        default:
            return 0;
    }
}

// The program has no icon set per state: the application's icon stands for all of them.
QIcon Program_Icon() {
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull() && QApplication::style() != nullptr)
        icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    return icon;
}

}  // namespace

// ---- Qt's icon ----

QtTrayIconPort::QtTrayIconPort() = default;
// Defined here because the header only forward-declares QSystemTrayIcon, and unique_ptr needs the
// complete type to delete it.
QtTrayIconPort::~QtTrayIconPort() = default;

bool QtTrayIconPort::Available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Delete only hides the icon, so a later Add shows the same object again. Modify before the first
// Add does nothing. The icon number is ignored, as one picture serves all.
void QtTrayIconPort::Apply(Action action, int, const QString& tooltip) {
    if (action == Action::Delete) {
        if (icon_ != nullptr) icon_->hide();
        return;
    }
    if (icon_ == nullptr) {
        if (action != Action::Add) return;
        icon_ = std::make_unique<QSystemTrayIcon>();
        // Connected once, when the icon is made, so repeated Adds do not double the notifications.
        // Capturing this is sound because the port owns the icon, and the connection ends with it.
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             const LPARAM mouse = Mouse_Message(reason);
                             if (mouse != 0 && on_mouse) on_mouse(mouse);
                         });
        QObject::connect(icon_.get(), &QSystemTrayIcon::messageClicked, [this] {
            if (on_mouse) on_mouse(Tray_Notice_Clicked);
        });
    }
    icon_->setIcon(Program_Icon());
    icon_->setToolTip(tooltip);
    // Modify updates a hidden icon without bringing it back.
    if (action == Action::Add) icon_->show();
}

void QtTrayIconPort::Show_Notice(const QString& title, const QString& text) {
    if (icon_ != nullptr && icon_->isVisible()) icon_->showMessage(title, text);
}

// ---- The icon ----

CTrayIcon::CTrayIcon() : port_(std::make_unique<QtTrayIconPort>()) {
    Bind_Port();
}

CTrayIcon::~CTrayIcon() = default;

// The port must not be null, since Bind_Port writes to it straight away. The old port is destroyed
// here, along with its icon.
void CTrayIcon::Set_Port(std::unique_ptr<TrayIconPort> port) {
    port_ = std::move(port);
    Bind_Port();
}

// The frame learns of the icon's notifications through its message queue, as of any other.
void CTrayIcon::Bind_Port() {
    port_->on_mouse = [](LPARAM mouse) { Post_To_Frame(UWM_TRAY_NOTIFY, Tray_Icon_Id, mouse); };
}

void CTrayIcon::Set_Owner() {
    shown_ = false;
}

bool CTrayIcon::Available() {
    return port_->Available();
}

bool CTrayIcon::Can_Hide_Behind() {
    if (Available()) return true;
    if (!absence_logged_) {
        absence_logged_ = true;
        Log_Info("tray: the desktop has no notification area; the window stays shown\n");
    }
    return false;
}

// The request is recorded before the desktop is asked, so Shown and Icon give the last request
// even when this returns false. Availability is checked on every call, not remembered.
bool CTrayIcon::Notify(TrayIconPort::Action action, int icon) {
    shown_ = action != TrayIconPort::Action::Delete;
    icon_ = icon;
    if (!Available()) return false;
    port_->Apply(action, icon, QString::fromLatin1(Tray_Tooltip));
    return true;
}

void CTrayIcon::Show_Notice(const QString& title, const QString& text) {
    if (Available()) port_->Show_Notice(title, text);
}

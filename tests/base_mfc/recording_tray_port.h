// A tray icon for tests: the desktop has a notification area, and every call is kept as
// "add 129", "modify 227", "delete" or "notice <text>". Tests click the icon through Click().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base_mfc/tray_icon.h"

class RecordingTrayPort final : public TrayIconPort {
  public:
    bool Available() const override { return available; }
    void Apply(Action action, int icon, const QString& tooltip) override {
        last_tooltip = tooltip.toStdString();
        visible = action != Action::Delete;
        Record(action == Action::Add      ? "add " + std::to_string(icon)
               : action == Action::Modify ? "modify " + std::to_string(icon)
                                          : std::string("delete"));
    }
    void Show_Notice(const QString&, const QString& text) override {
        Record("notice " + text.toStdString());
    }
    // The icon's notification, as the desktop gives it.
    void Click(LPARAM mouse) { on_mouse(mouse); }

    bool available = true;
    bool visible = false;
    std::string last_tooltip;
    std::vector<std::string> calls;
    std::function<void(const std::string&)> on_call;

  private:
    void Record(const std::string& call) {
        calls.push_back(call);
        if (on_call) on_call(call);
    }
};

// Puts a recording port into the frame's tray icon; the port stays the icon's.
inline RecordingTrayPort* Install_Recording_Tray(CTrayIcon& icon) {
    auto port = std::make_unique<RecordingTrayPort>();
    RecordingTrayPort* raw = port.get();
    icon.Set_Port(std::move(port));
    return raw;
}

// Answers the real password dialog, shown offscreen through a scripted runner: the right
// password, a wrong one (then Cancel, as a user who gives up), or Cancel.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

#include "platform/qt/dialog_runner.h"

// Answers each password dialog from a standing script that the constructor registers under the
// dialog's title. The script counts the request, calls on_ask if it is set, and then acts on
// reply, so a test may change reply between dialogs or inside on_ask. The object's own runner is
// the registered one until the destructor clears it.
enum class PasswordReply { Right, Wrong, Cancel };

class PasswordAnswerer {
  public:
    static constexpr const char* Right_Password = "qzx";

    PasswordAnswerer() {
        runner.standing_scripts[QStringLiteral("Password Required")] = [this](QDialog& dialog) {
            ++asked;
            if (on_ask) on_ask();
            auto* entry = dialog.findChild<QLineEdit*>(QStringLiteral("1033"));
            auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("1"));
            auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("2"));
            if (reply == PasswordReply::Cancel) {
                cancel->click();
                return;
            }
            entry->setText(
                QString::fromLatin1(reply == PasswordReply::Right ? Right_Password : "not it"));
            ok->click();
            // A refused password leaves the dialog open, so Cancel ends it. An accepted one has
            // already closed it.
            if (dialog.isVisible()) cancel->click();
        };
        Set_Dialog_Runner(&runner);
    }
    ~PasswordAnswerer() { Set_Dialog_Runner(nullptr); }
    // Not copyable, because the script holds this object's address.
    PasswordAnswerer(const PasswordAnswerer&) = delete;
    PasswordAnswerer& operator=(const PasswordAnswerer&) = delete;

    PasswordReply reply = PasswordReply::Cancel;
    int asked = 0;
    std::function<void()> on_ask;
    ScriptedDialogRunner runner;
};

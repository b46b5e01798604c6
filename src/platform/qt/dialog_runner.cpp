/*
 * Modal requests go to whichever runner is installed: one executes the Qt dialog, box or menu and
 * maps its outcome to an ID* code, the other answers from scripts and queues. For a scripted
 * dialog, control passes from the callback to the title's queued script, then its standing script,
 * then the answer queue. Queues are consumed from the front, so they must be filled in the order
 * the requests will come.
 */
#include "platform/qt/dialog_runner.h"

#include <QAction>
#include <QDialog>
#include <QEventLoop>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <atomic>

namespace {

// The icon sits in the second hex digit of type, so masking with 0xF0 ignores the button choice in
// the low digit and any higher flags such as MB_TOPMOST.
QMessageBox::Icon Icon_Of(unsigned type) {
    switch (type & 0xF0) {
        case MB_ICONHAND:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONASTERISK:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

class ShowingRunner final : public DialogRunner {
  public:
    int Run_Modal(QDialog& dialog) override {
        const int result = dialog.exec();
        // QDialog::Rejected is 0 and becomes 2 (IDCANCEL); Accepted is 1, which already equals
        // IDOK, and custom done() codes pass through unchanged.
        return result == QDialog::Rejected ? IDCANCEL : result;
    }

    int Message_Box(QWidget* parent, const QString& text, const QString& title,
                    unsigned type) override {
        QMessageBox box(Icon_Of(type), title, text, QMessageBox::NoButton, parent);
        if (type & MB_TOPMOST) box.setWindowFlag(Qt::WindowStaysOnTopHint);
        switch (type & 0x0F) {
            case MB_OKCANCEL:
                box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
                break;
            case MB_YESNO:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                break;
            default:
                box.setStandardButtons(QMessageBox::Ok);
                break;
        }
        switch (box.exec()) {
            case QMessageBox::Ok:
                return IDOK;
            case QMessageBox::Yes:
                return IDYES;
            case QMessageBox::No:
                return IDNO;
            default:
                return IDCANCEL;
        }
    }
};

ShowingRunner showing_runner;
// Holds a borrowed pointer that is never null, so Dialog_Runner can dereference it unchecked; a
// replaced runner must outlive its installation.
std::atomic<DialogRunner*> installed{&showing_runner};

}  // namespace

QAction* DialogRunner::Run_Menu(QMenu& menu, const QPoint& at) {
    return menu.exec(at);
}

DialogRunner& Dialog_Runner() {
    return *installed.load();
}

void Set_Dialog_Runner(DialogRunner* runner) {
    installed.store(runner != nullptr ? runner : &showing_runner);
}

int ScriptedDialogRunner::Run_Modal(QDialog& dialog) {
    const QString title = dialog.windowTitle().isEmpty()
                              ? QString::fromLatin1(dialog.metaObject()->className())
                              : dialog.windowTitle();
    dialogs_run.push_back(title);
    // Runs before the script lookup, so the callback can still queue a script or an answer for
    // this very dialog.
    if (on_dialog != nullptr) on_dialog(dialog, on_dialog_context);
    const auto script = scripts.find(title);
    if (script != scripts.end() && !script->second.empty()) {
        std::function<void(QDialog&)> run = std::move(script->second.front());
        // The script leaves the queue before it runs, so a nested dialog with the same title takes
        // the next one.
        script->second.pop_front();
        return Run_Shown(dialog, title, run);
    }
    const auto standing = standing_scripts.find(title);
    if (standing != standing_scripts.end() && standing->second) {
        // A copy, so the script may replace or erase its own map entry while it is running.
        const std::function<void(QDialog&)> run = standing->second;
        return Run_Shown(dialog, title, run);
    }
    if (dialog_answers.empty()) return QDialog::Rejected;
    const int answer = dialog_answers.front();
    dialog_answers.pop_front();
    return answer;
}

int ScriptedDialogRunner::Run_Shown(QDialog& dialog, const QString& title,
                                    const std::function<void(QDialog&)>& script) {
    QEventLoop loop;
    QPointer<QDialog> alive(&dialog);
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [this, alive, title] {
        dialogs_timed_out.push_back(title);
        if (alive) alive->reject();
    });
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    // The zero timer fires only once loop.exec() is running, so a script that closes the dialog at
    // once still has a loop to quit. Capturing script by reference works because this frame stays
    // alive until the loop ends.
    QTimer::singleShot(0, &dialog, [&dialog, &script] { script(dialog); });
    deadline.start(deadline_ms);
    loop.exec();
    // The script may have deleted the dialog, so it must not be touched before this check.
    if (!alive) return IDCANCEL;
    dialog.hide();
    const int result = dialog.result();
    return result == QDialog::Rejected ? IDCANCEL : result;
}

int ScriptedDialogRunner::Message_Box(QWidget*, const QString& text, const QString& title,
                                      unsigned type) {
    boxes.push_back(Box{text, title, type});
    if (box_answers.empty()) return (type & 0x0F) == MB_OK ? IDOK : IDCANCEL;
    const int answer = box_answers.front();
    box_answers.pop_front();
    return answer;
}

QAction* ScriptedDialogRunner::Run_Menu(QMenu& menu, const QPoint&) {
    std::vector<MenuItem> items;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) continue;
        items.push_back(
            MenuItem{QString(action->text()).remove(QLatin1Char('&')), action->isEnabled()});
    }
    menus_run.push_back(items);
    if (menu_answers.empty()) return nullptr;
    const QString wanted = menu_answers.front();
    menu_answers.pop_front();
    // The first item whose text matches decides: "E&xit" matches "Exit", and if that item is
    // disabled, later items with the same text are not tried.
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() || QString(action->text()).remove(QLatin1Char('&')) != wanted)
            continue;
        return action->isEnabled() ? action : nullptr;
    }
    return nullptr;
}

// Modal dialogs and message boxes go through one runner, so that the program shows them and a
// test answers them without a nested event loop (offscreen, exec() would never return).
#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/win_types.h"

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

// Message box types and answers; the numbers are the ones settings and callers use.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class DialogRunner {
  public:
    virtual ~DialogRunner() = default;
    // Runs the dialog modally and returns its result: the code it ended with (IDOK for
    // QDialog::Accepted); a rejected dialog answers IDCANCEL.
    virtual int Run_Modal(QDialog& dialog) = 0;
    // Shows a message box of an MB_* type; the ID* answer.
    virtual int Message_Box(QWidget* parent, const QString& text, const QString& title,
                            unsigned type) = 0;
    // Runs the pop-up menu at the point and answers the item chosen (null for none).
    virtual QAction* Run_Menu(QMenu& menu, const QPoint& at);
};

// The installed runner; the default one really shows the dialog.
DialogRunner& Dialog_Runner();
// Installs a runner (kept by the caller); nullptr puts the default back.
void Set_Dialog_Runner(DialogRunner* runner);

// A runner for tests. A dialog whose title has a script is really run: it is shown, its event
// loop runs until it ends (or the deadline passes, which rejects it), and the script, called
// once the loop runs, types into its controls and clicks its buttons; its own result is the
// answer. Nested dialogs are scripted by their own titles. Any other dialog is answered from a
// queue without being shown (an empty queue answers Rejected), and message boxes always are
// (an empty queue answers IDCANCEL, or IDOK for a plain MB_OK box). Everything asked is
// recorded. An answer may also come from a callback that sees the dialog before it is
// answered, so a test can fill its fields.
class ScriptedDialogRunner final : public DialogRunner {
  public:
    struct Box {
        QString text;
        QString title;
        unsigned type = 0;
    };
    struct MenuItem {
        QString text;  // without its "&"
        bool enabled = true;
    };
    std::deque<int> dialog_answers;
    std::deque<int> box_answers;
    // The texts of the items to choose, one per menu run ("&" left out); an empty queue or
    // text dismisses the menu. A disabled item cannot be chosen: the menu answers none.
    std::deque<QString> menu_answers;
    std::vector<std::vector<MenuItem>> menus_run;  // the items of each menu run, in order
    std::vector<QString> dialogs_run;  // window titles (or class names) of the dialogs run
    std::vector<Box> boxes;
    // Scripts by window title, one taken for each run of a dialog with that title.
    std::map<QString, std::deque<std::function<void(QDialog&)>>> scripts;
    // Scripts for every run of a dialog with that title once its queued ones are used up.
    std::map<QString, std::function<void(QDialog&)>> standing_scripts;
    // How long a scripted dialog may stay open, in real time; a bound, not a measure.
    int deadline_ms = 20000;
    std::vector<QString> dialogs_timed_out;
    // Called with each dialog before its answer is taken.
    void (*on_dialog)(QDialog& dialog, void* context) = nullptr;
    void* on_dialog_context = nullptr;

    int Run_Modal(QDialog& dialog) override;
    int Message_Box(QWidget* parent, const QString& text, const QString& title,
                    unsigned type) override;
    QAction* Run_Menu(QMenu& menu, const QPoint& at) override;

  private:
    int Run_Shown(QDialog& dialog, const QString& title,
                  const std::function<void(QDialog&)>& script);
};

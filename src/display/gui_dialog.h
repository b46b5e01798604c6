// CGUIDialog: the question box the GUI layer opens with the server's texts: a caption, a
// message and one or two buttons. The texts are shown as they stand, never as markup.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class CGUIDialog final : public QDialog {
  public:
    // mode 1: one button (OK, centred); otherwise OK and Cancel.
    CGUIDialog(int mode, QWidget* parent);
    void Set_Texts(const QString& caption, const QString& message, const QString& first,
                   const QString& second);
    // Runs it modally through the dialog runner: IDOK for the first button, IDCANCEL for the
    // second (or a close).
    int Run();

    int Mode() const { return mode_; }
    const QLabel* Message() const { return message_; }
    QPushButton* Ok_Button() const { return ok_; }
    QPushButton* Cancel_Button() const { return cancel_; }

  private:
    void Apply_Texts();
    int mode_;
    QString caption_ = QStringLiteral("Quorvantel");
    QString message_text_ = QStringLiteral("message");
    QString first_ = QStringLiteral("Yes");
    QString second_ = QStringLiteral("No");
    QLabel* message_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

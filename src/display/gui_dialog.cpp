/*
 * Builds a modal question box whose texts live in members and reach the widgets through
 * Apply_Texts, which the constructor calls with the default texts and Set_Texts with new ones. A
 * click ends the dialog with IDOK or IDCANCEL, and Run reduces the runner's result to those two.
 */
#include "display/gui_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/dialog_runner.h"

CGUIDialog::CGUIDialog(int mode, QWidget* parent)
    : QDialog(parent),
      mode_(mode),
      message_(new QLabel(this)),
      ok_(new QPushButton(this)),
      cancel_(new QPushButton(this)) {
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setObjectName(QStringLiteral("message"));
    ok_->setObjectName(QStringLiteral("ok"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    ok_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, [this] { done(IDOK); });
    connect(cancel_, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
    // One button stands alone in the middle.
    cancel_->setVisible(mode_ != 1);
    Apply_Texts();
}

void CGUIDialog::Set_Texts(const QString& caption, const QString& message, const QString& first,
                           const QString& second) {
    caption_ = caption;
    message_text_ = message;
    first_ = first;
    second_ = second;
    Apply_Texts();
}

void CGUIDialog::Apply_Texts() {
    setWindowTitle(caption_);
    message_->setText(message_text_);
    ok_->setText(first_);
    // In mode 1 the second text is kept in second_ but not put on the hidden button.
    if (mode_ != 1) cancel_->setText(second_);
}

int CGUIDialog::Run() {
    const int result = Dialog_Runner().Run_Modal(*this);
    // Escape or closing the window ends a QDialog with Rejected, which is 0 and so becomes
    // IDCANCEL.
    return result == IDOK || result == QDialog::Accepted ? IDOK : IDCANCEL;
}

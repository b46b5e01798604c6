/*
 * Asks for a password and stays open until Security_Check_Entry passes an entry or the user
 * cancels. The buttons are wired to accept and reject, and these overrides decide whether the base
 * class gets to close the window. Both empty the field, and accepted_ turns 1 only on the path
 * that then ends with OK, so callers can read it once the dialog has ended.
 */
#include "dialogs/security_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "basecode/wkzlib.h"
#include "dialogs/config_rules.h"

namespace {

constexpr int Password_Field_Chars = 64;
constexpr int Refused_Beep = 3;

}  // namespace

CSecurity::CSecurity(int opener_flag, QWidget* parent)
    : QDialog(parent), opener_flag_(opener_flag) {
    setWindowTitle(QString::fromLatin1(Caption));
    auto* group = new QGroupBox(QStringLiteral("Security"), this);
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QLabel(QStringLiteral("Password:"), group));
    password_ = new QLineEdit(group);
    password_->setObjectName(QString::number(Id_Password));
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(Password_Field_Chars);
    // Nothing typed here may leave the field: no copy, drag or input-method history.
    password_->setContextMenuPolicy(Qt::NoContextMenu);
    password_->setDragEnabled(false);
    password_->setAttribute(Qt::WA_InputMethodEnabled, false);
    row->addWidget(password_);
    refused_ = new QLabel(QString::fromLatin1(Refused_Caption), this);
    refused_->setObjectName(QString::fromLatin1(Refused_Line_Name));
    refused_->setAlignment(Qt::AlignCenter);
    // Hidden until the first refused entry; accept shows it, and it then stays up during later
    // tries.
    refused_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CSecurity::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSecurity::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(refused_);
    layout->addWidget(buttons);
}

CSecurity::~CSecurity() {
    password_->clear();
}

void CSecurity::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    password_->setFocus();
}

void CSecurity::accept() {
    // Cleared before the check, so running the same object again and failing cannot leave the 1 of
    // an earlier success.
    accepted_ = 0;
    std::u16string entry = password_->text().toStdU16String();
    const bool good = Security_Check_Entry(entry);
    std::fill(entry.begin(), entry.end(), u'\0');
    password_->clear();
    if (good) {
        accepted_ = 1;
        QDialog::accept();
        return;
    }
    // The base accept is not called on this path, so the window stays open with an empty, focused
    // field.
    Play_Beep(Refused_Beep);
    setWindowTitle(QString::fromLatin1(Refused_Caption));
    refused_->show();
    password_->setFocus();
}

void CSecurity::reject() {
    accepted_ = 0;
    password_->clear();
    QDialog::reject();
}

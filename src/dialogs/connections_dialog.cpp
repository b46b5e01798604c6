/*
 * Ten buttons are made up front, and the constructor fills them once from the connections table,
 * hiding those without a valid record. Fill_Buttons counts the shown ones into listed_ and then
 * calls Layout, which needs that count to size them. A click stores its choice in selection_ and
 * closes the dialog, so the result is read through Selection() afterwards.
 */
#include "dialogs/connections_dialog.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"

namespace {

constexpr int Button_Height_Px = 40;
constexpr int Button_Width_Px = 430;

int Virtual_Screen_Height() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the height is 0, which Layout takes as no limit on the buttons.
    return screen != nullptr ? screen->virtualGeometry().height() : 0;
}

}  // namespace

QString Connection_Display_Text(const char* text, size_t capacity) {
    // strnlen bounds the read, so a name that fills its buffer with no terminator stays within
    // capacity.
    return QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, capacity)));
}

CConnectionsDlg::CConnectionsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Switch Connection"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (int i = 0; i < Button_Count; ++i) {
        // The fifth label is not padded: i = 0 gives "Connection01", i = 4 gives "Connection5".
        // Fill_Buttons puts the record's name over it on each button it shows.
        auto* button = new QPushButton(
            QStringLiteral("Connection%1").arg(i + 1, i == 4 ? 1 : 2, 10, QLatin1Char('0')), this);
        button->setObjectName(QString::number(Id_First_Button + i));
        button->setFixedSize(Button_Width_Px, Button_Height_Px);
        button->setAutoDefault(false);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, i] { Clicked(i + 1); });
        table_[static_cast<size_t>(i)].button = button;
    }
    Fill_Buttons();
    // Set last, because change events can arrive during construction and Activation_Step must
    // ignore them.
    initialised_ = true;
}

QPushButton* CConnectionsDlg::Button(int n) const {
    if (n < 1 || n > Button_Count) return nullptr;
    return table_[static_cast<size_t>(n - 1)].button;
}

void CConnectionsDlg::Fill_Buttons() {
    const auto cfg = Config_Working();
    const int count = std::min(Connections_In_Use(), Button_Count);
    // The index counts from 1 and records from 0, hence the subtraction.
    const int current = Connections_Get_Index() - 1;
    listed_ = 0;
    for (int i = 0; i < Button_Count; ++i) {
        Entry& entry = table_[static_cast<size_t>(i)];
        const auto record = i < count ? Connections_Get_Record(i) : nullptr;
        if (record == nullptr || record->valid == 0) {
            entry.button->hide();
            entry.shown = false;
            continue;
        }
        entry.button->setText(Connection_Display_Text(
            record->name, std::min(sizeof(record->name), static_cast<size_t>(Name_Chars))));
        entry.shown = true;
        if (record->local_state == 1 && (cfg->instance_count != 0 || i == current))
            entry.button->setEnabled(false);
        ++listed_;
    }
    Layout();
}

void CConnectionsDlg::Layout() {
    // Returning here also keeps the division below from dividing by zero.
    if (listed_ == 0) {
        LOG_ERROR("CConnectionsDlg() - cannot resize with 0 connections\n");
        return;
    }
    // Many connections on a short screen still fit: each button gets its share.
    const int cap = Virtual_Screen_Height() / listed_;
    if (Client_Is_Connected() != 0) {
        current_ = Connections_Get_Index();
        if (QPushButton* button = Button(current_); button != nullptr) button->setEnabled(false);
    }
    for (const Entry& entry : table_) {
        if (!entry.shown) continue;
        // With a height of 320 and 10 listed, cap is 32 and wins over 40; with 4 listed, cap is 80
        // and the button keeps 40.
        entry.button->setFixedHeight(cap > 0 ? std::min(Button_Height_Px, cap) : Button_Height_Px);
    }
    setWindowTitle(QString::fromLatin1(Caption));
}

void CConnectionsDlg::Clicked(int n) {
    // Picking the connection already in use leaves selection_ at -1; picking connection 3 gives
    // 40203.
    if (n != current_) selection_ = Selection_Base + n;
    QTimer::singleShot(0, this, [this] { close(); });
}

void CConnectionsDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QTimer::singleShot(0, this, [this] { Activation_Step(); });
}

void CConnectionsDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) Activation_Step();
}

void CConnectionsDlg::Activation_Step() {
    if (!initialised_) return;
    if (Config_Working()->allow_window_resize != 0) {
        activateWindow();
        raise();
        if (const QWidget* main = parentWidget(); main != nullptr) {
            const QRect frame = main->frameGeometry();
            // A frame at left 100 and 800 wide puts a dialog 430 wide at 100 + 370 / 2 = 285.
            move(frame.left() + (frame.width() - width()) / 2,
                 frame.top() + (frame.height() - height()) / 2);
        }
    }
    if (QWidget* focused = focusWidget(); focused != nullptr) focused->clearFocus();
}

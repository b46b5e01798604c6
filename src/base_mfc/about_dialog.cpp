/*
 * Shows the version and the device UID in a modal box, where a password holder can swap the UID
 * for the device's MAC. About_Run builds the dialog, holds the client, lends the dialog to the
 * frame while it runs, then withdraws it and gives the client back. A reset tries to store the MAC
 * and otherwise falls back to the UID already stored; whichever results goes to both the network
 * layer and the label.
 */
#include "base_mfc/about_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "display/cautofont_qt.h"
#include "engine/client_thread.h"
#include "network/udp_sockets.h"
#include "platform/clock.h"
#include "platform/device_hooks.h"
#include "platform/device_registry.h"
#include "platform/qt/dialog_runner.h"
#include "platform/window_port.h"

namespace {

constexpr char Version_Format[] = "Quorvantel Version %s(%u)";
constexpr qsizetype Text_Max_Chars = 64;
// Placeholder only: the constructor's last line replaces it with the stored UID.
constexpr char Template_Uid[] = "A0DEADBEEF0D";
constexpr char Unset_Uid[] = "000000000000";
constexpr int Version_Points = 14;
constexpr int Uid_Points = 12;
constexpr size_t Uid_Override_Chars = 12;
// Lets the client thread see its hold state before the dialog takes the window thread.
constexpr uint32_t About_Settle_Ms = 100;

void Set_Point_Size(QLabel* label, int points) {
    CAutoFont font;
    font.Construct_From_Font(label->font());
    font.Set_Point_Size(points);
    label->setFont(Font_Of(font));
}

QString Device_Uid() {
    return QString::fromStdString(Devreg_Stored_Uid());
}

// The device registry refuses a UID that names no MAC; the MAC replaces any UID kept before.
bool Store_Mac_Uid(const std::string& mac) {
    // Turned away here, before the registry is touched; the caller then takes the stored UID
    // instead.
    if (mac == Unset_Uid || mac == NET_UID_NO_MAC) return false;
    return Devreg_Store_Mac_Uid(mac.c_str(), true) != 0;
}

// With the UID unset, the configured one; empty when none results.
std::string Load_Configured_Uid() {
    return Devreg_Stored_Uid();
}

}  // namespace

QString About_Version_Text() {
    // The space is added before the cut, so a line of 64 or more characters loses it.
    return (QString::asprintf(Version_Format, QV_VERSION, QV_BUILD) + " ").left(Text_Max_Chars);
}

CAboutDlg::CAboutDlg(AboutFrame& frame, QWidget* parent) : QDialog(parent), frame_(frame) {
    setWindowTitle("About Quorvantel");
    auto* layout = new QVBoxLayout(this);
    version_ = new QLabel(About_Version_Text(), this);
    version_->setObjectName("version_text");
    uid_ = new QLabel(Template_Uid, this);
    uid_->setObjectName("uid_text");
    Set_Point_Size(version_, Version_Points);
    Set_Point_Size(uid_, Uid_Points);
    layout->addWidget(version_);
    layout->addWidget(uid_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // An ActionRole button neither accepts nor rejects the box, so the dialog stays open to show
    // the new UID.
    QPushButton* reset = buttons->addButton("Reset UID", QDialogButtonBox::ActionRole);
    reset->setObjectName("reset_uid");
    connect(reset, &QPushButton::clicked, this, [this] { On_Reset_Uid(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    uid_->setText(Device_Uid().left(Text_Max_Chars));
}

void CAboutDlg::On_Reset_Uid() {
    if (frame_.Verify_Password(true, false) == 0) return;
    char16_t cells[NET_MAC_TEXT_CELLS] = {};
    Net_Mac_To_Wide_Hex(cells);
    const std::string mac = QString::fromUtf16(cells, 12).toStdString();
    std::string uid;
    if (Store_Mac_Uid(mac)) {
        uid = mac;
        char override_text[64] = {};
        // Only a result of exactly 12, the length of a full UID, counts as an override to switch
        // off; other values stay untouched and nothing is persisted.
        if (Config_Get_String(CFG_UID_OVERRIDE, override_text, sizeof(override_text)) ==
            static_cast<int>(Uid_Override_Chars)) {
            Config_Set_String(CFG_UID_OVERRIDE, "DISABLED");
            Platform_Persist_Files(0);
        }
    } else {
        uid = Load_Configured_Uid();
    }
    // With no UID at all, the network MAC and the label keep what they had; the beep sounds either
    // way.
    if (!uid.empty()) {
        const QString text = QString::fromStdString(uid).left(Text_Max_Chars);
        const std::u16string wide = text.toStdU16String();
        Net_Set_Mac_From_Text(wide.c_str(), 1, 1);
        // The padding is for display; the network layer got the text without it.
        uid_->setText(" " + text + " ");
    }
    QApplication::beep();
}

void About_Run(AboutFrame& frame, QWidget* parent) {
    CAboutDlg dialog(frame, parent);
    // Given back only if the engine still holds: a session it ended meanwhile stays ended.
    const std::optional<int> saved_state = Client_Hold(CLIENT_HOLD_ABOUT);
    frame.Set_Open_Dialog(&dialog);
    Platform_Sleep(About_Settle_Ms);
    Dialog_Runner().Run_Modal(dialog);
    // The dialog lives on this stack frame, so the frame's pointer must be cleared before
    // returning.
    frame.Set_Open_Dialog(nullptr);
    if (saved_state) Client_Move_State(CLIENT_HOLD_ABOUT, *saved_state);
    Post_To_Frame(UWM_REPOST_WND_POS, 1);
}

bool About_Enabled() {
    return Master_Get_State() == MASTER_RUN;
}

// The password dialog, shown offscreen and answered by typing into it and clicking its buttons.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "basecode/logger.h"
#include "basecode/password_hash.h"
#include "dialogs/config_rules.h"
#include "dialogs/security_dialog.h"
#include "dialogs_fixture.h"

namespace {

class SecurityDialogTest : public DialogsTest {
  protected:
    struct Outcome {
        int end_code;
        int accepted;
        std::string caption;  // as it stood when the dialog ended
        std::string shown;    // the refusal line inside the dialog then; empty while hidden
    };

    // Types each entry in turn and clicks OK; Cancel when the last one is refused.
    Outcome Run(const std::vector<std::string>& entries) {
        Outcome outcome{};
        runner_.scripts[QString::fromLatin1(CSecurity::Caption)].push_back(
            [&entries, &outcome](QDialog& dialog) {
                auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("1033"));
                for (const std::string& entry : entries) {
                    if (!dialog.isVisible()) break;
                    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
                    field->setText(QString::fromStdString(entry));
                    dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
                    EXPECT_TRUE(field->text().isEmpty()) << "the entry is never kept";
                }
                outcome.caption = dialog.windowTitle().toStdString();
                const auto* line =
                    dialog.findChild<QLabel*>(QString::fromLatin1(CSecurity::Refused_Line_Name));
                if (line != nullptr && line->isVisible())
                    outcome.shown = line->text().toStdString();
                if (dialog.isVisible())
                    dialog.findChild<QPushButton*>(QStringLiteral("2"))->click();
            });
        CSecurity dialog(1);
        outcome.end_code = Dialog_Runner().Run_Modal(dialog);
        outcome.accepted = dialog.Accepted();
        return outcome;
    }
};

TEST_F(SecurityDialogTest, TheDefaultPasswordIsTakenWholeAndInItsCase) {
    Load("");
    const Outcome right = Run({"qzx"});
    EXPECT_EQ(right.end_code, IDOK);
    EXPECT_EQ(right.accepted, 1);
    EXPECT_EQ(right.caption, "Password Required");
    EXPECT_EQ(right.shown, "");
    for (const char* wrong : {"QZX", "qz", "qzxq", ""}) {
        const Outcome refused = Run({wrong});
        EXPECT_EQ(refused.end_code, IDCANCEL) << wrong;
        EXPECT_EQ(refused.accepted, 0) << wrong;
        EXPECT_EQ(refused.caption, "*** Invalid Password ! ***") << wrong;
        // A window without a title bar shows no caption: the dialog says it inside too.
        EXPECT_EQ(refused.shown, "*** Invalid Password ! ***") << wrong;
    }
    EXPECT_TRUE(runner_.dialogs_timed_out.empty());
}

TEST_F(SecurityDialogTest, ARefusalThenTheRightEntryEndsWithOkAndCancelAfterRefusalsWithCancel) {
    Load("sys_pass=Dock-7\r\n");
    const Outcome mended = Run({"dock-7", "Dock-7"});
    EXPECT_EQ(mended.end_code, IDOK);
    EXPECT_EQ(mended.accepted, 1);
    EXPECT_EQ(mended.caption, "*** Invalid Password ! ***") << "the caption keeps the error";
    const Outcome given_up = Run({"a", "b", "c"});
    EXPECT_EQ(given_up.end_code, IDCANCEL);
    EXPECT_EQ(given_up.accepted, 0);
    Log_Flush();
    EXPECT_FALSE(Logged("Dock-7")) << "nothing typed is logged";
    EXPECT_FALSE(Logged("dock-7"));
}

TEST_F(SecurityDialogTest, TheAccessCodeSettingIsASecondPasswordOnlyWhenSet) {
    Load("config_access_code=Yard-2026\r\n");
    EXPECT_EQ(Run({"Yard-2026"}).accepted, 1);
    EXPECT_EQ(Run({"qzx"}).accepted, 1) << "sys_pass still works";
    EXPECT_EQ(Run({"yard-2026"}).accepted, 0);
    Config_Dump();
    Log_Flush();
    EXPECT_TRUE(Logged("config_access_code=****"));
    EXPECT_FALSE(Logged("Yard-2026"));
    // Stored hashed, as the settings write keeps it.
    Load("config_access_code=" + Password_Hash("Yard-2026") + "\r\n");
    EXPECT_TRUE(Security_Check_Entry(u"Yard-2026"));

    // Empty (the default) it names no code: with sys_pass empty too (too long a value
    // empties it) nothing gets in.
    Load("sys_pass=" + std::string(33, 'x') + "\r\n");
    for (const char* entry : {"", "qzx", "Yard-2026"})
        EXPECT_EQ(Run({entry}).accepted, 0) << entry;
}

TEST_F(SecurityDialogTest, AnEntryIsCheckedAsItsFirst63Characters) {
    Load("config_access_code=" + std::string(63, 'q') + "\r\n");
    EXPECT_TRUE(Security_Check_Entry(std::u16string(64, u'q')));
    EXPECT_FALSE(Security_Check_Entry(std::u16string(62, u'q')));
}

}  // namespace

/*
 * Checks that installing the deferred icon style wraps the application's style in a proxy without
 * changing which style is used or how its tool bar extension icons look. Each case starts its own
 * QApplication, and the icons are compared as 16 by 16 images against a plain style of the same
 * name.
 */
#include "base_mfc/deferred_icon_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

namespace {

QImage Image_Of(const QIcon& icon) {
    return icon.pixmap(QSize(16, 16)).toImage();
}

// The application's chosen style stays, with the same extension icons, whether chosen by
// default or on the command line; a tool bar's extension button shows that icon.
TEST(DeferredIconStyle, KeepsTheChosenStyleAndItsToolBarExtensionIcons) {
    const std::vector<std::vector<std::string>> cases = {{"test"}, {"test", "-style", "windows"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size());
        // QApplication takes the options it knows out of argv, so it works on a copy; text and
        // argv are declared before it because it keeps pointers into them.
        std::vector<std::string> text = args;
        std::vector<char*> argv;
        for (auto& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(text.size());
        QApplication app(argc, argv.data());
        const QString chosen = QApplication::style()->name();
        if (args.size() > 1) {
            EXPECT_EQ(chosen, QStringLiteral("windows"));
        }
        // Made straight from the factory, without the proxy, so its icons serve as the reference.
        std::unique_ptr<QStyle> plain(QStyleFactory::create(chosen));
        ASSERT_NE(plain, nullptr);

        Install_Deferred_Icon_Style(app);
        const auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->baseStyle()->name(), chosen);

        for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton,
                                 QStyle::SP_ToolBarVerticalExtensionButton}) {
            const QIcon icon = QApplication::style()->standardIcon(which);
            EXPECT_FALSE(icon.isNull());
            const QImage expected = Image_Of(plain->standardIcon(which));
            EXPECT_FALSE(expected.isNull());
            EXPECT_EQ(Image_Of(icon), expected);
            EXPECT_EQ(Image_Of(QIcon(icon)), expected);  // a copy draws the same
        }

        QMainWindow window;
        auto* bar = window.addToolBar(QStringLiteral("bar"));
        // No action was added to the bar, so the tool button found is its own extension button.
        const auto* extension = bar->findChild<QToolButton*>();
        ASSERT_NE(extension, nullptr);
        EXPECT_EQ(Image_Of(extension->icon()),
                  Image_Of(plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)));
    }
}

}  // namespace

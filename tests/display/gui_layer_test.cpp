// The toolkit side of the GUI layer without a view: the pictures of the background window and
// the image dialog, and items painted into a display's image.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cstdio>
#include <memory>
#include <string>

#include "basecode/screen_state.h"
#include "display/cbkgimage.h"
#include "display/cdisplay.h"
#include "display/cguimanager.h"
#include "display/gui_dialog.h"
#include "platform/file_layer.h"
#include "support/logged_test.h"

namespace {

// "Pr\xFCfung.png": a name in a server's code page, its 0xFC no UTF-8.
constexpr char Raw_Picture_Name[] = "Pr\374fung.png";

int g_layer_argc = 1;
char g_layer_arg0[] = "gui_layer_test";
char* g_layer_argv[] = {g_layer_arg0, nullptr};

class GuiLayerTest : public LoggedTest {
  protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(g_layer_argc, g_layer_argv);
        LoggedTest::SetUp();
    }
    // A one-colour picture file of the test's home.
    std::string Picture(const std::string& name, const QColor& colour) {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(colour);
        home_.Write_File(name, "");
        const std::string path = home_.Path(name);
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        return path;
    }
    // Picture() saved under a name that holds a byte above 0x7F, as a server in its code page
    // names it: the toolkit cannot write such a name, so it is renamed.
    std::string Raw_Named_Picture(const std::string& raw_name, const QColor& colour) {
        const std::string saved = Picture("raw-source.png", colour);
        const std::string path = home_.Path(raw_name);
        EXPECT_EQ(std::rename(saved.c_str(), path.c_str()), 0);
        return path;
    }
    // A connected screen of 24 rows of 80 cells, its image as large as it is.
    static void Lay_Out(CDisplay& display) {
        display.Set_Screen_Size(24, 80);
        display.Set_Client_Size(80 * display.Cell_Width(), 24 * display.Cell_Height());
        display.Set_Layout_Done(true);
        display.Set_Connected(true);
    }
    std::unique_ptr<QApplication> app_;
};

TEST_F(GuiLayerTest, TheImageDialogTakesAThirdOfTheWidthAndHalfTheHeight) {
    EXPECT_EQ(CImageDlg::Initial_Rect(QRect(0, 0, 50, 50), QSize(1024, 768)),
              QRect(0, 0, 341, 384));
    EXPECT_EQ(CImageDlg::Initial_Rect(QRect(100, 84, 50, 50), QSize(1024, 768)),
              QRect(100, 84, 241, 300));
    // Past the rule's edges the size is empty, never negative.
    EXPECT_EQ(CImageDlg::Initial_Rect(QRect(600, 500, 50, 50), QSize(1024, 768)).size(),
              QSize(0, 0));
    // Caption and path are kept whole, however long.
    const std::string long_path(600, 'p');
    const CImageDlg dialog(long_path, QString(300, QChar(u'c')), nullptr);
    EXPECT_EQ(dialog.Path().size(), 600u);
    EXPECT_EQ(dialog.Caption().size(), 300);
}

TEST_F(GuiLayerTest, TheBackgroundWindowHoldsAPictureOnlyFromAFileItCanRead) {
    CBKGImage window(nullptr);
    EXPECT_TRUE(window.Is_Kind(CBKGImage::Kind));
    EXPECT_EQ(window.Draw_Image_Named("", 0, 0, 10, 10), 0);
    EXPECT_EQ(window.Draw_Image_Named(home_.Path("missing.png").c_str(), 0, 0, 10, 10), 0);
    home_.Write_File("junk.png", "not a picture");
    EXPECT_EQ(window.Draw_Image_File(home_.Path("junk.png").c_str(), 0, 0, 10, 10), 0);
    EXPECT_FALSE(window.Has_Bitmap());
    QImage target(20, 10, QImage::Format_RGB32);
    target.fill(Qt::black);
    {
        QPainter painter(&target);
        EXPECT_EQ(window.Stretch_To(painter, target.rect()), 0);
    }
    // The right edge left of the left one gives an empty area, not a negative one.
    const std::string path = Picture("green.png", QColor(0, 255, 0));
    EXPECT_EQ(window.Draw_Image_File(path.c_str(), 30, 0, 10, 10), 1);
    EXPECT_EQ(window.Area().width(), 0);
    EXPECT_TRUE(window.Has_Bitmap());
    {
        QPainter painter(&target);
        EXPECT_EQ(window.Stretch_To(painter, target.rect()), 1);
    }
    EXPECT_EQ(target.pixel(19, 9), QColor(0, 255, 0).rgb()) << "stretched over the whole area";
    window.Free_Bitmap();
    EXPECT_FALSE(window.Has_Bitmap());
}

TEST_F(GuiLayerTest, TheQuestionBoxShowsServerTextAsPlainText) {
    CGUIDialog one(1, nullptr);
    one.Set_Texts("Title", "<b>Ship?</b>", "OK", "");
    EXPECT_EQ(one.windowTitle(), "Title");
    EXPECT_EQ(one.Message()->textFormat(), Qt::PlainText);
    EXPECT_EQ(one.Message()->text(), "<b>Ship?</b>");
    EXPECT_TRUE(one.Cancel_Button()->isHidden()) << "one button alone";
    CGUIDialog two(2, nullptr);
    two.Set_Texts("Title", "Ship?", "Yes", "No");
    EXPECT_FALSE(two.Cancel_Button()->isHidden());
    EXPECT_EQ(two.Cancel_Button()->text(), "No");
}

TEST_F(GuiLayerTest, ItemsPaintIntoTheImageAndAWholeRepaintKeepsThem) {
    CDisplay display;
    display.Set_Default_Colors(0xFFFFFF, 0x000000);
    Lay_Out(display);
    CGUIManager gui(&display, nullptr);
    Screen_Set_Gui_Active(true);
    GuiButton button;
    button.place = GuiPlace{3, 2, 5, 1};
    std::snprintf(button.label, sizeof(button.label), "%s", "Go");
    std::snprintf(button.action, sizeof(button.action), "%s", "[go]");
    button.colors[0] = 0x0000FF;  // red
    EXPECT_EQ(gui.Add_Item(0, true, button), 1);
    const Point p = display.Cell_To_Point(Point{2, 1});
    EXPECT_EQ(display.Image().pixel(p.x + 2, p.y + 2), QColor(255, 0, 0).rgb());
    display.Paint_Screen();
    EXPECT_EQ(display.Image().pixel(p.x + 2, p.y + 2), QColor(255, 0, 0).rgb())
        << "painted again over the cells";
    EXPECT_EQ(CGUIManager::Dim_Colour(0xFFFFFF), 0xB2B2B2u);
    EXPECT_EQ(CGUIManager::Dim_Colour(0x0A141E), 0x070E15u);
    Screen_Set_Gui_Active(false);
}

// Pictures are read once, not at every repaint; a new item is read anew, so a picture
// downloaded again under the same name shows.
TEST_F(GuiLayerTest, APictureItemShowsItsFileAsItWasWhenTheItemCame) {
    CDisplay display;
    Lay_Out(display);
    CGUIManager gui(&display, nullptr);
    Screen_Set_Gui_Active(true);
    GuiImage image;
    image.place = GuiPlace{3, 2, 4, 2};
    const std::string path = Picture("item.png", QColor(0, 0, 255));
    std::snprintf(image.path, sizeof(image.path), "%s", path.c_str());
    const Point p = display.Cell_To_Point(Point{3, 2});
    ASSERT_EQ(gui.Add_Item(0, true, image), 1);
    EXPECT_EQ(display.Image().pixel(p.x, p.y), QColor(0, 0, 255).rgb());

    Picture("item.png", QColor(0, 255, 0));
    display.Paint_Screen();
    EXPECT_EQ(display.Image().pixel(p.x, p.y), QColor(0, 0, 255).rgb()) << "kept";
    ASSERT_EQ(gui.Add_Item(0, true, image), 1);
    EXPECT_EQ(display.Image().pixel(p.x, p.y), QColor(0, 255, 0).rgb()) << "read anew";
    Screen_Set_Gui_Active(false);
}

// A name is the bytes the file was written under, not text in the locale's encoding.
TEST_F(GuiLayerTest, APictureNamedWithBytesAboveAsciiShowsAsBackgroundAndAsItem) {
    for (const std::string name : {"plain.png", Raw_Picture_Name}) {
        SCOPED_TRACE(name);
        const std::string path = Raw_Named_Picture(name, QColor(0, 255, 0));
        CBKGImage window(nullptr);
        EXPECT_EQ(window.Draw_Image_File(path.c_str(), 0, 0, 10, 10), 1);
        EXPECT_TRUE(window.Has_Bitmap());
        QImage target(10, 10, QImage::Format_RGB32);
        target.fill(Qt::black);
        {
            QPainter painter(&target);
            EXPECT_EQ(window.Stretch_To(painter, target.rect()), 1);
        }
        EXPECT_EQ(target.pixel(5, 5), QColor(0, 255, 0).rgb());

        CDisplay display;
        Lay_Out(display);
        CGUIManager gui(&display, nullptr);
        Screen_Set_Gui_Active(true);
        GuiImage image;
        image.place = GuiPlace{3, 2, 4, 2};
        std::snprintf(image.path, sizeof(image.path), "%s", path.c_str());
        ASSERT_EQ(gui.Add_Item(0, true, image), 1);
        const Point p = display.Cell_To_Point(Point{3, 2});
        EXPECT_EQ(display.Image().pixel(p.x, p.y), QColor(0, 255, 0).rgb());
        Screen_Set_Gui_Active(false);
    }
}

TEST_F(GuiLayerTest, TheImageDialogDrawsAPictureNamedWithBytesAboveAscii) {
    const std::string path = Raw_Named_Picture(Raw_Picture_Name, QColor(0, 0, 255));
    CImageDlg dialog(path, QString(), nullptr);
    EXPECT_EQ(dialog.Path(), path) << "the name's bytes are kept as they came";
    dialog.resize(20, 20);
    const QImage shown = dialog.grab().toImage();
    EXPECT_EQ(shown.pixel(10, 10), QColor(0, 0, 255).rgb());
}

// A file larger than the limit is refused unread; one of just the limit is read.
TEST_F(GuiLayerTest, APictureFileLargerThanTheLimitIsRefused) {
    const std::string path = Raw_Named_Picture(Raw_Picture_Name, QColor(0, 255, 0));
    const int64_t size = Platform_File_Size(path);
    ASSERT_GT(size, 0);
    EXPECT_FALSE(Read_Picture_File(path, size).isNull());
    EXPECT_TRUE(Read_Picture_File(path, size - 1).isNull());
    EXPECT_TRUE(Read_Picture_File(home_.Path("missing.png")).isNull());
    EXPECT_TRUE(Read_Picture_File(home_.Program()).isNull()) << "a folder";
}

}  // namespace

/*
 * Checks a font record through its whole life: parsed from comma-separated text, resized by points
 * or fitted to a window, turned into a QFont for drawing, and edited in a font dialog. The text
 * fills a LogFont inside CAutoFont, and Font_Of or Font_From_Logfont makes the QFont from it,
 * replacing sizes that cannot be drawn. The screen resolution and the dialog runner are
 * process-wide: the fixture sets the resolution to 96 before each test, and the dialog test
 * removes its runner at the end. Tests that touch QFont use the fixture that makes sure a
 * QApplication exists.
 */
#include "display/cautofont.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <limits>
#include <memory>

#include "basecode/config_load.h"
#include "display/cautofont_qt.h"
#include "platform/qt/dialog_runner.h"
#include "support/test_home.h"

namespace {

// QApplication takes argc by reference and goes on using both it and argv, so they have to live
// longer than the application object; globals do.
int g_font_argc = 1;
char g_font_arg0[] = "cautofont_test";
char* g_font_argv[] = {g_font_arg0, nullptr};

// Height comes first, weight fifth, then character set, output and clip precision, quality and
// pitch as fields nine to thirteen, and the face and the colour last. The values from nine on
// differ enough for a swapped field to show up.
const std::u16string Default_Text = u"-15,0,0,0,400,0,0,0,1,3,2,1,49,Andale Mono,0";

class CAutoFontTest : public QvTest {
  protected:
    // Some tests set 120 or even 1 pixel per inch, and the setting outlasts the test, so each one
    // starts by putting 96 back.
    void SetUp() override { Font_Set_Screen_Dpi(96); }
};

class CAutoFontQtTest : public CAutoFontTest {
  protected:
    void SetUp() override {
        CAutoFontTest::SetUp();
        // Qt allows one application object per process. An existing one is used; otherwise the
        // fixture owns a new one, which goes away with it after the test.
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(g_font_argc, g_font_argv);
    }
    std::unique_ptr<QApplication> app_;
};

// A plain request that fits: connected, and with the client area as large as the window, so no
// frame is taken off. The tests change single fields from here to see the effect of each.
FontFitRequest Fit_Request(int rows, int cols, int width, int height) {
    FontFitRequest r;
    r.connected = true;
    r.fixed_rows = rows;
    r.fixed_cols = cols;
    r.window = Rect{0, 0, width, height};
    r.client = Rect{0, 0, width, height};
    r.taskbar_shown = true;
    return r;
}

TEST_F(CAutoFontTest, TextFormRoundTripsAndParsesFieldByField) {
    CAutoFont font;
    font.Set_Font_String(Default_Text);
    EXPECT_EQ(font.Get_Font_String(), Default_Text);
    const LogFont lf = font.Get_Logfont();
    EXPECT_EQ(lf.height, -15);
    EXPECT_EQ(lf.char_set, 1);
    EXPECT_EQ(lf.out_precision, 3);
    EXPECT_EQ(lf.clip_precision, 2);
    EXPECT_EQ(lf.quality, 1);
    EXPECT_EQ(lf.pitch_and_family, 49);
    EXPECT_EQ(lf.Face(), u"Andale Mono");

    // Every field is replaced, and this time the width, the style flags and the colour are not
    // zero. The text written back has to equal the input character for character.
    font.Set_Font_String(u"-20,8,0,0,700,1,1,0,1,0,0,5,49,Courier New,255");
    EXPECT_EQ(font.Get_Logfont().weight, 700);
    EXPECT_EQ(font.Get_Logfont().width, 8);
    EXPECT_EQ(font.Get_Logfont().italic, 1);
    EXPECT_EQ(font.Get_Logfont().Face(), u"Courier New");
    EXPECT_EQ(font.Get_Color(), 255u);
    EXPECT_EQ(font.Get_Font_String(), u"-20,8,0,0,700,1,1,0,1,0,0,5,49,Courier New,255");
}

TEST_F(CAutoFontTest, ShortAndBrokenTextsLeaveZerosAndNoFace) {
    struct Case {
        std::u16string text;
        int32_t height;
        int32_t weight;
        std::u16string face;
        COLORREF colour;
    };
    // A field counts once a comma closes it, and what remains after the last field taken is read
    // as the colour. Numbers are read from their leading digits: "9z" gives 9, "bold" gives 0, and
    // the remainder "77,junk" gives 77.
    const Case cases[] = {
        {u"", 0, 0, u"", 0},
        // The last field has no comma after it: it is left over as the colour.
        {u"-12,0,0,0,700", -12, 0, u"", 700},
        {u"-12,0,0,0,700,", -12, 700, u"", 0},
        {u"x,y,z,0,bold,0,0,0,1,0,0,0,49,Mono,abc", 0, 0, u"Mono", 0},
        {u"-12,0,0,0,400,0,0,0,1,0,0,0,49,Mono", -12, 400, u"", 0},  // no colour: no face
        {u"9z,0,0,0,400,0,0,0,1,0,0,0,49,Mono,77,junk", 9, 400, u"Mono", 77},
    };
    for (const Case& c : cases) {
        CAutoFont font;
        // A colour that no case expects, so that a parse which left the old one alone would be
        // noticed, even for empty text.
        font.Set_Color(5);
        font.Set_Font_String(c.text);
        const LogFont lf = font.Get_Logfont();
        EXPECT_EQ(lf.height, c.height);
        EXPECT_EQ(lf.weight, c.weight);
        EXPECT_EQ(lf.Face(), c.face);
        EXPECT_EQ(font.Get_Color(), c.colour);
    }
    std::u16string rest = u"ab,cd";
    // Take_Token cuts the text at the first comma and drops that comma from the rest.
    EXPECT_EQ(CAutoFont::Take_Token(&rest), u"ab");
    EXPECT_EQ(rest, u"cd");
    // Without a comma it returns nothing and leaves the text as it was. This is why the unclosed
    // last field above ends up as the colour.
    EXPECT_EQ(CAutoFont::Take_Token(&rest), u"");
    EXPECT_EQ(rest, u"cd");
    // A face longer than the record holds is cut.
    CAutoFont font;
    // 40 letters go in and 31 come out.
    font.Set_Face_Name(std::u16string(40, u'F'));
    EXPECT_EQ(font.Get_Logfont().Face(), std::u16string(31, u'F'));
}

TEST_F(CAutoFontTest, PointSizesAndSetters) {
    CAutoFont font;
    // 11 * 96 / 72 is 14.67, cut to 14; the minus sign marks a character height rather than a cell
    // height.
    EXPECT_EQ(font.Get_Logfont().height, -14) << "11 points at 96 pixels per inch";
    EXPECT_EQ(font.Get_Logfont().Face(), u"Andale Mono");
    EXPECT_EQ(font.Get_Logfont().weight, Config_Working()->font_weight_value);
    // Back from 14 pixels: 14 * 72 / 96 is 10.5, cut to 10. Both directions cut, so a size of 11
    // points reads back as 10.
    EXPECT_EQ(font.Get_Point_Size(), 10);
    EXPECT_EQ(font.Set_Point_Size(11), -14);
    EXPECT_EQ(font.Get_Logfont().height, -14);
    // The argument is in points although the stored height is in pixels: 15 * 96 / 72 is 20.
    font.Set_Height(15);
    EXPECT_EQ(font.Get_Logfont().height, -20);
    font.Construct_From_Logfont([] {
        LogFont lf;
        lf.height = -15;
        return lf;
    }());
    // 15 * 72 / 96 is 11.25, cut to 11.
    EXPECT_EQ(font.Get_Point_Size(), 11);
    Font_Set_Screen_Dpi(120);
    // The stored height is still -15; the resolution is applied when the size is asked for, and 15
    // * 72 / 120 is 9.
    EXPECT_EQ(font.Get_Point_Size(), 9);

    const uint32_t generation = font.Generation();
    EXPECT_EQ(font.Set_Weight(300), 0);
    EXPECT_EQ(font.Set_Bold(1), 0) << "300 is not bold";
    // The setters for bold and italic return the state they replace, so this 1 comes from the call
    // before it. Switching bold off stores 400, not the earlier 300.
    EXPECT_EQ(font.Set_Bold(0), 1);
    EXPECT_EQ(font.Get_Logfont().weight, 400);
    EXPECT_EQ(font.Set_Italic(1), 0);
    EXPECT_EQ(font.Set_Italic(0), 1);
    // Set_Face_Name returns the old face, empty here because the record built above named none,
    // while Put_Face_Name returns the new one.
    EXPECT_EQ(font.Set_Face_Name(u"One"), u"");
    EXPECT_EQ(font.Put_Face_Name(u"Two"), u"Two");
    // Seven setter calls follow the snapshot, and the check asks for at least six steps.
    EXPECT_GT(font.Generation(), generation + 5) << "every change makes a new font";

    // A font built from a face name has weight 400, whereas the default one takes its weight from
    // the configuration.
    CAutoFont named(u"DejaVu Sans");
    EXPECT_EQ(named.Get_Logfont().weight, 400);
    EXPECT_EQ(named.Get_Logfont().Face(), u"DejaVu Sans");
}

TEST_F(CAutoFontTest, ExtremeSizesSaturateInsteadOfOverflowing) {
    constexpr int32_t Lowest = std::numeric_limits<int32_t>::min();
    constexpr int32_t Highest = std::numeric_limits<int32_t>::max();
    CAutoFont font;
    font.Set_Font_String(u"-2147483648,0,0,0,400,0,0,0,1,0,0,0,49,Mono,0");
    EXPECT_EQ(font.Get_Logfont().height, Lowest);
    // 2147483648 * 72 / 96 is 1610612736. The height without its sign is already one more than an
    // int32_t holds, so the sum needs a wider type.
    EXPECT_EQ(font.Get_Point_Size(), 1610612736);
    Font_Set_Screen_Dpi(1);
    // At 1 pixel per inch the same height would be 72 times as many points, far out of range, so
    // the result stops at the largest value.
    EXPECT_EQ(font.Get_Point_Size(), Highest);
    EXPECT_EQ(font.Set_Point_Size(Highest), Lowest);
    // 2147483647 * 1 / 72, cut to 29826161 and stored with a minus sign.
    EXPECT_EQ(font.Get_Logfont().height, -Highest / 72);
    font.Set_Height(Lowest);
    EXPECT_EQ(font.Get_Logfont().height, Lowest);

    // Drawn, such sizes give way to the default ones.
    Font_Set_Screen_Dpi(96);
    LogFont lf = font.Get_Logfont();
    // One pixel over the limit, next to a height that is far over it. The height becomes the
    // default -14, and the width becomes 0, which lets the font keep its natural width.
    lf.width = FONT_MAX_PIXELS + 1;
    EXPECT_EQ(Font_Usable_Logfont(lf).height, -14);
    EXPECT_EQ(Font_Usable_Logfont(lf).width, 0);
    // The limit itself is still allowed, in both directions.
    lf.height = -FONT_MAX_PIXELS;
    lf.width = FONT_MAX_PIXELS;
    EXPECT_EQ(Font_Usable_Logfont(lf), lf) << "the largest sizes are kept";
}

TEST_F(CAutoFontTest, FitsRowsAndColumnsToTheWindow) {
    CAutoFont font;
    // Fixed here because the default weight comes from the configuration, and a bold one would
    // change the width checked below.
    font.Set_Weight(400);
    // 500 / 25 gives rows of 20 with nothing left over. 808 / 80 gives columns of 10 with 8 pixels
    // left, and half of these becomes the offset of 4.
    font.Fit_To_Window(Fit_Request(25, 80, 808, 500));
    EXPECT_EQ(font.Get_Fitted_Height(), 20);
    EXPECT_EQ(font.Get_Fitted_Width(), 10);
    EXPECT_EQ(font.Get_Y_Offset(), 0);
    EXPECT_EQ(font.Get_X_Offset(), 4);
    // The fitted height is stored as a positive number, meaning the whole cell, unlike the
    // negative heights that come from point sizes.
    EXPECT_EQ(font.Get_Logfont().height, 20);
    EXPECT_EQ(font.Get_Logfont().width, 10);

    font.Set_Weight(700);  // bold is one pixel narrower
    FontFitRequest r = Fit_Request(24, 80, 808, 511);
    // One row is added to the 24: 511 / 25 is 20 with 11 left over, half of which is the offset of
    // 5. With 24 rows the height would have been 21.
    r.extra_rows = true;
    font.Fit_To_Window(r);
    EXPECT_EQ(font.Get_Fitted_Height(), 20);
    EXPECT_EQ(font.Get_Y_Offset(), 5);
    EXPECT_EQ(font.Get_Logfont().width, 9);

    // Key bars take 26 pixels of the client area twice: once from it, once as frame.
    r = Fit_Request(10, 40, 400, 300);
    r.key_bars = true;
    // Visible scroll bars cost 11 pixels twice, in the same way as the key bars: 400 - 22 is 378,
    // and 378 / 40 gives columns of 9.
    r.scroll_bars_hidden = false;
    r.app_lockdown = 1;
    font.Fit_To_Window(r);
    EXPECT_EQ(font.Get_Fitted_Height(), (300 - 26 - 26) / 10);
    EXPECT_EQ(font.Get_Fitted_Width(), (400 - 11 - 11) / 40);
    // 248 / 10 gives rows of 24 and leaves 8 pixels, which would otherwise have meant an offset of
    // 4.
    EXPECT_EQ(font.Get_Y_Offset(), 0) << "lock-down 1 never offsets";

    CAutoFont other;
    // Three requests have to be turned down without touching the record: one not connected, one
    // with no rows to divide by, and one where 10 / 25 and 20 / 80 both come to 0.
    const LogFont before = other.Get_Logfont();
    r = Fit_Request(25, 80, 808, 500);
    r.connected = false;
    other.Fit_To_Window(r);
    r = Fit_Request(0, 80, 808, 500);
    other.Fit_To_Window(r);
    r = Fit_Request(25, 80, 20, 10);  // too small to hold a pixel a cell
    other.Fit_To_Window(r);
    EXPECT_EQ(other.Get_Logfont(), before);
    // No request has succeeded on this font, so the fitted height keeps its starting value.
    EXPECT_EQ(other.Get_Fitted_Height(), 0);
}

TEST_F(CAutoFontQtTest, MissingFacesFallBackToDejaVuSansMono) {
    // This relies on the machine's fonts: Andale Mono must be absent and the DejaVu families
    // installed. An empty name takes the same fallback, and a face that is present is kept.
    EXPECT_EQ(Font_Family_For(u"Andale Mono"), QString("DejaVu Sans Mono"));
    EXPECT_EQ(Font_Family_For(u""), QString("DejaVu Sans Mono"));
    EXPECT_EQ(Font_Family_For(u"DejaVu Sans"), QString("DejaVu Sans"));
    CAutoFont font;
    font.Set_Font_String(Default_Text);
    const QFont q = Font_Of(font);
    // QFontInfo tells which font is really used, whereas the QFont itself would repeat what was
    // asked for.
    EXPECT_EQ(QFontInfo(q).family(), QString("DejaVu Sans Mono"));
    EXPECT_EQ(q.pixelSize(), 15);
    EXPECT_TRUE(QFontInfo(q).fixedPitch());
    EXPECT_EQ(q.weight(), QFont::Normal);
}

TEST_F(CAutoFontQtTest, GarbageFontTextDrawsInTheDefaultSize) {
    const QFont standard = Font_Of(CAutoFont());
    // The size the garbage cases must fall back to, established first: 11 points at 96 pixels per
    // inch, cut to 14.
    ASSERT_EQ(standard.pixelSize(), 14);
    struct Case {
        std::u16string text;
        int pixel_size;
        bool natural_width;
    };
    // Height and width are judged separately. With -15 and 1025 the height stays and the width is
    // dropped; with -1025 and 1024 the height becomes 14 and the width stays. A negative weight is
    // drawn as a normal one.
    const Case cases[] = {
        {u"", 14, true},
        {u"not a font at all", 14, true},
        {u";;;,,,,,,,,,,,,,,,,,,,,,,", 14, true},
        {u"-2147483648,0,0,0,400,0,0,0,1,0,0,0,49,Mono,0", 14, true},
        {u"2147483647,-2147483648,0,0,400,0,0,0,1,0,0,0,49,Mono,0", 14, true},
        {u"-99999999,0,0,0,-5,0,0,0,1,0,0,0,49,,0", 14, true},
        {u"-15,99999999,0,0,400,0,0,0,1,0,0,0,49,Mono,0", 15, true},
        {u"-15,1025,0,0,400,0,0,0,1,0,0,0,49,Mono,0", 15, true},
        {u"-1025,1024,0,0,400,0,0,0,1,0,0,0,49,Mono,0", 14, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.text).toStdString());
        CAutoFont font;
        font.Set_Font_String(c.text);
        const QFont q = Font_Of(font);
        EXPECT_EQ(q.pixelSize(), c.pixel_size);
        EXPECT_EQ(QFontInfo(q).family(), QString("DejaVu Sans Mono"));
        EXPECT_EQ(q.weight(), QFont::Normal);
        // Stretch is a percentage of the natural width, and AnyStretch means that none was set. A
        // width of 1024 on a 14 pixel font therefore gives a figure in the thousands.
        if (c.natural_width)
            EXPECT_EQ(q.stretch(), QFont::AnyStretch);
        else
            EXPECT_GT(q.stretch(), 1000) << "1024 pixels wide is still taken";
    }
}

TEST_F(CAutoFontQtTest, RecordBecomesAMatchingQFont) {
    LogFont lf;
    lf.height = 20;  // a cell of 20 pixels
    lf.weight = 700;
    lf.italic = 1;
    lf.underline = 1;
    lf.quality = 3;
    lf.Set_Face(u"DejaVu Sans Mono");
    QFont q = Font_From_Logfont(lf);
    // A positive height is the full cell with ascent and descent, so the font's own height may
    // come close to 20 but must not exceed it. The lower bound catches a font made much too small.
    EXPECT_LE(QFontMetrics(q).height(), 20);
    EXPECT_GE(QFontMetrics(q).height(), 16);
    EXPECT_EQ(q.weight(), QFont::Bold);
    EXPECT_TRUE(q.italic());
    EXPECT_TRUE(q.underline());
    // The strategy is a set of flags, so the one in question is masked out before comparing.
    EXPECT_EQ(q.styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);

    lf = LogFont{};
    lf.height = -16;
    lf.Set_Face(u"DejaVu Sans Mono");
    // Measured with width 0, the font's own proportions, to serve as the base for the doubled
    // width.
    const int natural = QFontMetrics(Font_From_Logfont(lf)).horizontalAdvance(QChar('M'));
    lf.width = natural * 2;
    // Two pixels of slack, because stretch is a whole percentage and glyph widths are rounded.
    EXPECT_GE(QFontMetrics(Font_From_Logfont(lf)).horizontalAdvance(QChar('M')), natural * 2 - 2)
        << "width stretches the font";

    const LogFont back = Logfont_From_Font(Font_From_Logfont(lf));
    EXPECT_EQ(back.height, -16);
    EXPECT_EQ(back.Face(), u"DejaVu Sans Mono");

    CAutoFont stock;
    // 16 is a known stock number. An unknown one such as 99 returns false and leaves the record as
    // it was.
    EXPECT_TRUE(stock.Set_Stock_Font(16));
    EXPECT_FALSE(stock.Get_Logfont().Face().empty());
    const LogFont kept = stock.Get_Logfont();
    EXPECT_FALSE(stock.Set_Stock_Font(99));
    EXPECT_EQ(stock.Get_Logfont(), kept);

    QFont existing(QStringLiteral("DejaVu Serif"));
    // The size is set in pixels so that the record's height is exactly -18, whatever the screen's
    // resolution.
    existing.setPixelSize(18);
    existing.setUnderline(true);
    const uint32_t generation = stock.Generation();
    stock.Construct_From_Font(existing);
    EXPECT_EQ(stock.Get_Logfont().Face(), u"DejaVu Serif");
    EXPECT_EQ(stock.Get_Logfont().height, -18);
    EXPECT_EQ(stock.Get_Logfont().underline, 1);
    EXPECT_GT(stock.Generation(), generation);
}

// What the scripted font dialog saw and what it picks before its answer is taken.
struct DialogScript {
    // Overwritten by each dialog run, so it has to be checked before the next Choose_Font.
    QFont shown;
    QFont pick;
};

// The runner calls this with the open dialog and the untyped pointer from on_dialog_context, which
// must therefore be a DialogScript.
void Pick_In_Dialog(QDialog& dialog, void* context) {
    auto* script = static_cast<DialogScript*>(context);
    auto* fonts = qobject_cast<QFontDialog*>(&dialog);
    // A failed ASSERT leaves this function but not the test that called Choose_Font; it also keeps
    // a null pointer from being used below.
    ASSERT_NE(fonts, nullptr);
    // Read before the pick is set, or it would show the pick instead of the font the dialog
    // started on.
    script->shown = fonts->currentFont();
    fonts->setCurrentFont(script->pick);
}

TEST_F(CAutoFontQtTest, FontDialogStartsOnTheRecordAndTakesTheChoice) {
    ScriptedDialogRunner runner;
    DialogScript script;
    script.pick = QFont(QStringLiteral("DejaVu Sans"), 18, QFont::Bold, true);
    runner.on_dialog = Pick_In_Dialog;
    runner.on_dialog_context = &script;
    // The runner is a local registered for the whole process, so it has to be unregistered before
    // the test returns.
    Set_Dialog_Runner(&runner);

    CAutoFont font;
    font.Set_Font_String(u"-20,0,0,0,400,0,0,0,1,0,0,0,49,DejaVu Sans Mono,255");
    const LogFont before = font.Get_Logfont();
    // No answer has been queued yet, so the dialog counts as cancelled. The script has already
    // changed the font inside it, and the record must not take that over.
    EXPECT_FALSE(font.Choose_Font(nullptr, nullptr)) << "cancelled";
    EXPECT_EQ(QFontInfo(script.shown).family(), QString("DejaVu Sans Mono"));
    EXPECT_EQ(QFontInfo(script.shown).pixelSize(), 20);
    EXPECT_EQ(font.Get_Logfont(), before);

    runner.dialog_answers.push_back(QDialog::Accepted);
    EXPECT_TRUE(font.Choose_Font(nullptr, nullptr));
    const LogFont chosen = font.Get_Logfont();
    EXPECT_EQ(chosen.Face(), u"DejaVu Sans");
    EXPECT_EQ(chosen.weight, 700);
    EXPECT_EQ(chosen.italic, 1);
    // The pick was given as 18 points, and its pixel size depends on the resolution Qt uses, so
    // the expected height is taken from Qt instead of being written out.
    EXPECT_EQ(chosen.height, -QFontInfo(script.pick).pixelSize());
    EXPECT_EQ(font.Get_Color(), 255u) << "the dialog offers no colour";

    // A record that names no face starts the dialog on the drawing context's font; a
    // record that does ignores it.
    QImage image(4, 4, QImage::Format_RGB32);
    QPainter dc(&image);
    // A family used nowhere else in this test, so it is clear which source the dialog started
    // from.
    dc.setFont(QFont(QStringLiteral("DejaVu Serif"), 14));
    CAutoFont unnamed;
    // The text has no comma, so no face is read from it and the record stays without a name.
    unnamed.Set_Font_String(u"garbage");
    unnamed.Choose_Font(&dc, nullptr);
    EXPECT_EQ(QFontInfo(script.shown).family(), QString("DejaVu Serif"));
    font.Choose_Font(&dc, nullptr);
    EXPECT_EQ(QFontInfo(script.shown).family(), QString("DejaVu Sans"));
    // Two runs for the first part, one for the unnamed record and one for the named record with a
    // drawing context.
    EXPECT_EQ(runner.dialogs_run.size(), 4u);
    Set_Dialog_Runner(nullptr);
}

}  // namespace

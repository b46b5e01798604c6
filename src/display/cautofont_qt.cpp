/*
 * Converts font records to QFont and back, and passes the primary screen's pixel density on. On
 * the way to a QFont the record is first brought into range, its face is looked up through a
 * cache, and style, size and stretch are then set in that order, because the size is measured with
 * the style and the stretch with the size. On the way back the record describes the font Qt really
 * resolved. Stock fonts and the dialog's choice both take that backward path through
 * Construct_From_Font, so CAutoFont only ever receives a record from here.
 */
#include "display/cautofont_qt.h"

#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/qt/dialog_runner.h"

namespace {

constexpr uint8_t Quality_No_Antialias = 3;
constexpr uint8_t Quality_Antialias = 4;
constexpr uint8_t Quality_Cleartype_Natural = 6;
constexpr uint8_t Pitch_Mask = 0x03;
constexpr uint8_t Family_Mask = 0xF0;
constexpr uint8_t Family_Roman = 0x10;
constexpr uint8_t Family_Swiss = 0x20;
// The highest percentage that QFont::setStretch accepts.
constexpr int Max_Stretch = 4000;

// Stock font numbers.
constexpr int Stock_Oem_Fixed = 10;
constexpr int Stock_Ansi_Fixed = 11;
constexpr int Stock_Ansi_Var = 12;
constexpr int Stock_System = 13;
constexpr int Stock_Device_Default = 14;
constexpr int Stock_System_Fixed = 16;
constexpr int Stock_Default_Gui = 17;

// The largest pixel size whose line height fits a cell of height pixels.
int Pixel_Size_For_Cell(QFont font, int height) {
    // Each try scales the size by how far the line height overshoots: for a cell of 20 a size of
    // 20 with a 24 pixel line gives 20 * 20 / 24 = 16, which is then measured in turn. The font is
    // a copy, so the trial sizes do not reach the caller.
    int size = height;
    for (int tries = 0; tries < 4 && size > 1; ++tries) {
        font.setPixelSize(size);
        const int line = QFontMetrics(font).height();
        if (line <= height) break;
        size = std::max(1, size * height / line);
    }
    font.setPixelSize(size);
    // Four tries may end on a size that was never measured, so the last pixels are taken off one
    // by one. Size 1 is kept even when its line is still too tall.
    while (size > 1 && QFontMetrics(font).height() > height)
        font.setPixelSize(--size);
    return size;
}

}  // namespace

bool Font_Is_Installed(const QString& face) {
    if (face.isEmpty()) return false;
    // Each question costs a font-configuration substitution, and every font made asks it;
    // the program adds no font while it runs, so each face is asked once.
    static std::mutex lock;
    static QHash<QString, bool> known;
    // Held across the query and the insert, so two threads asking for the same face cause one
    // lookup.
    const std::lock_guard<std::mutex> hold(lock);
    const auto found = known.constFind(face);
    if (found != known.constEnd()) return found.value();
    const bool installed = QFontDatabase::hasFamily(face);
    // A missing face is remembered as well, so it is not asked for again either.
    known.insert(face, installed);
    return installed;
}

QString Font_Family_For(const std::u16string& face) {
    // The name is looked up and returned without its outer blanks; a blank name counts as not
    // installed and gets the fallback.
    const QString name = QString::fromStdU16String(face).trimmed();
    return Font_Is_Installed(name) ? name : QString::fromLatin1(FONT_FALLBACK_FACE);
}

QFont Font_From_Logfont(const LogFont& record) {
    const LogFont lf = Font_Usable_Logfont(record);
    QFont font(Font_Family_For(lf.Face()));
    font.setKerning(false);
    // Zero or less asks for no particular weight and becomes normal; a weight of 1500 is cut to
    // 1000, the top of Qt's scale.
    const int weight = lf.weight <= 0 ? FONT_WEIGHT_NORMAL : std::clamp<int>(lf.weight, 1, 1000);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(lf.italic != 0);
    font.setUnderline(lf.underline != 0);
    font.setStrikeOut(lf.strike_out != 0);
    // The low two bits hold the pitch and the high four the family. Fixed pitch is tested first,
    // so a fixed record of the Roman family gets the monospace hint and not the serif one.
    if ((lf.pitch_and_family & Pitch_Mask) == FONT_PITCH_FIXED ||
        (lf.pitch_and_family & Family_Mask) == FONT_FAMILY_MODERN) {
        font.setFixedPitch(true);
        font.setStyleHint(QFont::Monospace);
    } else if ((lf.pitch_and_family & Family_Mask) == Family_Roman) {
        font.setStyleHint(QFont::Serif);
    } else if ((lf.pitch_and_family & Family_Mask) == Family_Swiss) {
        font.setStyleHint(QFont::SansSerif);
    }
    QFont::StyleStrategy strategy = QFont::PreferDefault;
    // Qualities 4 to 6 ask for smoothing and 3 forbids it; every other value leaves the choice to
    // Qt.
    if (lf.quality == Quality_No_Antialias) {
        strategy = QFont::NoAntialias;
    } else if (lf.quality >= Quality_Antialias && lf.quality <= Quality_Cleartype_Natural) {
        strategy = QFont::PreferAntialias;
    }
    font.setStyleStrategy(strategy);
    if (lf.height < 0) {
        font.setPixelSize(-lf.height);
    } else {
        // Measured only now, because the line height depends on the family, weight and slant set
        // above.
        font.setPixelSize(Pixel_Size_For_Cell(font, lf.height));
    }
    if (lf.width > 0) {
        const qreal natural = QFontMetricsF(font).averageCharWidth();
        if (natural > 0) {
            // The stretch is a percentage of the natural width at the final size: a wanted width
            // of 12 over a natural 10 gives 120.
            const int stretch = static_cast<int>(std::lround(lf.width * 100.0 / natural));
            font.setStretch(std::clamp(stretch, 1, Max_Stretch));
        }
    }
    return font;
}

QFont Font_Of(const CAutoFont& font) {
    return Font_From_Logfont(font.Get_Logfont());
}

LogFont Logfont_From_Font(const QFont& font) {
    LogFont lf;
    // Family, size, weight and slant come from the resolved font, so a request for an absent
    // family is recorded under its substitute's name.
    const QFontInfo info(font);
    // Negative, so that Font_From_Logfont takes the 13 of -13 as the pixel size itself and skips
    // the cell fitting.
    lf.height = -info.pixelSize();
    lf.weight = info.weight();
    lf.italic = info.italic() ? 1 : 0;
    lf.underline = font.underline() ? 1 : 0;
    lf.strike_out = font.strikeOut() ? 1 : 0;
    lf.char_set = 1;
    lf.pitch_and_family = info.fixedPitch() ? (FONT_PITCH_FIXED | FONT_FAMILY_MODERN) : 0;
    lf.Set_Face(info.family().toStdU16String());
    return lf;
}

void CAutoFont::Construct_From_Font(const QFont& font) {
    Construct_From_Logfont(Logfont_From_Font(font));
}

bool CAutoFont::Set_Stock_Font(int stock_id) {
    QFont font;
    switch (stock_id) {
        case Stock_Oem_Fixed:
        case Stock_Ansi_Fixed:
        case Stock_System_Fixed:
            font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            break;
        case Stock_Ansi_Var:
        case Stock_System:
        case Stock_Device_Default:
        case Stock_Default_Gui:
            font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            break;
        default:
            // An unknown number leaves the present font as it was.
            return false;
    }
    Construct_From_Font(font);
    return true;
}

bool CAutoFont::Choose_Font(const QPainter* dc, QWidget* parent) {
    // The painter's font is the starting choice only while this font has no face name; afterwards
    // its own record wins.
    const bool from_dc = dc != nullptr && font_.Face().empty();
    QFontDialog dialog(from_dc ? dc->font() : Font_Of(*this), parent);
    if (Dialog_Runner().Run_Modal(dialog) != QDialog::Accepted) return false;
    // The runner may answer without the dialog's own accept: take what it shows.
    Construct_From_Font(dialog.currentFont());
    return true;
}

void Font_Read_Screen_Dpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the density set before stays in force.
    if (screen != nullptr)
        Font_Set_Screen_Dpi(static_cast<int>(std::lround(screen->logicalDotsPerInchY())));
}

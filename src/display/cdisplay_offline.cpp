// The offline screen: the logo bitmaps and the four labels (device name, version, help key,
// notice) over the view while no session runs, and the splash shown at a connection change.
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QResource>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/help_keys.h"
#include "display/cautofont_qt.h"
#include "display/cdisplay.h"
#include "display/cdisplay_internal.h"
#include "engine/client_start.h"
#include "engine/device.h"
#include "network/session_end.h"

// Resources live in a static library: their table is registered on first use.
static void Init_Screen_Bitmaps() {
    static const bool done = [] {
        // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stays at file scope,
        // ahead of the anonymous namespace.
        Q_INIT_RESOURCE(screen_bitmaps);
        return true;
    }();
    (void)done;
}

namespace {

// Bitmaps of the offline screen and the splash.
constexpr int Bitmap_Banner = 183;
constexpr int Bitmap_Logo = 239;
constexpr int Bitmap_Splash_Colour = 193;
constexpr int Bitmap_Splash_Mono = 168;

// Labels, in the order of CDisplay::labels_.
constexpr int Label_Device = 1100;
constexpr int Label_Version = 1101;
constexpr int Label_Help_Key = 1102;
constexpr int Label_Notice = 1159;
// A position here is also the index into labels_ and into the plans of Make_Labels; the three
// orders must change together.
constexpr std::array<int, 4> Label_Ids = {Label_Device, Label_Version, Label_Help_Key,
                                          Label_Notice};

constexpr int Device_Points = 20;
constexpr int Offline_Version_Points = 14;
constexpr int Help_Key_Points = 14;
constexpr int Notice_Points = 12;

constexpr int Device_Top_Px = 128;
constexpr int Version_Gap_Px = 11;
constexpr int Help_Key_Gap_Px = 56;
constexpr int Help_Key_Extra_Width_Px = 20;
constexpr int Help_Key_Frame_Extra_Px = 11;
constexpr int Notice_Bottom_Gap_Px = 16;
constexpr int Bitmap_Top_Px = 18;
constexpr int Device_Below_Logo_Px = 32;
constexpr int Notice_Toolbar_Heights = 3;
constexpr int Help_Key_Raised_Top_Px = 320;  // a help-key label here moves up...
constexpr int Help_Key_Raise_Px = 16;        // ...by this much
// Both limits are compared strictly, so the banner needs at least 17 rows and 29 columns.
constexpr int Offline_Corner_Rows = 16;      // the banner needs a screen larger than this
constexpr int Offline_Corner_Cols = 28;

constexpr const char* Offline_Version_Format = "v%s(%u)";
constexpr const char* Help_Key_Format = "%s %s";
constexpr const char* Notice_Text = "Quorvantel Terminal Emulation Client";

// Gives -1 for an id outside the table, which CDisplay::Label turns into a null pointer.
int Label_Index(int id) {
    for (size_t i = 0; i < Label_Ids.size(); ++i) {
        if (Label_Ids[i] == id) return static_cast<int>(i);
    }
    return -1;
}

QString Resource_Of(int id) {
    return QStringLiteral(":/screen/bitmap_%1.pixels").arg(id);
}

// A bitmap's pixels as stored: its width and height (32-bit little-endian), then its rows of
// 32-bit little-endian 0xffRRGGBB, top row first. Shown as the program starts, they are copied
// as they are instead of decoded. Null when the resource is missing or not of that form.
QImage Read_Pixels(const QString& path) {
    static_assert(std::endian::native == std::endian::little, "pixels are stored little-endian");
    constexpr qint64 Header_Bytes = 8;
    constexpr uint32_t Largest_Side = 4096;
    const QResource resource(path);
    const qint64 size = resource.size();
    const uchar* data = resource.data();
    // Compressed data would not start with the width and height, so such a resource is refused
    // before its bytes are read.
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression ||
        data == nullptr || size < Header_Bytes) {
        return QImage();
    }
    uint32_t width = 0;
    uint32_t height = 0;
    // Copied rather than read through a cast pointer, as the resource data need not be aligned for
    // 32-bit access.
    std::memcpy(&width, data, sizeof(width));
    std::memcpy(&height, data + sizeof(width), sizeof(height));
    // The size must match exactly: 64 x 32 pixels need 8 + 64 * 32 * 4 = 8200 bytes. With both
    // sides capped and the product taken in 64 bits, it cannot overflow, and the row copies below
    // stay inside the resource.
    if (width == 0 || height == 0 || width > Largest_Side || height > Largest_Side ||
        size != Header_Bytes + qint64{width} * height * 4) {
        return QImage();
    }
    // Format_RGB32 holds each pixel as 0xffRRGGBB, the stored form, so whole rows can be copied
    // without conversion.
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull()) return image;
    const size_t row_bytes = size_t{width} * 4;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), data + Header_Bytes + row_bytes * y, row_bytes);
    return image;
}

// The bitmaps read once: the offline screen and the splash draw them again at every layout.
// Window thread only; a bitmap that is missing stays null.
const QImage& Screen_Bitmap(int id) {
    // Inserting into a std::map leaves its other elements in place, so references handed out
    // earlier stay valid.
    static std::map<int, QImage> decoded;
    const auto found = decoded.find(id);
    if (found != decoded.end()) return found->second;
    // A failed read is stored as well, as a null image, and is not tried again.
    return decoded.emplace(id, Read_Pixels(Resource_Of(id))).first->second;
}

// The first help key's texts: its key and what it does.
struct HelpKeyText {
    QString key;
    QString description;
};
HelpKeyText First_Help_Key() {
    std::u16string key;
    std::u16string description;
    Help_Keys_Get_Text(HELP_KEY_OPTIONS, &key, &description);
    return HelpKeyText{QString::fromStdU16String(key), QString::fromStdU16String(description)};
}

QString Help_Key_Text() {
    const HelpKeyText help = First_Help_Key();
    return QString::asprintf(Help_Key_Format, help.key.toLocal8Bit().constData(),
                             help.description.toLocal8Bit().constData());
}

QFont Label_Font(int points) {
    CAutoFont font;
    font.Set_Point_Size(points);
    return Font_Of(font);
}

// The help key is shown in full screen without the menu bar alone, or without a menu bar.
bool Help_Key_Wanted(const WorkingConfig& cfg) {
    // With show_menubar 0 the key is shown in any mode, with 1 in none, and with any other value
    // in full screen alone.
    return (cfg.full_screen != 0 && cfg.show_menubar != 1) || cfg.show_menubar == 0;
}

// Uses the label's present width, so the label must have its size before this call. A 300-pixel
// label in a width of 800 goes to x = 250; a null label is skipped.
void Centre(QLabel* label, int width, int top) {
    if (label != nullptr) label->move((width - label->width()) / 2, top);
}

}  // namespace

// ---- Labels ----

QLabel* CDisplay::Label(int id) const {
    const int index = Label_Index(id);
    return index < 0 ? nullptr : labels_[static_cast<size_t>(index)].data();
}

// Creates just the labels that are missing, so it can be called again. Each new label is sized
// from its font, placed below the one before it and left hidden; Paint_Offline_Screen later moves
// and shows them.
void CDisplay::Make_Labels(const QRect& client) {
    if (view_ == nullptr) return;
    char type[64] = {};
    Device_Get_Type_Name(type, sizeof(type), 0, 0);
    struct Plan {
        int id;
        int points;
        QString text;
        QString sized;  // the text the label is made wide enough for
    };
    const QString version =
        QString::asprintf(Offline_Version_Format, Client_Version_Text, Client_Build_Number);
    const std::array<Plan, 4> plans = {{
        {Label_Device, Device_Points, QString::fromLatin1(type),
         QString::fromLatin1(type) + QStringLiteral("  ")},
        {Label_Version, Offline_Version_Points, version, version},
        {Label_Help_Key, Help_Key_Points, Help_Key_Text(), Help_Key_Text()},
        {Label_Notice, Notice_Points, QString::fromLatin1(Notice_Text),
         QString::fromLatin1(Notice_Text)},
    }};
    // The running top edge. With a device label 30 pixels high, the version goes to 128 + 30 + 11
    // = 169.
    int top = Device_Top_Px;
    for (size_t i = 0; i < plans.size(); ++i) {
        const Plan& plan = plans[i];
        QPointer<QLabel>& label = labels_[i];
        // A label that exists keeps its text and place, but the next new one must still start
        // below it. The QPointer reads null once its label is destroyed, and the label is then
        // made again.
        if (label != nullptr) {
            top = label->y() + label->height();
            continue;
        }
        // The view is the parent: it owns the label and deletes it.
        label = new QLabel(plan.text, view_);
        label->setObjectName(QStringLiteral("label_%1").arg(plan.id));
        label->setFont(Label_Font(plan.points));
        label->setAlignment(Qt::AlignCenter);
        // Clicks on a label go through to the view beneath.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setAutoFillBackground(false);
        const QFontMetrics metrics(label->font());
        int width = metrics.horizontalAdvance(plan.sized);
        int height = metrics.height();
        if (plan.id == Label_Help_Key) {
            label->setFrameShape(QFrame::Box);
            width += Help_Key_Extra_Width_Px;
            height += Help_Key_Frame_Extra_Px;
        }
        label->resize(width, height);
        switch (plan.id) {
            case Label_Version:
                top += Version_Gap_Px;
                break;
            case Label_Help_Key:
                top += Help_Key_Gap_Px;
                break;
            case Label_Notice:
                // The notice is measured from the bottom edge instead of following the others: in
                // a client 600 high, a label of 18 goes to 600 - 16 - 18 = 566.
                top = client.height() - Notice_Bottom_Gap_Px - height;
                break;
            default:
                break;
        }
        Centre(label, client.width(), top);
        top += height;
        label->hide();
    }
    // Centres the labels again, now by the view's own width, which may differ from that of client.
    Adjust_Label_Position();
}

void CDisplay::Hide_Labels() {
    for (const QPointer<QLabel>& label : labels_) {
        if (label != nullptr) label->hide();
    }
}

void CDisplay::Update_Status_Label() {
    QLabel* label = Label(Label_Help_Key);
    const auto cfg = Config_Working();
    // Wider than Help_Key_Wanted: in full screen with show_menubar 1 the text is refreshed
    // although the label is not wanted.
    if (label == nullptr || !(cfg->full_screen != 0 || cfg->show_menubar == 0)) return;
    label->setText(Help_Key_Text());
}

void CDisplay::Adjust_Label_Position() {
    if (view_ == nullptr) return;
    const int width = view_->width();
    for (const QPointer<QLabel>& label : labels_) {
        if (label != nullptr) Centre(label, width, label->y());
    }
    const auto cfg = Config_Working();
    QLabel* help = Label(Label_Help_Key);
    // The exact match keeps repeated calls from lifting the label further: 320 becomes 304, which
    // no longer matches.
    if (help != nullptr && cfg->full_screen != 0 && Help_Key_Wanted(*cfg) &&
        help->y() == Help_Key_Raised_Top_Px) {
        help->move(help->x(), help->y() - Help_Key_Raise_Px);
    }
}

// ---- Bitmaps ----

QSize CDisplay::Bitmap_Size(int id) const {
    Init_Screen_Bitmaps();
    // A missing bitmap has size 0 x 0, so callers can compute positions without a check;
    // Draw_Bitmap then draws nothing.
    return Screen_Bitmap(id).size();
}

void CDisplay::Draw_Bitmap(int id, int x, int y) {
    Init_Screen_Bitmaps();
    if (image_.isNull()) return;
    const QImage& bitmap = Screen_Bitmap(id);
    if (bitmap.isNull()) return;
    // Queued cells go into the image first, or they would later be painted over the bitmap. This
    // must also come before the painter below is opened, since Paint_Pending opens its own on the
    // same image, and before image_extras_ is set, since that flag selects how it paints.
    Paint_Pending();
    // Marks that the image holds more than the cells of the pages, so Paints_From_Pages refuses to
    // redraw the view from them.
    image_extras_ = true;
    QPainter painter(&image_);
    // The bitmaps are opaque: a plain copy, never a blend.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(x, y), bitmap);
}

void CDisplay::Invalidate_Erase() {
    erase_pending_ = true;
    Update_Whole_View();
}

bool CDisplay::Take_Erase_Request() {
    // Reading clears the request, so several calls of Invalidate_Erase before one read count as
    // one.
    const bool pending = erase_pending_;
    erase_pending_ = false;
    return pending;
}

// ---- The offline screen ----

void CDisplay::Paint_Offline_Screen() {
    const bool switching = cdisplay_internal::Network_Holds_Screen();
    // During a session or a switch the offline screen is not drawn; at most an erase of the view
    // is requested.
    if (Client_In_Session_States() != 0 || switching) {
        const int state = Client_Get_State();
        if (switching || state == CLIENT_SELECT_HOST || state == CLIENT_NET_START)
            Invalidate_Erase();
        return;
    }
    // Also drops the queued cell changes, so Draw_Bitmap finds none to paint onto the fresh
    // background.
    Erase_Background();
    if (image_.isNull()) return;
    const int width = image_.width();
    if (initial_rows_ > Offline_Corner_Rows && initial_cols_ > Offline_Corner_Cols) {
        const QSize banner = Bitmap_Size(Bitmap_Banner);
        Draw_Bitmap(Bitmap_Banner, (width - banner.width()) / 2, Bitmap_Top_Px);
    }
    // The logo shares the banner's top edge and is drawn second, so it covers the banner where
    // they overlap.
    const QSize logo = Bitmap_Size(Bitmap_Logo);
    Draw_Bitmap(Bitmap_Logo, (width - logo.width()) / 2, Bitmap_Top_Px);

    const auto cfg = Config_Working();
    QLabel* device = Label(Label_Device);
    QLabel* version = Label(Label_Version);
    QLabel* help = Label(Label_Help_Key);
    QLabel* notice = Label(Label_Notice);
    // Replaces the top given by Make_Labels: a logo 100 pixels high puts the device name at 18 +
    // 100 + 32 = 150.
    const int device_top = Bitmap_Top_Px + logo.height() + Device_Below_Logo_Px;
    Centre(device, width, device_top);
    // Reads the device label's new y, so it must follow the move above.
    if (device != nullptr && version != nullptr)
        Centre(version, width, device->y() + device->height() + Version_Gap_Px);
    // Only the horizontal place changes here; the height set by Make_Labels or
    // Adjust_Label_Position is kept.
    if (help != nullptr && cfg->full_screen != 0 && !Client_Gui_Mode()) {
        Centre(help, width, help->y());
    }
    if (notice != nullptr) {
        Centre(notice, width,
               image_.height() - Notice_Toolbar_Heights * toolbar_height_ - notice->height());
    }
    for (QLabel* label : {device, version, notice}) {
        if (label != nullptr) label->show();
    }
    // Unlike the other three, this label can also be hidden here, when the settings no longer call
    // for it.
    if (help != nullptr) help->setVisible(Help_Key_Wanted(*cfg));
    Update_Whole_View();
}

void CDisplay::Show_Splash_Bitmap() {
    // The colour bitmap needs both a colour-capable display and a connection; otherwise the mono
    // one is used.
    const int id =
        pages_.Colour_Capable() && Connected() ? Bitmap_Splash_Colour : Bitmap_Splash_Mono;
    if (!image_.isNull()) {
        const QSize size = Bitmap_Size(id);
        Draw_Bitmap(id, (image_.width() - size.width()) / 2, (image_.height() - size.height()) / 2);
    }
    // The labels are child widgets lying above the view, so drawing the splash into the image
    // would not cover them.
    Hide_Labels();
    Update_Whole_View();
}

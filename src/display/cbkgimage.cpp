#include "display/cbkgimage.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

#include "basecode/config_load.h"
#include "display/image_cache.h"
#include "platform/file_layer.h"
#include "platform/qt/dialog_runner.h"

CBKGImage::CBKGImage(CGUIManager* owner)
    : owner_(owner), display_factor_(Config_Working()->image_disp_factor) {}

int CBKGImage::Draw_Image_Named(const char* path, int left, int top, int right, int bottom) {
    if (path == nullptr || path[0] == 0) return 0;
    return Draw_Image_File(path, left, top, right, bottom);
}

int CBKGImage::Draw_Image_File(const char* path, int left, int top, int right, int bottom) {
    // Its use keeps the picture in the cache, however old its download.
    image_cache_touch(path);
    if (path == nullptr || path[0] == 0 || !Platform_File_Exists(path)) return 0;
    QImage picture(QString::fromLocal8Bit(path));
    if (picture.isNull()) return 0;
    bitmap_ = std::move(picture);
    stretched_ = QImage();
    area_ = QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
    return 1;
}

void CBKGImage::Free_Bitmap() {
    bitmap_ = QImage();
    stretched_ = QImage();
}

int CBKGImage::Stretch_To(QPainter& painter, const QRect& rect) {
    if (bitmap_.isNull() || rect.isEmpty()) return 0;
    // Stretched once for the area's size, not at every repaint.
    if (stretched_.size() != rect.size())
        stretched_ = bitmap_.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    painter.drawImage(rect.topLeft(), stretched_);
    return 1;
}

CImageDlg::CImageDlg(const QString& path, const QString& caption, QWidget* parent)
    : QDialog(parent), caption_(caption), path_(path) {
    image_cache_touch(path_.toLocal8Bit().constData());
    setWindowTitle(caption_.isEmpty() ? QStringLiteral("Image") : caption_);
    Place();
}

QRect CImageDlg::Initial_Rect(const QRect& window, const QSize& screen) {
    const int width = std::max(0, screen.width() / 3 - window.left());
    const int height = std::max(0, screen.height() / 2 - window.top());
    return QRect(window.left(), window.top(), width, height);
}

void CImageDlg::Place() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    setGeometry(Initial_Rect(geometry(), screen->geometry().size()));
}

int CImageDlg::Run() {
    return Dialog_Runner().Run_Modal(*this);
}

void CImageDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Place();
}

void CImageDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    Draw_Image();
}

void CImageDlg::Draw_Image() {
    if (!Platform_File_Exists(path_.toLocal8Bit().constData())) return;
    // Read once; every paint draws what was read.
    if (!read_) {
        read_ = true;
        picture_ = QImage(path_);
    }
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(rect(), picture_);
}

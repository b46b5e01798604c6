/*
 * Reads picture files whole under a size limit and draws them stretched, as a background and in a
 * dialog. Both classes load through Read_Picture_File and take a null picture to mean that there
 * is nothing to draw. CBKGImage loads on request and keeps a scaled copy beside the picture, which
 * must be dropped whenever the picture changes, since painting compares sizes only. CImageDlg
 * loads at its first paint and keeps that result, even a failed one.
 */
#include "display/cbkgimage.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <vector>

#include "basecode/config_load.h"
#include "display/image_cache.h"
#include "platform/file_layer.h"
#include "platform/qt/dialog_runner.h"

QImage Read_Picture_File(const std::string& path, int64_t max_bytes) {
    // Only a regular file: opening a pipe or a device could block the window thread.
    if (path.empty() || !Platform_File_Exists(path)) return QImage();
    const int64_t size = Platform_File_Size(path);
    // A negative size means that it could not be found out; a file of exactly max_bytes is still
    // accepted.
    if (size < 0 || size > max_bytes) return QImage();
    FileHandle file = File_Open(path.c_str(), "r", FILE_OPEN_EXISTING);
    if (!File_Handle_Valid(file)) return QImage();
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(size));
    std::vector<char> chunk(64 * 1024);
    // Set only by a read that succeeds with no bytes, the end of the file. A failed read or a
    // passed limit leaves it false, and the part read so far is never decoded.
    bool whole = false;
    // The limit holds for a file that grows while it is read, too.
    for (;;) {
        uint32_t got = 0;
        if (File_Read(file, chunk.data(), static_cast<int>(chunk.size()), &got) == 0) break;
        if (got == 0) {
            whole = true;
            break;
        }
        if (bytes.size() + static_cast<int64_t>(got) > max_bytes) break;
        bytes.append(chunk.data(), static_cast<qsizetype>(got));
    }
    File_Close(file);
    QImage picture;
    if (whole) picture.loadFromData(bytes);
    return picture;
}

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
    QImage picture = Read_Picture_File(path);
    if (picture.isNull()) return 0;
    bitmap_ = std::move(picture);
    // Without this a new picture painted at the old size would still show the former one.
    stretched_ = QImage();
    // Reversed edges give an empty area: left 100 and right 40 make a width of 0.
    area_ = QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
    return 1;
}

void CBKGImage::Free_Bitmap() {
    // The area is left alone, so Area still tells the last rectangle after the picture is gone.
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

CImageDlg::CImageDlg(const std::string& path, const QString& caption, QWidget* parent)
    : QDialog(parent), caption_(caption), path_(path) {
    image_cache_touch(path_.c_str());
    setWindowTitle(caption_.isEmpty() ? QStringLiteral("Image") : caption_);
    Place();
}

QRect CImageDlg::Initial_Rect(const QRect& window, const QSize& screen) {
    // On a 1920 by 1080 screen a window at left 100, top 50 gets 640 - 100 = 540 by 540 - 50 =
    // 490. One at left 700 starts past the third and gets width 0.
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
    // The base class goes first because it may move the dialog, and the size set by Place depends
    // on the left and top.
    QDialog::showEvent(event);
    Place();
}

void CImageDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    Draw_Image();
}

void CImageDlg::Draw_Image() {
    // Asked at every paint, so the picture stops being drawn once its file is gone, although it is
    // still held in memory.
    if (!Platform_File_Exists(path_)) return;
    // Read once; every paint draws what was read.
    if (!read_) {
        // Set before the read, so a file that cannot be read is not tried again at each paint.
        read_ = true;
        picture_ = Read_Picture_File(path_);
    }
    if (picture_.isNull()) return;
    // Qt lets a painter open on a widget only while its paint event runs, so this must be reached
    // through paintEvent.
    QPainter painter(this);
    painter.drawImage(rect(), picture_);
}

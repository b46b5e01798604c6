// The pictures of the GUI layer: CBKGImage holds the background picture that the GUI manager
// paints under the cells of the host screen (the cells stay readable over it), and CImageDlg
// shows one picture file in a dialog of its own. Both stretch the picture to their area.
// Window thread only.
#pragma once

#include <QDialog>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <string>

class CGUIManager;
class QPainter;

// A picture file larger than this is refused unread.
inline constexpr int64_t Picture_File_Max_Bytes = 64 * 1024 * 1024;

// Reads the picture under the exact bytes of its name through the file layer (the name is
// never decoded as text, so a server's code-page name finds the file written under it). A null
// picture for a missing or unreadable file, one larger than max_bytes, or bytes that are no
// picture.
QImage Read_Picture_File(const std::string& path, int64_t max_bytes = Picture_File_Max_Bytes);

class CBKGImage {
  public:
    static constexpr int Kind = 15;

    explicit CBKGImage(CGUIManager* owner);
    // Draw_Image_File for a non-empty path, else 0.
    int Draw_Image_Named(const char* path, int left, int top, int right, int bottom);
    // Records the picture's use in the image cache, then loads it for the rectangle: 1, or 0
    // for no path, a missing file or a picture that cannot be read (the area is left as it was).
    int Draw_Image_File(const char* path, int left, int top, int right, int bottom);
    bool Has_Bitmap() const { return !bitmap_.isNull(); }
    void Free_Bitmap();
    // Paints the held picture stretched into the rectangle: 1, or 0 without one.
    int Stretch_To(QPainter& painter, const QRect& rect);
    bool Is_Kind(int kind) const { return kind == Kind; }
    int Display_Factor() const { return display_factor_; }
    CGUIManager* Owner() const { return owner_; }
    // Where the picture was last loaded for (an empty rectangle: none).
    QRect Area() const { return area_; }

  private:
    CGUIManager* owner_;
    QImage bitmap_;
    QImage stretched_;  // bitmap_ at the size last painted
    QRect area_;
    int display_factor_ = 1;  // image_disp_factor, read at creation
};

class CImageDlg final : public QDialog {
  public:
    // Records the picture's use in the image cache; it is read at the first paint.
    CImageDlg(const std::string& path, const QString& caption, QWidget* parent);
    // The window keeps its left and top; its right edge goes to a third of the screen's width
    // and its bottom to half its height, never to a negative size.
    static QRect Initial_Rect(const QRect& window, const QSize& screen);
    // Runs the dialog modally through the dialog runner.
    int Run();
    const std::string& Path() const { return path_; }
    const QString& Caption() const { return caption_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void Place();
    // Draws the picture stretched over the dialog, when its file is there (read once).
    void Draw_Image();
    QString caption_;
    std::string path_;
    QImage picture_;
    bool read_ = false;
};

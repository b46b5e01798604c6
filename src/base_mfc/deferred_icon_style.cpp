#include "base_mfc/deferred_icon_style.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>

#include <optional>

namespace {

// An icon of the base style, fetched on its first use.
class DeferredStandardIcon final : public QIconEngine {
  public:
    DeferredStandardIcon(QStyle::StandardPixmap which, QStyle* base) : which_(which), base_(base) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return Icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }
    bool isNull() override { return Icon().isNull(); }
    QIconEngine* clone() const override { return new DeferredStandardIcon(which_, base_); }

  private:
    QIcon& Icon() {
        // A style that is gone (the application changed it) gives an empty icon.
        if (!icon_) icon_ = base_ != nullptr ? base_->standardIcon(which_) : QIcon();
        return *icon_;
    }

    QStyle::StandardPixmap which_;
    QPointer<QStyle> base_;
    std::optional<QIcon> icon_;
};

class DeferredIconStyle final : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        if (which == SP_ToolBarHorizontalExtensionButton ||
            which == SP_ToolBarVerticalExtensionButton)
            return QIcon(new DeferredStandardIcon(which, baseStyle()));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

}  // namespace

void Install_Deferred_Icon_Style(QApplication& application) {
    // A fresh style of the chosen kind: the proxy owns its base, and the application deletes
    // its old style when it takes the new one.
    application.setStyle(new DeferredIconStyle(QApplication::style()->name()));
}

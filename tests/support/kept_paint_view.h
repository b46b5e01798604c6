// A view of a display that keeps what it painted, as an opaque widget's backing store does:
// what it shows after its paints can be set beside a whole repaint.
#pragma once

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "display/cdisplay.h"

class KeptPaintView : public QWidget {
  public:
    CDisplay* display = nullptr;
    QImage shown;
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        QPainter painter(&shown);
        painter.setClipRegion(event->region());
        if (display != nullptr) display->Paint_View(painter, event->region(), true);
    }
};

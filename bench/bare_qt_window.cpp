// The start-up benchmark's baseline: a bare Qt Widgets program that opens a window as large as
// the client's and paints one line, linking Qt Widgets and nothing of ours. It writes "painted"
// once its first paint has reached the screen, then, after a second of idling, "rss <kB>", and
// quits.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr int Idle_Before_Rss_Ms = 1000;

long Rss_Kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

class TextWindow final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(20, 40, QStringLiteral("Sign on"));
        if (painted_) return;
        painted_ = true;
        QTimer::singleShot(0, this, [this] {
            std::fputs("painted\n", stdout);
            std::fflush(stdout);
            QTimer::singleShot(Idle_Before_Rss_Ms, this, [] {
                std::printf("rss %ld\n", Rss_Kb());
                std::fflush(stdout);
                QApplication::quit();
            });
        });
    }

  private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TextWindow window;
    // The client's window fills the free area of the screen on a first start: so does this.
    window.showMaximized();
    return app.exec();
}

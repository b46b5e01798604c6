// Full screens written and painted per second into the display's backing image, at 80x25 and
// 132x28. Each screen is a warehouse-style form: a reverse title bar, plain text, colour-pair
// fields and an underlined heading, so every row holds several runs.
//
// BM_Raw_QPainter is the baseline: the same rows drawn straight with QPainter (one fill and
// one drawText per run, no pages, no cell model). BM_Write_And_Paint writes every row through
// CDisplay::Write_Text (which stores and draws the written cells) and then repaints the whole
// screen with CDisplay::Paint_Screen; BM_Paint_Screen repaints only. Each reports
// "screens_per_s"; ours also reports "vs_raw", its rate divided by the baseline's of the same
// size from the same run.
#include <benchmark/benchmark.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/cautofont.h"
#include "display/cautofont_qt.h"
#include "display/cdisplay.h"
#include "display/screen_pages.h"

namespace {

constexpr COLORREF White = 0xFFFFFF;
constexpr COLORREF Black = 0x000000;

struct Run {
    int column;
    std::string text;
    uint32_t attribute;
    uint8_t mark;
};

struct Screen {
    int rows;
    int cols;
    std::vector<std::vector<Run>> lines;  // one entry per row
};

Screen Build(int rows, int cols) {
    Screen s{rows, cols, {}};
    for (int r = 0; r < rows; ++r) {
        std::vector<Run> line;
        if (r == 0) {
            std::string title = " WAREHOUSE  Receiving  Dock 04";
            title.resize(static_cast<size_t>(cols), ' ');
            line.push_back({0, title, 0x70, 0});
        } else if (r == rows - 1) {
            std::string keys = "F1=Help F3=Exit F5=Refresh F12=Cancel";
            keys.resize(static_cast<size_t>(cols), ' ');
            line.push_back({0, keys, 0xFB60, 0});
        } else if (r == 2) {
            line.push_back({1, "Item       Description            Qty   Loc", 7, 8});
        } else {
            char item[32];
            snprintf(item, sizeof(item), "%08d", 40000 + r * 37);
            line.push_back({1, std::string(item) + "   Carton, double wall  ", 7, 0});
            line.push_back({35, "  12", 0xFB47, 0});
            line.push_back({41, "A-" + std::to_string(r) + "-07", 7, 0});
            line.push_back({cols - 20, std::string(19, '_'), 0x70, 8});
        }
        s.lines.push_back(line);
    }
    return s;
}

const Screen& Screen_Of(int which) {
    static const Screen screens[2] = {Build(25, 80), Build(28, 132)};
    return screens[which];
}

std::map<int, double>& Baselines() {
    static std::map<int, double> rates;
    return rates;
}

std::u16string Widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

QColor Q(COLORREF c) {
    return QColor(Rgb_Red(c), Rgb_Green(c), Rgb_Blue(c));
}

void BM_Raw_QPainter(benchmark::State& state) {
    const Screen& s = Screen_Of(static_cast<int>(state.range(0)));
    state.SetLabel(std::to_string(s.cols) + "x" + std::to_string(s.rows));
    CAutoFont auto_font;
    const QFont font = Font_Of(auto_font);
    const QFontMetrics metrics(font);
    const int cw = metrics.horizontalAdvance(QChar('M'));
    const int ch = metrics.height();
    QImage image(s.cols * cw, s.rows * ch, QImage::Format_RGB32);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Q(Black));
        painter.setFont(font);
        for (int r = 0; r < s.rows; ++r) {
            for (const Run& run : s.lines[static_cast<size_t>(r)]) {
                const bool reverse = (run.attribute & 0xFF) == 0x70;
                const QRect area(run.column * cw, r * ch, static_cast<int>(run.text.size()) * cw,
                                 ch);
                painter.fillRect(area, Q(reverse ? White : Black));
                painter.setPen(Q(reverse ? Black : White));
                painter.drawText(QPoint(area.left(), area.top() + metrics.ascent()),
                                 QString::fromStdString(run.text));
            }
        }
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = static_cast<double>(state.iterations()) / took;
    Baselines()[static_cast<int>(state.range(0))] = rate;
    state.counters["screens_per_s"] = rate;
}

std::unique_ptr<CDisplay> Make_Display(const Screen& s) {
    auto display = std::make_unique<CDisplay>();
    display->Set_Screen_Size(s.rows, s.cols);
    display->Set_Default_Colors(White, Black);
    display->Set_Client_Size(s.cols * display->Cell_Width(), s.rows * display->Cell_Height());
    display->Set_Layout_Done(true);
    display->Pages().Set_Connected(true);
    return display;
}

void Write_Screen(CDisplay& display, const Screen& s) {
    for (int r = 0; r < s.rows; ++r) {
        for (const Run& run : s.lines[static_cast<size_t>(r)]) {
            const std::u16string units = Widen(run.text);
            display.Write_Text(static_cast<uint32_t>(r), static_cast<uint32_t>(run.column),
                               static_cast<int>(units.size()), units.data(), run.attribute, 1,
                               run.mark);
        }
    }
}

void Report(benchmark::State& state, double took) {
    const double rate = static_cast<double>(state.iterations()) / took;
    state.counters["screens_per_s"] = rate;
    const auto base = Baselines().find(static_cast<int>(state.range(0)));
    if (base != Baselines().end() && base->second > 0)
        state.counters["vs_raw"] = rate / base->second;
}

void BM_Write_And_Paint(benchmark::State& state) {
    const Screen& s = Screen_Of(static_cast<int>(state.range(0)));
    state.SetLabel(std::to_string(s.cols) + "x" + std::to_string(s.rows));
    auto display = Make_Display(s);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Write_Screen(*display, s);
        display->Paint_Screen();
        benchmark::DoNotOptimize(display->Image().constBits());
    }
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void BM_Paint_Screen(benchmark::State& state) {
    const Screen& s = Screen_Of(static_cast<int>(state.range(0)));
    state.SetLabel(std::to_string(s.cols) + "x" + std::to_string(s.rows));
    auto display = Make_Display(s);
    Write_Screen(*display, s);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        display->Paint_Screen();
        benchmark::DoNotOptimize(display->Image().constBits());
    }
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

// The baseline runs first on each size so our runs can report their ratio.
BENCHMARK(BM_Raw_QPainter)->Arg(0)->UseRealTime();
BENCHMARK(BM_Write_And_Paint)->Arg(0)->UseRealTime();
BENCHMARK(BM_Paint_Screen)->Arg(0)->UseRealTime();
BENCHMARK(BM_Raw_QPainter)->Arg(1)->UseRealTime();
BENCHMARK(BM_Write_And_Paint)->Arg(1)->UseRealTime();
BENCHMARK(BM_Paint_Screen)->Arg(1)->UseRealTime();

int main(int argc, char** argv) {
    // Drawing needs no display server.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Screens written and painted into the display's backing image, at 80x25 and 132x28. Each
// screen is the warehouse-style form of warehouse_form.h; its two variants take turns, so
// every write changes the cells it covers.
//
// Every benchmark interleaves, iteration by iteration, its own work with the baseline: a
// plain QPainter painting the same text runs in its best form (one painter, one fill of the
// image, a fill only for runs off the screen's background, one drawText per run, the
// display's own fonts, the same image size, the texts made beforehand). The reported time is
// ours alone; "ms" is ours per screen, "raw_ms" the baseline's from the same iterations and
// "vs_raw" ours divided by the baseline's (lower is better).
//
// BM_Write_And_Paint: every run written through CDisplay::Write_Text, then the display
// brings its image up to date (CDisplay::Image, as the view's paint does).
// BM_Paint_Screen: a whole-screen repaint (CDisplay::Paint_Screen) of a written screen.
// BM_Write_Field_And_Paint: one 19-cell field written and painted; the baseline paints that
// run alone.
// BM_Gui_Items_Write_And_Paint: an 80x25 screen written and painted with 20 buttons, 10 fields
// and 10 labels over it (the GUI layer's redraw after the writes, as display message 16 asks);
// the baseline is the same screen written and painted by a display without items, in the same
// iterations, so "vs_raw" is the items' cost. "outside_px" counts the pixels outside an item's
// rectangle that changed when that one item was drawn again with a new label (0: it repaints
// no more than its own rectangle).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "basecode/screen_state.h"
#include "display/cdisplay.h"
#include "display/cguimanager.h"
#include "display/screen_pages.h"
#include "form_display.h"
#include "warehouse_form.h"

namespace {

constexpr COLORREF White = 0xFFFFFF;
constexpr COLORREF Black = 0x000000;

using Run = bench::FormRun;
using Screen = bench::Form;
using bench::Attribute_Reverse;

const Screen& Screen_Of(int size, int variant) {
    return bench::Form_Of(size, variant);
}

QColor Q(COLORREF c) {
    return QColor(Rgb_Red(c), Rgb_Green(c), Rgb_Blue(c));
}

std::unique_ptr<CDisplay> Make_Display(const Screen& s) {
    return bench::Make_Form_Display(s);
}

void Write_Runs(CDisplay& display, const std::vector<Run>& runs) {
    bench::Write_Form_Runs(display, runs);
}

// The baseline: what a plain QPainter needs to paint the runs, made once.
class RawPainter {
  public:
    RawPainter(CDisplay& display, const std::vector<Run>& runs, bool whole_screen)
        : whole_screen_(whole_screen),
          cw_(display.Cell_Width()),
          ch_(display.Cell_Height()),
          image_(display.Image().size(), QImage::Format_RGB32) {
        for (const bool underline : {false, true}) {
            const CDisplay::StyleFont& sf = display.Select_Style_Font(underline ? 8 : 0);
            fonts_[underline ? 1 : 0] = sf.font;
            ascent_ = sf.ascent;
        }
        // The colours the display gives each run.
        Write_Runs(display, runs);
        for (const Run& run : runs) {
            const ScreenCell cell = display.Pages().Cell(0, run.row, run.column);
            Item item;
            item.area = QRect(run.column * cw_, run.row * ch_,
                              static_cast<int>(run.text.size()) * cw_, ch_);
            item.background = cell.background;
            item.foreground = cell.foreground;
            item.underline = (run.mark & 8) != 0;
            item.text = QString::fromStdString(run.text);
            items_.push_back(item);
        }
    }

    void Paint() {
        QPainter painter(&image_);
        if (whole_screen_) painter.fillRect(image_.rect(), Q(Black));
        int font = -1;
        for (const Item& item : items_) {
            if (!whole_screen_ || item.background != Black)
                painter.fillRect(item.area, Q(item.background));
            const int wanted = item.underline ? 1 : 0;
            if (wanted != font) painter.setFont(fonts_[wanted]);
            font = wanted;
            painter.setPen(Q(item.foreground));
            painter.drawText(QPoint(item.area.left(), item.area.top() + ascent_), item.text);
        }
    }
    const QImage& Image() const { return image_; }

  private:
    struct Item {
        QRect area;
        COLORREF background;
        COLORREF foreground;
        bool underline;
        QString text;
    };
    bool whole_screen_;
    int cw_;
    int ch_;
    int ascent_ = 0;
    QFont fonts_[2];
    QImage image_;
    std::vector<Item> items_;
};

using Clock = std::chrono::steady_clock;

// Runs ours and the baseline in turn each iteration; ours is the reported time.
void Interleave(benchmark::State& state, const std::function<void(int)>& ours,
                const std::function<void(int)>& raw) {
    double ours_s = 0;
    double raw_s = 0;
    int variant = 0;
    for (auto _ : state) {
        variant ^= 1;
        const auto t0 = Clock::now();
        raw(variant);
        const auto t1 = Clock::now();
        ours(variant);
        const auto t2 = Clock::now();
        const double took = std::chrono::duration<double>(t2 - t1).count();
        ours_s += took;
        raw_s += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(took);
    }
    const auto n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["ms"] = ours_s * 1e3 / n;
    state.counters["raw_ms"] = raw_s * 1e3 / n;
    if (raw_s > 0) state.counters["vs_raw"] = ours_s / raw_s;
}

std::string Label(const Screen& s) {
    return std::to_string(s.cols) + "x" + std::to_string(s.rows);
}

void BM_Write_And_Paint(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const Screen* screens[2] = {&Screen_Of(size, 0), &Screen_Of(size, 1)};
    state.SetLabel(Label(*screens[0]));
    auto display = Make_Display(*screens[0]);
    RawPainter raw[2] = {RawPainter(*display, screens[0]->runs, true),
                         RawPainter(*display, screens[1]->runs, true)};
    Interleave(
        state,
        [&](int v) {
            Write_Runs(*display, screens[v]->runs);
            benchmark::DoNotOptimize(display->Image().constBits());
        },
        [&](int v) {
            raw[v].Paint();
            benchmark::DoNotOptimize(raw[v].Image().constBits());
        });
}

void BM_Paint_Screen(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const Screen* screens[2] = {&Screen_Of(size, 0), &Screen_Of(size, 1)};
    state.SetLabel(Label(*screens[0]));
    std::unique_ptr<CDisplay> displays[2] = {Make_Display(*screens[0]), Make_Display(*screens[1])};
    RawPainter raw[2] = {RawPainter(*displays[0], screens[0]->runs, true),
                         RawPainter(*displays[1], screens[1]->runs, true)};
    for (int v : {0, 1}) {
        Write_Runs(*displays[v], screens[v]->runs);
        displays[v]->Image();
    }
    Interleave(
        state,
        [&](int v) {
            displays[v]->Paint_Screen();
            benchmark::DoNotOptimize(displays[v]->Image().constBits());
        },
        [&](int v) {
            raw[v].Paint();
            benchmark::DoNotOptimize(raw[v].Image().constBits());
        });
}

void BM_Write_Field_And_Paint(benchmark::State& state) {
    const Screen& s = Screen_Of(static_cast<int>(state.range(0)), 0);
    state.SetLabel(Label(s));
    auto display = Make_Display(s);
    Write_Runs(*display, s.runs);
    display->Image();
    const std::vector<Run> fields[2] = {
        {{5, s.cols - 20, std::string(19, 'x'), Attribute_Reverse, 8}},
        {{5, s.cols - 20, std::string(19, 'y'), Attribute_Reverse, 8}}};
    RawPainter raw[2] = {RawPainter(*display, fields[0], false),
                         RawPainter(*display, fields[1], false)};
    Interleave(
        state,
        [&](int v) {
            Write_Runs(*display, fields[v]);
            benchmark::DoNotOptimize(display->Image().constBits());
        },
        [&](int v) {
            raw[v].Paint();
            benchmark::DoNotOptimize(raw[v].Image().constBits());
        });
}

void Set_Text(char* out, size_t size, const std::string& text) {
    std::snprintf(out, size, "%s", text.c_str());
}

void BM_Gui_Items_Write_And_Paint(benchmark::State& state) {
    const Screen* screens[2] = {&Screen_Of(0, 0), &Screen_Of(0, 1)};
    state.SetLabel(Label(*screens[0]) + " 20 buttons, 10 fields, 10 labels");
    auto with = Make_Display(*screens[0]);
    auto without = Make_Display(*screens[0]);
    CGUIManager gui(with.get(), nullptr);
    Screen_Set_Gui_Active(true);
    for (int i = 0; i < 20; ++i) {
        GuiButton b;
        b.place = GuiPlace{1 + (i % 4) * 20, 3 + i / 4, 8, 1};
        const std::string number = std::to_string(i + 1);
        std::string label = "F";
        label += number;
        std::string action = "[pf";
        action += number;
        action += ']';
        Set_Text(b.label, sizeof(b.label), label);
        Set_Text(b.action, sizeof(b.action), action);
        b.colors[0] = 0x808080;
        b.colors[1] = White;
        gui.Add_Item(i, false, b);
    }
    for (int i = 0; i < 10; ++i) {
        GuiField f;
        f.column = 50;
        f.row = 10 + i;
        f.width = 20;
        f.height = 1;
        f.colors[0] = White;
        Set_Text(f.text, sizeof(f.text), "Field " + std::to_string(i));
        gui.Add_Item(i, false, f);
        GuiLabel l;
        l.place = GuiPlace{30, 10 + i, 18, 1};
        l.flags[0] = 7;
        Set_Text(l.label, sizeof(l.label), "Label " + std::to_string(i));
        gui.Add_Item(i, false, l);
    }
    Interleave(
        state,
        [&](int v) {
            Write_Runs(*with, screens[v]->runs);
            gui.Redraw(1);
            benchmark::DoNotOptimize(with->Image().constBits());
        },
        [&](int v) {
            Write_Runs(*without, screens[v]->runs);
            benchmark::DoNotOptimize(without->Image().constBits());
        });
    // One button drawn again with a new label: what changed outside its rectangle.
    const QImage before = with->Image().copy();
    GuiButton changed = gui.Tables().buttons[5];
    Set_Text(changed.label, sizeof(changed.label), "Changed");
    gui.Add_Item(5, true, changed);
    const QImage& after = with->Image();
    const Point corner =
        with->Cell_To_Point(Point{changed.place.column - 1, changed.place.row - 1});
    const QRect own(corner.x, corner.y, changed.place.width * with->Cell_Width(),
                    changed.place.height * with->Cell_Height());
    int outside = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (!own.contains(x, y) && after.pixel(x, y) != before.pixel(x, y)) ++outside;
    state.counters["outside_px"] = outside;
    Screen_Set_Gui_Active(false);
}

}  // namespace

BENCHMARK(BM_Write_And_Paint)->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(BM_Paint_Screen)->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(BM_Write_Field_And_Paint)->Arg(0)->UseManualTime();
BENCHMARK(BM_Gui_Items_Write_And_Paint)->UseManualTime();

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

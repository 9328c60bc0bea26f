// What one beat and one tempo change cost the panel on screen: the refresh
// after the model's signals and the repaint of the region that changes, at
// device pixel ratio 1 and 2. A beat is two repaints, the pulse on and off.

#include "core/MetronomeModel.h"
#include "panel/ContentView.h"
#include "panel/FontRegistrar.h"
#include "panel/LCDDisplay.h"
#include "panel/QuickTempoButton.h"
#include "panel/ResourceBundle.h"
#include "testing/doubles/OfflineAudioDevice.h"
#include "testing/doubles/VirtualMainLoop.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tavvik;

// The loop is declared first because the model and the view are built on it; members are destroyed
// in reverse, so it also outlives both.
struct Panel {
    VirtualMainLoop loop;
    std::shared_ptr<MetronomeModel> model =
        MetronomeModel::create(loop, std::make_unique<OfflineAudioDevice>());
    ContentView view{model, loop};
    QImage screen;

    // The image is sized in device pixels. The ratio is cut to an int there, so only whole ratios
    // give a matching size.
    explicit Panel(qreal ratio)
        : screen(QSize(ContentView::panelWidth, ContentView::panelHeight) * int(ratio),
                 QImage::Format_ARGB32_Premultiplied)
    {
        // Set before the first render, so that painting stays in logical coordinates: at ratio 2
        // the same panel covers twice the pixels each way.
        screen.setDevicePixelRatio(ratio);
        // The first full paint fills every cache, as the window's first show does.
        view.render(&screen);
    }

    // QWidget::render puts the region's top left corner at the given offset, so passing that same
    // corner keeps the piece at its own place in the image.
    void paint(const QRegion& region) { view.render(&screen, region.boundingRect().topLeft(), region); }

    // The dot's rectangle is in the display's coordinates: it grows by one unit on each side, is
    // rounded outwards to whole units and then moved by the display's position.
    QRegion dotRegion() const
    {
        const LCDDisplay& lcd = view.display();
        return QRegion(lcd.dotRect().adjusted(-1, -1, 1, 1).toAlignedRect().translated(lcd.pos()));
    }

    QRegion tempoRegion() const
    {
        const LCDDisplay& lcd = view.display();
        return QRegion(lcd.digitsRect().adjusted(-2, -1, 2, 2).toAlignedRect().translated(lcd.pos()))
            .united(view.presetButton(3).geometry());
    }

    // Jumps the fade to its end, so that the next paint draws the settled dot. Calling stop()
    // alone would leave the value wherever the fade had got to.
    void finishDotFade()
    {
        QVariantAnimation& fade = view.display().dotAnimation();
        fade.setCurrentTime(fade.duration());
        fade.stop();
    }
};

void beatPulse(benchmark::State& state)
{
    Panel panel(qreal(state.range(0)));
    LCDDisplay& lcd = panel.view.display();
    const QRegion dot = panel.dotRegion();
    for (auto _ : state) {
        lcd.setBeatPulse(true);
        panel.finishDotFade();
        panel.paint(dot);
        lcd.setBeatPulse(false);
        panel.finishDotFade();
        panel.paint(dot);
    }
    state.SetLabel("pulse on and off: two dot repaints");
}

void tempoChange(benchmark::State& state)
{
    Panel panel(qreal(state.range(0)));
    const QRegion changed = panel.tempoRegion();
    std::int64_t bpm = 120;
    for (auto _ : state) {
        // The first pass sets 121, the next 120, and so on, so no pass repeats the tempo of the
        // one before it.
        bpm = bpm == 120 ? 121 : 120;
        panel.model->setBpm(bpm);
        QCoreApplication::processEvents(); // the queued refresh
        panel.paint(changed);
    }
    state.SetLabel("refresh, digits and the preset that changed");
}

void wholePanel(benchmark::State& state)
{
    Panel panel(qreal(state.range(0)));
    const QRegion all(panel.view.rect());
    for (auto _ : state) {
        panel.paint(all);
    }
    state.SetLabel("for comparison: every layer, from the caches");
}

BENCHMARK(beatPulse)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(tempoChange)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(wholePanel)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // QApplication picks its platform plugin when constructed, so the default has to be in the
    // environment before that; a value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    // Qt's font database needs the application object, and the fonts must be there before the
    // first Panel paints its text.
    FontRegistrar::registerBundledFonts(ResourceBundle(QStringLiteral(TAVVIK_SOURCE_DIR "/resources")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Painting the traffic plot of the debug window into a 740 × 330 image: full
// queues (800 samples each way, a rate that changes at every sample) beside
// empty ones (only the black background). One paint per repetition, 200
// repetitions; the median is the figure to read.
#include "qt/clientmodel.h"
#include "qt/trafficgraphwidget.h"

#include "net/node.h"

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

// The widgets need an application; offscreen, so that none is shown.
void EnsureApplication()
{
    static int argc = 1;
    static char arg0[] = "bench_zelvo";
    static char* argv[] = {arg0, nullptr};
    if (QApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

void PaintTrafficGraph(benchmark::State& state, bool fFull)
{
    EnsureApplication();
    ClientModel model(nullptr);
    for (QTimer* timer : model.findChildren<QTimer*>()) timer->stop();
    TrafficGraphWidget graph;
    graph.resize(740, 330);
    graph.setClientModel(&model);
    graph.setGraphRangeMins(30);
    for (QTimer* timer : graph.findChildren<QTimer*>()) timer->stop();
    if (fFull) {
        for (int i = 0; i < TrafficGraphWidget::MAX_SAMPLES; i++) {
            RecordBytesRecv(static_cast<uint64_t>((6.0 + 4.0 * std::sin(i / 7.0)) * 2304));
            RecordBytesSent(static_cast<uint64_t>((2.0 + 1.5 * std::cos(i / 5.0)) * 2304));
            graph.updateRates();
        }
    }
    QImage image(740, 330, QImage::Format_RGB32);
    for (auto _ : state) {
        graph.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["samples"] = static_cast<double>(graph.getSamplesIn().size());
}

BENCHMARK_CAPTURE(PaintTrafficGraph, full, true)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(200)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(PaintTrafficGraph, empty, false)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(200)->ReportAggregatesOnly(true);

} // namespace

// Tests of the traffic plot: its sampling interval, the rates it takes from
// the node's byte counters, its queues, and what it paints (pixels of a
// rendered image, and the drawing calls themselves in order).
#include "qt/trafficgraphwidget.h"

#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"

#include "net/node.h"

#include "common/qt/print.h"
#include "common/qt/window.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QSettings>
#include <QTextItem>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// One drawing call: what was drawn, with the pen and brush of the moment.
struct Op {
    enum Kind { RECTS, LINE, PATH, TEXT } kind;
    QColor pen;       // invalid for no pen
    QColor brush;     // invalid for no brush
    QLine line;       // LINE
    QString text;     // TEXT
    QPointF at;       // TEXT
    QPainterPath path;  // PATH
};

// A paint engine that draws nothing and records every call.
class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    std::vector<Op> ops;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & QPaintEngine::DirtyPen)
            pen = state.pen().style() == Qt::NoPen ? QColor() : state.pen().color();
        if (state.state() & QPaintEngine::DirtyBrush)
            brush = state.brush().style() == Qt::NoBrush ? QColor() : state.brush().color();
    }
    void drawRects(const QRect*, int) override { ops.push_back({Op::RECTS, pen, brush, {}, {}, {}, {}}); }
    void drawRects(const QRectF*, int) override { ops.push_back({Op::RECTS, pen, brush, {}, {}, {}, {}}); }
    void drawLines(const QLine* lines, int n) override
    {
        for (int i = 0; i < n; i++) ops.push_back({Op::LINE, pen, brush, lines[i], {}, {}, {}});
    }
    void drawLines(const QLineF* lines, int n) override
    {
        for (int i = 0; i < n; i++) ops.push_back({Op::LINE, pen, brush, lines[i].toLine(), {}, {}, {}});
    }
    void drawPath(const QPainterPath& path) override { ops.push_back({Op::PATH, pen, brush, {}, {}, {}, path}); }
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        ops.push_back({Op::TEXT, pen, brush, {}, item.text(), p, {}});
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}

private:
    QColor pen;
    QColor brush;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QSize sizeIn) : size(sizeIn) {}
    RecordingEngine engine;
    QPaintEngine* paintEngine() const override { return const_cast<RecordingEngine*>(&engine); }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size.width();
        case PdmHeight: return size.height();
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    QSize size;
};

constexpr int WIDTH = 740;
constexpr int HEIGHT = 330;
constexpr int H = HEIGHT - 20;  // the plot area inside the margins
constexpr int W = WIDTH - 20;

// The pixel row of a rate in the plot of largest rate maxRate.
int RowOf(float rate, float maxRate) { return 10 + H - static_cast<int>(H * rate / maxRate); }

// The plot over a client model whose poll is stopped, its own timer stopped
// after each range change, so that only the test samples; the node's byte
// counters move only by what the test records.
class TrafficGraphTest : public testing::Test
{
protected:
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<ClientModel> clientModel;
    std::unique_ptr<TrafficGraphWidget> graph;

    void SetUp() override
    {
        SetSettingsStoreNames();
        QSettings().clear();
        options = std::make_unique<OptionsModel>();
        clientModel = std::make_unique<ClientModel>(options.get());
        StopPolls(clientModel.get());
        graph = std::make_unique<TrafficGraphWidget>();
        graph->resize(WIDTH, HEIGHT);
        graph->setClientModel(clientModel.get());
        SetRange(30);
    }
    void TearDown() override
    {
        graph.reset();
        clientModel.reset();
        options.reset();
    }

    void SetRange(int mins)
    {
        graph->setGraphRangeMins(mins);
        Timer()->stop();
    }
    QTimer* Timer() const { return graph->findChild<QTimer*>(); }

    // One tick after the counters grew by these byte counts.
    void Tick(uint64_t nIn, uint64_t nOut)
    {
        RecordBytesRecv(nIn);
        RecordBytesSent(nOut);
        graph->updateRates();
    }

    QImage Render() const
    {
        QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
        image.fill(Qt::white);
        graph->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    std::vector<Op> Record() const
    {
        RecordingDevice device(QSize(WIDTH, HEIGHT));
        // Without the window background: only what the plot paints.
        graph->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
        return device.engine.ops;
    }
};

TEST_F(TrafficGraphTest, IntervalFollowsTheRange)
{
    const std::pair<int, int> cases[] = {{5, 375}, {30, 2250}, {1440, 108'000}};
    for (const auto& [mins, ms] : cases) {
        graph->setGraphRangeMins(mins);
        EXPECT_EQ(graph->getGraphRangeMins(), mins);
        EXPECT_EQ(Timer()->interval(), ms) << mins;
        EXPECT_TRUE(Timer()->isActive()) << mins;
        // 800 samples cover the range.
        EXPECT_EQ(int64_t{ms} * TrafficGraphWidget::MAX_SAMPLES, int64_t{mins} * 60'000);
    }
    // Built stopped; without a range a tick does nothing.
    TrafficGraphWidget fresh;
    EXPECT_FALSE(fresh.findChild<QTimer*>()->isActive());
    fresh.setClientModel(clientModel.get());
    fresh.updateRates();
    EXPECT_TRUE(fresh.getSamplesIn().isEmpty());
}

TEST_F(TrafficGraphTest, RatesFromTheCountersNewestFirst)
{
    // 2,250 ms per sample: 5,760 bytes are 2.5 KB/s, 2,304 bytes 1 KB/s.
    Tick(5760, 2304);
    Tick(0, 11520);
    ASSERT_EQ(graph->getSamplesIn().size(), 2);
    EXPECT_FLOAT_EQ(graph->getSamplesIn()[0], 0.0f);
    EXPECT_FLOAT_EQ(graph->getSamplesIn()[1], 2.5f);
    EXPECT_FLOAT_EQ(graph->getSamplesOut()[0], 5.0f);
    EXPECT_FLOAT_EQ(graph->getSamplesOut()[1], 1.0f);
    EXPECT_FLOAT_EQ(graph->getMaxRate(), 5.0f);

    // A cleared plot starts again from the current totals: what came in
    // meanwhile is not in its first sample.
    RecordBytesRecv(1'000'000);
    graph->clear();
    Timer()->stop();
    EXPECT_TRUE(graph->getSamplesIn().isEmpty());
    EXPECT_FLOAT_EQ(graph->getMaxRate(), 0.0f);
    Tick(2304, 0);
    ASSERT_EQ(graph->getSamplesIn().size(), 1);
    EXPECT_FLOAT_EQ(graph->getSamplesIn()[0], 1.0f);

    // So does a new range, at its own interval: 375 ms.
    RecordBytesSent(1'000'000);
    SetRange(5);
    Tick(384, 768);
    EXPECT_FLOAT_EQ(graph->getSamplesIn()[0], 1.0f);
    EXPECT_FLOAT_EQ(graph->getSamplesOut()[0], 2.0f);

    // Without a model nothing is sampled.
    graph->setClientModel(nullptr);
    Tick(384, 384);
    EXPECT_EQ(graph->getSamplesIn().size(), 1);
}

TEST_F(TrafficGraphTest, QueuesHoldEightHundred)
{
    // Sample i (1-based) is i bytes per 2,250 ms in each direction.
    for (int i = 1; i <= 801; i++) Tick(static_cast<uint64_t>(i) * 2304, static_cast<uint64_t>(i) * 2304);
    ASSERT_EQ(graph->getSamplesIn().size(), 800);
    ASSERT_EQ(graph->getSamplesOut().size(), 800);
    // The first one is gone; the newest is at the front.
    EXPECT_FLOAT_EQ(graph->getSamplesIn().front(), 801.0f);
    EXPECT_FLOAT_EQ(graph->getSamplesIn().back(), 2.0f);
    EXPECT_FLOAT_EQ(graph->getMaxRate(), 801.0f);
    // The peak leaves with its sample.
    for (int i = 0; i < 800; i++) Tick(2304, 0);
    EXPECT_FLOAT_EQ(graph->getMaxRate(), 1.0f);
}

TEST_F(TrafficGraphTest, NoTrafficPaintsOnlyBlack)
{
    for (int round = 0; round < 2; round++) {
        const QImage image = Render();
        for (int y = 0; y < HEIGHT; y++)
            for (int x = 0; x < WIDTH; x++) ASSERT_EQ(image.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
        const std::vector<Op> ops = Record();
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0].kind, Op::RECTS);
        EXPECT_EQ(ops[0].brush, QColor(Qt::black));
        // Samples of no traffic draw nothing either.
        Tick(0, 0);
        EXPECT_EQ(graph->getSamplesIn().size(), round + 1);
    }
}

TEST_F(TrafficGraphTest, GridLinesOnTheirRows)
{
    // One sample of 2.5 KB/s received at the right edge: the middle column
    // shows the grid alone.
    Tick(5760, 0);
    const float maxRate = graph->getMaxRate();
    ASSERT_FLOAT_EQ(maxRate, 2.5f);
    const QRgb gray = QColor(Qt::gray).rgb();
    const QRgb darker = QColor(Qt::gray).darker().rgb();
    std::map<int, QRgb> expected;
    for (int count = 1; count * 0.1f < maxRate; count++)
        if (count % 10 != 0) expected[RowOf(count * 0.1f, maxRate)] = darker;
    for (const float major : {1.0f, 2.0f}) expected[RowOf(major, maxRate)] = gray;
    expected[10 + H] = gray;  // the baseline
    EXPECT_EQ(expected.size(), 1u + 2u + 22u);

    const QImage image = Render();
    for (const int x : {WIDTH / 2, 200, 600}) {
        for (int y = 0; y < HEIGHT; y++) {
            const auto it = expected.find(y);
            EXPECT_EQ(image.pixel(x, y), it == expected.end() ? qRgb(0, 0, 0) : it->second) << x << "," << y;
        }
    }
    // The grid begins at the left margin (the right end is under the
    // sample's curve).
    const int yMajor = RowOf(1.0f, maxRate);
    EXPECT_EQ(image.pixel(9, yMajor), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(WIDTH - 11, yMajor), gray);
    EXPECT_EQ(image.pixel(WIDTH - 9, yMajor), qRgb(0, 0, 0));
}

TEST_F(TrafficGraphTest, DrawsInOrderLabelsThenGreenThenRed)
{
    Tick(5760, 2304);
    Tick(2304, 4608);
    const float maxRate = graph->getMaxRate();
    ASSERT_FLOAT_EQ(maxRate, 2.5f);
    const std::vector<Op> ops = Record();
    const QColor gray(Qt::gray);
    const QColor darker = gray.darker();

    size_t i = 0;
    ASSERT_GE(ops.size(), 32u);
    EXPECT_EQ(ops[i].kind, Op::RECTS);
    EXPECT_EQ(ops[i++].brush, QColor(Qt::black));
    EXPECT_EQ(ops[i].kind, Op::LINE);
    EXPECT_EQ(ops[i].pen, gray);
    EXPECT_EQ(ops[i++].line, QLine(10, 10 + H, WIDTH - 10, 10 + H));
    EXPECT_EQ(ops[i].kind, Op::TEXT);
    EXPECT_EQ(ops[i].text, "1 KB/s");
    EXPECT_EQ(ops[i].pen, gray);
    EXPECT_EQ(ops[i++].at, QPointF(10, RowOf(1.0f, maxRate)));
    for (const float major : {1.0f, 2.0f}) {
        EXPECT_EQ(ops[i].kind, Op::LINE);
        EXPECT_EQ(ops[i].pen, gray);
        EXPECT_EQ(ops[i++].line, QLine(10, RowOf(major, maxRate), WIDTH - 10, RowOf(major, maxRate)));
    }
    EXPECT_EQ(ops[i].kind, Op::TEXT);
    EXPECT_EQ(ops[i].text, "0.1 KB/s");
    EXPECT_EQ(ops[i].pen, darker);
    EXPECT_EQ(ops[i++].at, QPointF(10, RowOf(0.1f, maxRate)));
    for (int count = 1; count <= 24; count++) {
        if (count % 10 == 0) continue;
        EXPECT_EQ(ops[i].kind, Op::LINE);
        EXPECT_EQ(ops[i].pen, darker);
        EXPECT_EQ(ops[i++].line.y1(), RowOf(count * 0.1f, maxRate)) << count;
    }
    const QColor colours[][2] = {{QColor(0, 255, 0, 128), QColor(Qt::green)}, {QColor(255, 0, 0, 128), QColor(Qt::red)}};
    const QQueue<float>* queues[] = {&graph->getSamplesIn(), &graph->getSamplesOut()};
    for (int curve = 0; curve < 2; curve++) {
        const QPainterPath path = TrafficGraphWidget::samplesPath(*queues[curve], W, H, maxRate);
        ASSERT_LT(i + 1, ops.size());
        EXPECT_EQ(ops[i].kind, Op::PATH);
        EXPECT_EQ(ops[i].brush, colours[curve][0]);
        EXPECT_FALSE(ops[i].pen.isValid());
        EXPECT_EQ(ops[i++].path, path);
        EXPECT_EQ(ops[i].kind, Op::PATH);
        EXPECT_EQ(ops[i].pen, colours[curve][1]);
        EXPECT_FALSE(ops[i].brush.isValid());
        EXPECT_EQ(ops[i++].path, path);
    }
    EXPECT_EQ(i, ops.size());
}

TEST(TrafficGraphPath, ThroughEachSampleNewestAtTheRight)
{
    QQueue<float> samples;
    EXPECT_TRUE(TrafficGraphWidget::samplesPath(samples, W, H, 1.0f).isEmpty());
    samples << 2.0f << 1.0f << 0.0f << 0.5f;
    const QPainterPath path = TrafficGraphWidget::samplesPath(samples, W, H, 2.0f);
    // The baseline at the right edge, the four samples, down to the baseline.
    const QPointF points[] = {{10 + W, 10 + H}, {10 + W, 10}, {10 + W - W / 800, 10 + H - H / 2},
                              {10 + W - W * 2 / 800, 10 + H}, {10 + W - W * 3 / 800, 10 + H - H / 4},
                              {10 + W - W * 3 / 800, 10 + H}};
    ASSERT_EQ(path.elementCount(), 6);
    for (int i = 0; i < 6; i++) EXPECT_EQ(QPointF(path.elementAt(i)), points[i]) << i;
    EXPECT_TRUE(path.elementAt(0).isMoveTo());
    // A full queue ends at the left margin's next pixel column.
    QQueue<float> full;
    for (int i = 0; i < 800; i++) full << 1.0f;
    const QPainterPath fullPath = TrafficGraphWidget::samplesPath(full, W, H, 1.0f);
    EXPECT_EQ(fullPath.elementAt(fullPath.elementCount() - 1).x, 10 + W - W * 799 / 800);
}

TEST_F(TrafficGraphTest, FilledCurvesGreenUnderRed)
{
    // Both directions at 1 KB/s over many samples: where the curves overlap
    // red is painted over green.
    for (int i = 0; i < 100; i++) Tick(2304, 2304);
    const QImage image = Render();
    const QColor c = image.pixelColor(WIDTH - 10 - 50, 10 + H - 20);
    EXPECT_GT(c.red(), c.green()) << c.name().toStdString();
    EXPECT_GT(c.green(), 0);
    EXPECT_EQ(c.blue(), 0);
}

} // namespace

// The plot of the network traffic tab: received and sent rates in KB/s over
// the last 800 samples of the node's byte counters.
#ifndef ZELVO_QT_TRAFFICGRAPHWIDGET_H
#define ZELVO_QT_TRAFFICGRAPHWIDGET_H

#include <QPainterPath>
#include <QQueue>
#include <QWidget>

class ClientModel;
class QPaintEvent;
class QTimer;

// Samples the client model's totals every range × 75 ms (so that 800 samples
// cover the range), keeps the rates newest first, and draws them on black
// under a grid scaled to the largest rate, as two filled curves: received in
// green, then sent in red over it. GUI thread only.
class TrafficGraphWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MAX_SAMPLES = 800;
    static constexpr int MARGIN = 10;  // pixels around the plot on every side

    explicit TrafficGraphWidget(QWidget* parent = nullptr);

    // Not owned; may be null (ticks then do nothing). A model's current
    // totals become the base of the next sample.
    void setClientModel(ClientModel* model);
    int getGraphRangeMins() const { return rangeMins; }

    // What the plot holds, for its owner and the tests.
    const QQueue<float>& getSamplesIn() const { return samplesIn; }
    const QQueue<float>& getSamplesOut() const { return samplesOut; }
    float getMaxRate() const { return maxRate; }

    // The outline of one queue's curve in a plot area of w × h pixels (inside
    // the margins) whose top stands for maxRate (above 0): from the baseline
    // at the right edge through each sample, newest at the right edge and
    // sample i at x = 10 + w - w × i / 800, back down to the baseline under
    // the last one. Pixel coordinates are truncated to integers.
    static QPainterPath samplesPath(const QQueue<float>& samples, int w, int h, float maxRate);

public slots:
    // One sample of each direction from the growth of the totals since the
    // last one, then a repaint; nothing without a client model or before a
    // range is set.
    void updateRates();
    // Sets the range and the interval (mins × 75 ms) and restarts the plot
    // empty (clear).
    void setGraphRangeMins(int mins);
    // Empties the plot and restarts sampling from the current totals; does
    // not repaint.
    void clear();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer;  // child; stopped until a range is set
    float maxRate = 0;
    int rangeMins = 0;
    QQueue<float> samplesIn;   // received, KB/s, newest first
    QQueue<float> samplesOut;  // sent, KB/s, newest first
    quint64 lastBytesIn = 0;
    quint64 lastBytesOut = 0;
    ClientModel* clientModel = nullptr;  // not owned
};

#endif // ZELVO_QT_TRAFFICGRAPHWIDGET_H

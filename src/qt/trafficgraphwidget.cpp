/*
 * Turns the node's running byte totals into a scrolling plot of transfer rates. Each timer tick
 * runs updateRates, which takes the growth since the previous totals, puts one rate at the front
 * of each queue, recomputes the common maximum and requests a repaint. paintEvent then scales the
 * grid and both curves by that maximum, with samplesPath supplying the outlines. Sampling starts
 * once setGraphRangeMins has given the timer an interval, and clear restarts it from fresh totals.
 */
#include "qt/trafficgraphwidget.h"

#include "qt/clientmodel.h"

#include <QColor>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

TrafficGraphWidget::TrafficGraphWidget(QWidget* parent) : QWidget(parent), timer(new QTimer(this))
{
    connect(timer, &QTimer::timeout, this, &TrafficGraphWidget::updateRates);
}

void TrafficGraphWidget::setClientModel(ClientModel* model)
{
    clientModel = model;
    // Without this base the first sample would count all traffic since the node started as if it
    // had come in one interval.
    if (clientModel) {
        lastBytesIn = clientModel->getTotalBytesRecv();
        lastBytesOut = clientModel->getTotalBytesSent();
    }
}

QPainterPath TrafficGraphWidget::samplesPath(const QQueue<float>& samples, int w, int h, float maxRate)
{
    QPainterPath path;
    if (samples.isEmpty()) return path;
    int x = MARGIN + w;
    // The path begins and ends on the baseline, so filling it covers the area under the curve.
    path.moveTo(x, MARGIN + h);
    for (int i = 0; i < samples.size(); i++) {
        // With w = 400, sample 3 lies 400 × 3 / 800 = 1 pixel left of the edge. Multiplying before
        // dividing matters: 3 / 800 alone would be 0 in integers.
        x = MARGIN + w - w * i / MAX_SAMPLES;
        const int y = MARGIN + h - static_cast<int>(h * samples.at(i) / maxRate);
        path.lineTo(x, y);
    }
    path.lineTo(x, MARGIN + h);
    return path;
}

void TrafficGraphWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Before any traffic the widget stays black; a maximum of 0 has no logarithm and would be
    // divided by in row.
    if (maxRate <= 0) return;

    const int h = height() - 2 * MARGIN;
    const int w = width() - 2 * MARGIN;
    // Pixel rows grow downwards, so rate 0 maps to the bottom of the plot and maxRate to its top.
    const auto row = [&](float rate) { return MARGIN + h - static_cast<int>(h * rate / maxRate); };
    const auto label = [&](float rate) {
        painter.drawText(MARGIN, row(rate), QString::number(rate, 'g', 6) + " " + tr("KB/s"));
    };

    QColor axisCol(Qt::gray);
    painter.setPen(axisCol);
    painter.drawLine(MARGIN, MARGIN + h, width() - MARGIN, MARGIN + h);

    // The grid step is the largest power of ten not above the maximum. A maximum of 250 gives the
    // step 100 with lines at 100 and 200; as 250 / 100 is at most 3, finer lines follow at 10, 20
    // and so on to 240.
    const int base = static_cast<int>(std::floor(std::log10(maxRate)));
    float val = std::pow(10.0f, static_cast<float>(base));
    label(val);
    for (int count = 1; count * val < maxRate; count++)
        painter.drawLine(MARGIN, row(count * val), width() - MARGIN, row(count * val));

    // A darker grid a tenth as fine, while the major lines are few; its
    // every tenth line would lie on a major one.
    if (maxRate / val <= 3.0f) {
        axisCol = axisCol.darker();
        painter.setPen(axisCol);
        val = std::pow(10.0f, static_cast<float>(base - 1));
        label(val);
        for (int count = 1; count * val < maxRate; count++) {
            if (count % 10 == 0) continue;
            painter.drawLine(MARGIN, row(count * val), width() - MARGIN, row(count * val));
        }
    }

    if (!samplesIn.isEmpty()) {
        const QPainterPath path = samplesPath(samplesIn, w, h, maxRate);
        painter.fillPath(path, QColor(0, 255, 0, 128));
        painter.setPen(Qt::green);
        painter.drawPath(path);
    }
    if (!samplesOut.isEmpty()) {
        const QPainterPath path = samplesPath(samplesOut, w, h, maxRate);
        painter.fillPath(path, QColor(255, 0, 0, 128));
        painter.setPen(Qt::red);
        painter.drawPath(path);
    }
}

void TrafficGraphWidget::updateRates()
{
    // Without an interval there is no rate to speak of (and a division by 0).
    if (!clientModel || timer->interval() <= 0) return;

    const quint64 bytesIn = clientModel->getTotalBytesRecv();
    const quint64 bytesOut = clientModel->getTotalBytesSent();
    const double msInterval = timer->interval();
    // At a 750 ms interval, 76800 new bytes are 75 KB and give 75 × 1000 / 750 = 100 KB/s.
    const float inRate = static_cast<float>(static_cast<double>(bytesIn - lastBytesIn) / 1024 * 1000 / msInterval);
    const float outRate = static_cast<float>(static_cast<double>(bytesOut - lastBytesOut) / 1024 * 1000 / msInterval);
    // Both queues grow on every tick, so the same index means the same moment in each.
    samplesIn.push_front(inRate);
    samplesOut.push_front(outRate);
    lastBytesIn = bytesIn;
    lastBytesOut = bytesOut;

    while (samplesIn.size() > MAX_SAMPLES) samplesIn.pop_back();
    while (samplesOut.size() > MAX_SAMPLES) samplesOut.pop_back();

    // Searching all kept samples again lets the scale shrink once an old peak has dropped off the
    // end.
    float tmax = 0;
    for (const float f : samplesIn) tmax = std::max(tmax, f);
    for (const float f : samplesOut) tmax = std::max(tmax, f);
    maxRate = tmax;
    update();
}

void TrafficGraphWidget::setGraphRangeMins(int mins)
{
    rangeMins = mins;
    timer->stop();
    // A range of 10 minutes gives 600,000 / 800 = 750 ms. The interval must be set before clear,
    // which starts the timer only when it is above 0.
    timer->setInterval(mins * 60'000 / MAX_SAMPLES);
    clear();
}

void TrafficGraphWidget::clear()
{
    timer->stop();
    samplesIn.clear();
    samplesOut.clear();
    maxRate = 0;
    if (clientModel) {
        // New base totals keep traffic from before the restart out of the first sample.
        lastBytesIn = clientModel->getTotalBytesRecv();
        lastBytesOut = clientModel->getTotalBytesSent();
    }
    // Before a range is set a timer of interval 0 would only spin.
    if (timer->interval() > 0) timer->start();
}

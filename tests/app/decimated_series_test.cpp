// SPDX-License-Identifier: GPL-3.0-or-later
// The graph's long series drawn decimated: every point in view lies within a pixel
// column and a band of a point that is drawn, the drawn points are the series' own, a
// point alone (a spike) is never lost, and at most one point per column and band is drawn
// however long the series; up to the exact limit every point in view is drawn. A frame
// series filled piece by piece knows its extent as the points themselves give it.
#include "widgets/DecimatedSeries.h"

#include <QSet>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A repeatable sequence of numbers in [0, 1).
struct Lcg {
    std::uint64_t state = 12345;
    double next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

using Values = std::vector<double>;

Values values(std::size_t count, const std::function<double(std::size_t)>& value)
{
    Values out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = value(i);
    return out;
}

QList<QPointF> pointsOf(const Values& ys)
{
    QList<QPointF> points;
    for (std::size_t i = 0; i < ys.size(); ++i)
        if (std::isfinite(ys[i]))
            points << QPointF(double(i), ys[i]);
    return points;
}

DecimatedSeries frameSeries(const Values& ys)
{
    DecimatedSeries series;
    series.resetFrames(ys.size());
    series.setFrames(0, ys);
    return series;
}

// The view over all points with a margin, as the plot fits its axes, 250 x 230 pixels.
DecimatedSeries::View wholeView(const Values& ys)
{
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (double y : ys)
        if (std::isfinite(y)) {
            low = std::min(low, y);
            high = std::max(high, y);
        }
    const double margin = (high - low) * 0.05 + 0.5;
    return {-0.05 * double(ys.size()), 1.05 * double(ys.size()), low - margin, high + margin, 250.0, 230.0};
}

QString pixelText(const QPointF& p) { return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y()); }

// Checks, against the whole series, that the drawn points cover every point in view to
// within one pixel column and the band height, are points of the series, and number at
// most one per column and band.
void verifyCovers(const Values& ys, const DecimatedSeries::View& view, const QList<QPointF>& drawn)
{
    const double xScale = view.width_px / (view.x_max - view.x_min);
    const double yScale = view.height_px / (view.y_max - view.y_min);
    const auto pixel = [&](const QPointF& p) {
        return QPointF((p.x() - view.x_min) * xScale, (p.y() - view.y_min) * yScale);
    };
    std::map<long, QList<QPointF>> byColumn;
    QSet<QPair<double, double>> own;
    for (std::size_t i = 0; i < ys.size(); ++i)
        if (std::isfinite(ys[i]))
            own.insert({double(i), ys[i]});
    for (const QPointF& p : drawn) {
        QVERIFY2(own.contains({p.x(), p.y()}), qPrintable(pixelText(p)));
        byColumn[std::lround(std::floor(pixel(p).x()))] << pixel(p);
    }
    const double bands = std::ceil(view.height_px / DecimatedSeries::kBandPixels) + 2;
    QVERIFY2(drawn.size() <= qsizetype(std::floor(view.width_px) * bands), qPrintable(QString::number(drawn.size())));

    for (std::size_t i = 0; i < ys.size(); ++i) {
        const QPointF p(double(i), ys[i]);
        if (!std::isfinite(p.y()) || p.x() < view.x_min || p.x() > view.x_max || p.y() < view.y_min
            || p.y() > view.y_max)
            continue;
        const QPointF at = pixel(p);
        const long column = std::lround(std::floor(at.x()));
        bool covered = false;
        for (long c = column - 1; c <= column + 1 && !covered; ++c)
            for (const QPointF& q : byColumn[c])
                if (std::abs(q.x() - at.x()) <= 1.0 + 1e-9
                    && std::abs(q.y() - at.y()) <= DecimatedSeries::kBandPixels + 1e-9) {
                    covered = true;
                    break;
                }
        if (!covered)
            QFAIL(qPrintable(QStringLiteral("point %1 is not covered").arg(pixelText(p))));
    }
}

} // namespace

class DecimatedSeriesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void coversEveryPointInView_data()
    {
        QTest::addColumn<Values>("ys");
        QTest::addColumn<double>("zoomFirst"); // 0 0: the whole series
        QTest::addColumn<double>("zoomLast");
        constexpr std::size_t n = 300000;
        const double pi = std::acos(-1.0);
        Lcg random;
        QTest::newRow("smooth") << values(n, [&](std::size_t i) { return 60.0 + 30.0 * std::sin(6 * pi * i / n); })
                                << 0.0 << 0.0;
        QTest::newRow("noise") << values(n, [&](std::size_t) { return 60.0 + 40.0 * random.next(); }) << 0.0 << 0.0;
        QTest::newRow("flicker between two values")
            << values(n, [](std::size_t i) { return i % 2 ? 40.0 : 100.0; }) << 0.0 << 0.0;
        QTest::newRow("one spike") << values(n, [](std::size_t i) { return i == 123457 ? 120.0 : 50.0; }) << 0.0
                                   << 0.0;
        QTest::newRow("sparse, with a long gap")
            << values(n, [](std::size_t i) { return i % 997 == 0 && (i < 100000 || i > 200000) ? 30.0 + i % 13 : kNone; })
            << 0.0 << 0.0;
        QTest::newRow("zoomed into a noisy stretch")
            << values(n, [&](std::size_t i) { return 50.0 + i / 10000.0 + 5.0 * random.next(); }) << 100000.0
            << 160000.0;
    }
    void coversEveryPointInView()
    {
        QFETCH(Values, ys);
        QFETCH(double, zoomFirst);
        QFETCH(double, zoomLast);
        const DecimatedSeries series = frameSeries(ys);
        DecimatedSeries::View view = wholeView(ys);
        if (zoomLast > zoomFirst) {
            view.x_min = zoomFirst;
            view.x_max = zoomLast;
            const auto range = series.yRange(zoomFirst, zoomLast);
            QVERIFY(range);
            view.y_min = range->min - 1.0;
            view.y_max = range->max + 1.0;
        }
        const QList<QPointF> drawn = series.shown(view);
        QVERIFY(!drawn.isEmpty());
        QVERIFY(drawn.size() <= qsizetype(series.size()));
        verifyCovers(ys, view, drawn);
        // The same points with any x are drawn alike.
        DecimatedSeries asPoints;
        asPoints.setPoints(pointsOf(ys));
        QCOMPARE(asPoints.shown(view), drawn);
    }

    // A million points cost no more drawn points than the plot has columns and bands.
    void drawnPointsBoundedByThePlot()
    {
        Lcg random;
        const Values ys = values(1000000, [&](std::size_t) { return 100.0 * random.next(); });
        const DecimatedSeries series = frameSeries(ys);
        const DecimatedSeries::View view = wholeView(ys);
        const qsizetype bound = qsizetype(250 * (std::ceil(230 / DecimatedSeries::kBandPixels) + 2));
        QVERIFY2(series.shown(view).size() <= bound, qPrintable(QString::number(series.shown(view).size())));
    }

    // Up to the exact limit every point in view is drawn, in x order, also points given
    // out of order; points outside the view are not.
    void exactUpToTheLimit()
    {
        const std::size_t n = DecimatedSeries::kExactPoints;
        const Values ys = values(n, [](std::size_t i) { return double(i % 17); });
        DecimatedSeries series = frameSeries(ys);
        QCOMPARE(series.shown(wholeView(ys)), pointsOf(ys));
        DecimatedSeries::View part = wholeView(ys);
        part.x_min = 10.5;
        part.x_max = 20.0;
        QCOMPARE(series.shown(part), pointsOf(ys).mid(11, 10));

        DecimatedSeries shuffled;
        shuffled.setPoints({{3, 1}, {1, 5}, {2, std::nan("")}, {0, 2}});
        QCOMPARE(shuffled.points(), (QList<QPointF>{{0, 2}, {1, 5}, {3, 1}}));
        QCOMPARE(shuffled.size(), std::size_t(3));
    }

    // A frame series filled in pieces, with frames measured again and values taken away,
    // knows its extent as the values give it, for the whole series and for parts of it.
    void extentFollowsTheValues()
    {
        constexpr std::size_t n = 5000;
        Lcg random;
        Values truth(n, kNone);
        DecimatedSeries series;
        series.resetFrames(n);
        QVERIFY(!series.xRange() && !series.yRange());
        for (int step = 0; step < 300; ++step) {
            const std::size_t first = std::size_t(random.next() * n);
            const std::size_t count = std::min(n - first, std::size_t(1 + random.next() * 40));
            Values piece(count);
            for (double& value : piece)
                value = random.next() < 0.2 ? kNone : 1000.0 * random.next() - 500.0;
            series.setFrames(first, piece);
            std::copy(piece.begin(), piece.end(), truth.begin() + std::ptrdiff_t(first));
        }
        QCOMPARE(series.points(), pointsOf(truth));
        const auto brute = [&truth](std::size_t a, std::size_t b) {
            std::optional<DecimatedSeries::Range> range;
            for (std::size_t i = a; i <= b && i < truth.size(); ++i)
                if (std::isfinite(truth[i]))
                    range = range ? DecimatedSeries::Range{std::min(range->min, truth[i]), std::max(range->max, truth[i])}
                                  : DecimatedSeries::Range{truth[i], truth[i]};
            return range;
        };
        for (int query = 0; query < 500; ++query) {
            std::size_t a = std::size_t(random.next() * n), b = std::size_t(random.next() * n);
            if (a > b)
                std::swap(a, b);
            const auto expected = brute(a, b);
            const auto got = series.yRange(double(a), double(b));
            QCOMPARE(got.has_value(), expected.has_value());
            if (expected) {
                QCOMPARE(got->min, expected->min);
                QCOMPARE(got->max, expected->max);
            }
        }
        const QList<QPointF> all = pointsOf(truth);
        QCOMPARE(series.xRange()->min, all.front().x());
        QCOMPARE(series.xRange()->max, all.back().x());
        QCOMPARE(series.size(), std::size_t(all.size()));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, series.setFrames(n - 1, {1.0, 2.0}));
    }

    // A frame series grown slot by slot as a record's columns grow (values set before and
    // after each growth) holds what a series made at its final size with the same values
    // holds: the same points, extents and drawn points, across the pyramid's block
    // boundaries and past its top.
    void growingEqualsMadeAtItsSize_data()
    {
        QTest::addColumn<std::size_t>("start");
        QTest::addColumn<std::size_t>("step");
        QTest::addColumn<std::size_t>("end");
        QTest::newRow("one slot to nine") << std::size_t(1) << std::size_t(1) << std::size_t(9);
        QTest::newRow("across a block of 8") << std::size_t(7) << std::size_t(1) << std::size_t(10);
        QTest::newRow("across 64 and 512") << std::size_t(60) << std::size_t(13) << std::size_t(600);
        QTest::newRow("a batch at a time, past the exact limit") << std::size_t(100) << std::size_t(997)
                                                                 << std::size_t(40000);
    }
    void growingEqualsMadeAtItsSize()
    {
        QFETCH(std::size_t, start);
        QFETCH(std::size_t, step);
        QFETCH(std::size_t, end);
        Lcg random;
        Values truth(start, kNone);
        DecimatedSeries grown;
        grown.resetFrames(start);
        const auto fill = [&](std::size_t first, std::size_t count) {
            Values piece(count);
            for (double& value : piece)
                value = random.next() < 0.1 ? kNone : 100.0 * random.next();
            grown.setFrames(first, piece);
            std::copy(piece.begin(), piece.end(), truth.begin() + std::ptrdiff_t(first));
        };
        fill(0, start);
        for (std::size_t size = start; size < end;) {
            const std::size_t next = std::min(end, size + step);
            grown.growFrames(next);
            truth.resize(next, kNone);
            QCOMPARE(grown.slotCount(), next);
            // The new frames and the last old one, as a whole-video batch stores them.
            fill(size - 1, next - size + 1);
            size = next;
        }
        grown.growFrames(end - 1); // smaller: nothing changes
        QCOMPARE(grown.slotCount(), end);
        // Slots added with nothing stored after them (the record grew past a frame that
        // failed): the pyramid above the old values still holds them.
        grown.growFrames(end * 9);
        truth.resize(end * 9, kNone);

        const DecimatedSeries made = frameSeries(truth);
        QCOMPARE(grown.points(), made.points());
        QCOMPARE(grown.size(), made.size());
        QCOMPARE(grown.yRange()->min, made.yRange()->min);
        QCOMPARE(grown.yRange()->max, made.yRange()->max);
        for (int query = 0; query < 200; ++query) {
            std::size_t a = std::size_t(random.next() * double(end)), b = std::size_t(random.next() * double(end));
            if (a > b)
                std::swap(a, b);
            const auto got = grown.yRange(double(a), double(b)), expected = made.yRange(double(a), double(b));
            QCOMPARE(got.has_value(), expected.has_value());
            if (expected) {
                QCOMPARE(got->min, expected->min);
                QCOMPARE(got->max, expected->max);
            }
        }
        const DecimatedSeries::View view = wholeView(truth);
        QCOMPARE(grown.shown(view), made.shown(view));
        verifyCovers(truth, view, grown.shown(view));

        DecimatedSeries anyX;
        anyX.setPoints({{0.5, 1.0}});
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, anyX.growFrames(3));
    }
};

QTEST_APPLESS_MAIN(DecimatedSeriesTest)
#include "decimated_series_test.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/ImageViewBox.h"
#include "widgets/OverlayStyles.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"
#include "widgets/SignalImageItem.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <opencv2/core.hpp>

#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

// Exercises the ROI box, the image item, the zoomable view and the plot overlays through their
// public calls and through real mouse, wheel and paint events. Each table-driven test gets its
// rows from the slot of the same name ending in _data and runs once per row. Interaction tests
// build a ViewFixture, send events to its viewport and compare the resulting scene geometry, with
// viewportTransform() converting between the two coordinate systems. Signal spies are attached
// after setup, so their counts cover only the step under test.
Q_DECLARE_METATYPE(OverlayKind)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A shown view whose viewport is exactly `viewport` (no frame, no scroll bars),
// holding a grey frame that resetView has fitted.
struct ViewFixture {
    // The view is declared before the image, and the constructor hands the image to it. The
    // fixture keeps a plain pointer for later calls and never deletes the item itself.
    ImageViewBox view;
    SignalImageItem* image = new SignalImageItem;

    // With the default sizes the fit is exact in both directions: 400 / 200 and 200 / 100 both
    // give two screen pixels per frame pixel. The drag and wheel tables below are worked out for
    // that scale.
    explicit ViewFixture(QSize viewport = QSize(400, 200), cv::Size frame = cv::Size(200, 100))
    {
        view.resize(viewport);
        view.addItem(image);
        image->setImage(cv::Mat(frame, CV_8UC1, cv::Scalar(128)));
        view.show();
        // A timeout here only logs a warning, so the test carries on and its own checks decide the
        // result.
        if (!QTest::qWaitForWindowExposed(&view))
            qWarning("view not exposed");
        // This also switches automatic ranging off, as newFrameAndZoom checks, so items added
        // afterwards by a test do not shift the scale its numbers assume.
        view.resetView();
    }

    // The transform is read again on every call, so the result follows any pan or zoom made since
    // the last one.
    QPointF toView(QPointF scene) const { return view.viewportTransform().map(scene); }
    QPointF toScene(QPointF viewport) const { return view.viewportTransform().inverted().map(viewport); }
    // Mouse events take whole pixels, so the mapped point is rounded. At two screen pixels per
    // frame pixel only half steps are exact: y = 30.5 becomes 61, while 30.25 becomes 60.5 and has
    // to round.
    QPoint at(QPointF scene) const { return toView(scene).toPoint(); }

    // Presses the left button at one scene point, moves to another in two steps and releases.
    void drag(QPointF from, QPointF to)
    {
        QWidget* vp = view.viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, at(from));
        // Equal points give a press and release with no move between them, which is how the tables
        // express a plain click.
        if (to != from) {
            QTest::mouseMove(vp, at((from + to) / 2));
            QTest::mouseMove(vp, at(to));
        }
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at(to));
    }
};

bool near(QPointF a, QPointF b, double tol = 1e-6)
{
    // The tolerance is absolute, applies to each axis separately and includes the limit itself. A
    // NaN coordinate makes the comparison false.
    return std::abs(a.x() - b.x()) <= tol && std::abs(a.y() - b.y()) <= tol;
}

bool near(QRectF a, QRectF b, double tol = 1e-6)
{
    // Comparing corners instead of origin and size means an error in the width shows up as an
    // error in the right edge, in the same units as the tolerance.
    return near(a.topLeft(), b.topLeft(), tol) && near(a.bottomRight(), b.bottomRight(), tol);
}

// Bounding box of the pixels that differ from the background colour.
QRect drawnBox(const QImage& img, QRgb background)
{
    // A default QRect is null, and uniting it with a pixel yields just that pixel. If nothing was
    // drawn the box stays empty, which the caller checks before measuring it.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Distinct values of a 3 x 5 picture; the odd width gives unaligned rows.
int value(int r, int c)
{
    // The values run from 10 at (0, 0) to 220 at (2, 4), so v and 255 - v both fit in a byte and
    // neither is ever 0. A pixel left at the black fill therefore cannot pass for a drawn one.
    return 10 + 15 * (r * 5 + c);
}
} // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test, filling its
// table first from the matching _data slot. Renaming one slot of such a pair without the other
// leaves the test with no rows to fetch.
class PictureWidgetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resetROI_data();
    void resetROI();
    void heightCommands_data();
    void heightCommands();
    void regionChangedOnlyOnChange_data();
    void regionChangedOnlyOnChange();
    void dragSnapsAndStaysInBounds_data();
    void dragSnapsAndStaysInBounds();

    void imagePixelGeometry_data();
    void imagePixelGeometry();
    void unsupportedMatrixKeepsImage_data();
    void unsupportedMatrixKeepsImage();
    void imageActuallyChangedOnlyWhenDrawn_data();
    void imageActuallyChangedOnlyWhenDrawn();
    void paintFailureIsCaught();

    void resetViewFitsExactly_data();
    void resetViewFitsExactly();
    void newFrameAndZoom_data();
    void newFrameAndZoom();
    void wheelZoomsAboutCursor_data();
    void wheelZoomsAboutCursor();
    void dragPansUnlessItemTakesIt_data();
    void dragPansUnlessItemTakesIt();

    void overlayStyleTable_data();
    void overlayStyleTable();
    void overlayFactoryRejectsWrongNames();
    void plotDataChanges_data();
    void plotDataChanges();
    void marksKeepScreenSize_data();
    void marksKeepScreenSize();
};

// ---- ROIBox ---------------------------------------------------------------

void PictureWidgetsTest::resetROI_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QRectF>("region");

    // The box takes the middle half of the frame in each direction: 600 / 4 = 150 and 338 / 4 =
    // 84.5 for the origin, 300 x 169 for the size. The half pixel in 84.5 is kept, so this call
    // does not snap.
    QTest::newRow("welcome picture") << 600.0 << 338.0 << QRectF(150, 84.5, 300, 169);
    QTest::newRow("full HD frame") << 1920.0 << 1080.0 << QRectF(480, 270, 960, 540);
}

void PictureWidgetsTest::resetROI()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QRectF, region);

    // The starting box differs from both expected regions in position and size, so the first
    // resetROI has to change both.
    ROIBox roi(QPointF(0, 0), QSizeF(10, 10));
    QSignalSpy changed(&roi, &ROIBox::sigRegionChanged);
    roi.resetROI(width, height);
    QCOMPARE(roi.pos(), region.topLeft());
    QCOMPARE(roi.size(), region.size());
    QCOMPARE(changed.count(), 1); // position and size change together: one notification
    // Repeating the call with the same frame size changes nothing, so the count must stay at one.
    roi.resetROI(width, height);
    QCOMPARE(changed.count(), 1);
}

void PictureWidgetsTest::heightCommands_data()
{
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("grows");
    QTest::addColumn<int>("shrinks");
    QTest::addColumn<double>("expected");
    QTest::addColumn<int>("notifications");

    // Each command changes the height by half a pixel, so three calls take 100 to 101.5 and each
    // one notifies.
    QTest::newRow("three baseline-down") << 100.0 << 3 << 0 << 101.5 << 3;
    QTest::newRow("three baseline-up") << 100.0 << 0 << 3 << 98.5 << 3;
    // The first shrink goes from 1.5 to the minimum of 1.0. The other two leave the height there
    // and must stay silent, hence one notification for three calls.
    QTest::newRow("up stops at one pixel") << 1.5 << 0 << 3 << 1.0 << 1;
    // The box starts at y = 50, so its bottom edge goes from 149.5 to 150 and then to 150.5, half
    // a pixel beyond the bounds set in the test.
    QTest::newRow("grow past the bounds") << 99.5 << 2 << 0 << 100.5 << 2;
}

void PictureWidgetsTest::heightCommands()
{
    QFETCH(double, height);
    QFETCH(int, grows);
    QFETCH(int, shrinks);
    QFETCH(double, expected);
    QFETCH(int, notifications);

    ROIBox roi(QPointF(10, 50), QSizeF(40, height));
    roi.setMaxBounds(QRectF(0, 0, 100, 150)); // the commands are not bounded
    QSignalSpy changed(&roi, &ROIBox::sigRegionChanged);
    for (int i = 0; i < grows; ++i)
        roi.grow();
    for (int i = 0; i < shrinks; ++i)
        roi.shrink();
    QCOMPARE(roi.size(), QSizeF(40, expected));
    // The origin must not move, so the height changes at the bottom edge only.
    QCOMPARE(roi.pos(), QPointF(10, 50));
    QCOMPARE(changed.count(), notifications);
}

void PictureWidgetsTest::regionChangedOnlyOnChange_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QRectF>("to");
    QTest::addColumn<int>("notifications");

    const QRectF same(5, 6, 20, 30);
    // Each row gives a complete region although setPos reads only its origin and setSize only its
    // size. The half that is not used must equal the starting box, because the test compares the
    // whole region afterwards.
    QTest::newRow("setPos unchanged") << "setPos" << same << 0;
    QTest::newRow("setPos moved") << "setPos" << same.translated(0.5, 0) << 1;
    QTest::newRow("setSize unchanged") << "setSize" << same << 0;
    QTest::newRow("setSize resized") << "setSize" << QRectF(5, 6, 20, 31) << 1;
    QTest::newRow("setRegion unchanged") << "setRegion" << same << 0;
    // Both the origin and the size differ here, yet a single notification is expected, so
    // setRegion must apply them together.
    QTest::newRow("setRegion moved and resized") << "setRegion" << QRectF(1, 2, 3, 4) << 1;
}

void PictureWidgetsTest::regionChangedOnlyOnChange()
{
    QFETCH(QString, call);
    QFETCH(QRectF, to);
    QFETCH(int, notifications);

    ROIBox roi(QPointF(5, 6), QSizeF(20, 30));
    QSignalSpy changed(&roi, &ROIBox::sigRegionChanged);
    if (call == "setPos")
        roi.setPos(to.topLeft());
    else if (call == "setSize")
        roi.setSize(to.size());
    else
        roi.setRegion(to.topLeft(), to.size());
    QCOMPARE(roi.region(), to);
    QCOMPARE(changed.count(), notifications);
}

void PictureWidgetsTest::dragSnapsAndStaysInBounds_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRectF>("region");

    // The box starts at (20.5, 30.25), 50 x 40, in a 200 x 100 frame shown at two
    // screen pixels per frame pixel, bounded by the frame.
    QTest::newRow("body right 10.5: origin snaps") << QPointF(45, 50) << QPointF(55.5, 50) << QRectF(31, 30, 50, 40);
    // The raw origin would be (170.5, 79.25). It is held at 200 - 50 = 150 and 100 - 40 = 60, so a
    // move stops at the frame edge without shrinking the box.
    QTest::newRow("body past right and bottom") << QPointF(45, 50) << QPointF(195, 99) << QRectF(150, 60, 50, 40);
    QTest::newRow("body past left and top") << QPointF(45, 50) << QPointF(5, 5) << QRectF(0, 0, 50, 40);
    // The fractional start survives a click, which shows that snapping happens only once the mouse
    // moves.
    QTest::newRow("click without moving") << QPointF(45, 50) << QPointF(45, 50) << QRectF(20.5, 30.25, 50, 40);
    // Resizing snaps the size and not the edge: the pointer at x = 100 gives a raw width of 100 -
    // 20.5 = 79.5, which becomes 80, while the origin keeps its fractions.
    QTest::newRow("bottom-right corner") << QPointF(70.5, 70.5) << QPointF(100, 90) << QRectF(20.5, 30.25, 80, 60);
    // The opposite corner (70.5, 70.25) stays fixed. The raw size is 60.5 x 50.25 and snaps to 61
    // x 50, and the origin follows from it: 70.5 - 61 = 9.5 and 70.25 - 50 = 20.25.
    QTest::newRow("top-left corner about bottom-right")
        << QPointF(20.5, 30.5) << QPointF(10, 20) << QRectF(9.5, 20.25, 61, 50);
    QTest::newRow("bottom edge keeps width") << QPointF(45.5, 70.5) << QPointF(60, 80) << QRectF(20.5, 30.25, 50, 50);
    QTest::newRow("left edge keeps height") << QPointF(20.5, 50.5) << QPointF(30, 10) << QRectF(29.5, 30.25, 41, 40);
    // Only 200 - 20.5 = 179.5 pixels are available to the right of the origin. The width ends at
    // 179, since rounding up to 180 would cross the bound.
    QTest::newRow("right edge past the bound") << QPointF(70.5, 50.5) << QPointF(230, 50) << QRectF(20.5, 30.25, 179, 40);
    // The edge cannot pass the opposite one: the height stops at one pixel and the fixed bottom at
    // 70.25 puts the top at 69.25.
    QTest::newRow("top edge beyond the bottom") << QPointF(45.5, 30.5) << QPointF(45.5, 90) << QRectF(20.5, 69.25, 50, 1);
}

void PictureWidgetsTest::dragSnapsAndStaysInBounds()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QRectF, region);

    ViewFixture f;
    auto* roi = new ROIBox(QPointF(20.5, 30.25), QSizeF(50, 40));
    roi->setMaxBounds(QRectF(0, 0, 200, 100));
    f.view.addItem(roi);
    // Confirms the scale that the table relies on, so a wrong fit is reported here and not as a
    // puzzling drag result.
    QVERIFY(near(f.toView(QPointF(200, 100)), QPointF(400, 200))); // two screen pixels per frame pixel
    const QRectF range = f.view.viewRange();

    QSignalSpy changed(roi, &ROIBox::sigRegionChanged);
    f.drag(from, to);
    QCOMPARE(roi->region(), region);
    // A drag sends two moves and either may notify, so the exact count is left open. What matters
    // is that there is a notification exactly when the final region differs from the start.
    QCOMPARE(changed.count() > 0, region != QRectF(20.5, 30.25, 50, 40));
    QVERIFY(near(f.view.viewRange(), range)); // the view did not pan
}

// ---- SignalImageItem ------------------------------------------------------

void PictureWidgetsTest::imagePixelGeometry_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("colour");

    QTest::newRow("grey matrix") << "grey" << false;
    QTest::newRow("blue-green-red matrix") << "bgr" << true;
    QTest::newRow("cut-out of a wider matrix") << "cutout" << false;
    QTest::newRow("QImage") << "qimage" << true;
}

void PictureWidgetsTest::imagePixelGeometry()
{
    QFETCH(QString, source);
    QFETCH(bool, colour);

    // 3 rows x 5 columns, every pixel distinct. In colour, blue = v and green = 255 - v.
    const auto expected = [&](int r, int c) {
        const int v = value(r, c);
        // The matrix stores blue, green, red while QColor takes red, green, blue. With red fixed
        // at 0 and blue at least 10, exchanging the two channels gives a visible mismatch.
        return colour ? QColor(0, 255 - v, v) : QColor(v, v, v);
    };
    SignalImageItem item;
    const uchar* pixels = nullptr;
    // Declared outside the branch so that the pixel buffer, and with it the saved pointer, stays
    // alive until the comparisons below.
    cv::Mat keep;
    if (source == "qimage") {
        QImage img(5, 3, QImage::Format_RGB32);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c)
                img.setPixelColor(c, r, expected(r, c));
        item.setImage(img);
    } else {
        cv::Mat big(5, 8, colour ? CV_8UC3 : CV_8UC1, cv::Scalar::all(0));
        // The cut-out shares the larger matrix's buffer, so its rows lie 8 bytes apart though only
        // 5 are used; reading it as tightly packed would skew the picture. The clone is
        // contiguous, with 5 or 15 bytes per row, which is not the multiple of four that QImage
        // assumes by default.
        keep = source == "cutout" ? big(cv::Rect(2, 1, 5, 3)) : big(cv::Rect(0, 0, 5, 3)).clone();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c) {
                const int v = value(r, c);
                if (colour)
                    keep.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(v), uchar(255 - v), 0);
                else
                    keep.at<uchar>(r, c) = uchar(v);
            }
        pixels = keep.data;
        item.setImage(keep);
    }
    QCOMPARE(item.boundingRect(), QRectF(0, 0, 5, 3));
    // The pointer stays null for the QImage row, which has no matrix to compare with.
    if (pixels) // the item shows the matrix's own pixels
        QCOMPARE(item.image().constBits(), pixels);

    QGraphicsScene scene;
    scene.addItem(&item);
    // Ten output pixels per image pixel. Offsets 0, 5 and 9 then sample both borders and the
    // middle of each square, so a half-pixel shift or smoothing between neighbours would show.
    QImage out(50, 30, QImage::Format_RGB32);
    out.fill(Qt::black);
    {
        // The painter ends with this block, before the output pixels are read.
        QPainter p(&out);
        scene.render(&p, QRectF(0, 0, 50, 30), QRectF(0, 0, 5, 3));
    }
    // A scene deletes the items it still holds. This one lives on the stack and outlives the
    // scene, so it has to be taken out first.
    scene.removeItem(&item);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) {
            // Every screen pixel of the square (c, r)-(c + 1, r + 1), edges included.
            for (int dy : {0, 5, 9})
                for (int dx : {0, 5, 9})
                    QCOMPARE(out.pixelColor(10 * c + dx, 10 * r + dy), expected(r, c));
        }
}

void PictureWidgetsTest::unsupportedMatrixKeepsImage_data()
{
    QTest::addColumn<int>("type");

    QTest::newRow("16-bit grey") << CV_16UC1;
    QTest::newRow("float grey") << CV_32FC1;
    QTest::newRow("two channels") << CV_8UC2;
    QTest::newRow("four channels") << CV_8UC4;
}

void PictureWidgetsTest::unsupportedMatrixKeepsImage()
{
    QFETCH(int, type);

    SignalImageItem item;
    const cv::Mat shown(3, 4, CV_8UC1, cv::Scalar(7));
    item.setImage(shown);
    // The rejected matrix is five columns wide against the four being shown, so the bounding
    // rectangle below would reveal an item that updated its size before throwing.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, item.setImage(cv::Mat(3, 5, type, cv::Scalar::all(1))));
    QCOMPARE(item.image().constBits(), shown.data);
    QCOMPARE(item.boundingRect(), QRectF(0, 0, 4, 3));
}

void PictureWidgetsTest::imageActuallyChangedOnlyWhenDrawn_data()
{
    QTest::addColumn<QString>("history");
    QTest::addColumn<int>("signals");

    QTest::newRow("image set") << "set" << 1;
    QTest::newRow("never set") << "" << 0;
    QTest::newRow("set then cleared") << "set clear" << 0;
    // An empty matrix counts as clearing the picture and does not throw, unlike the unsupported
    // types above.
    QTest::newRow("set then empty matrix") << "set empty" << 0;
}

void PictureWidgetsTest::imageActuallyChangedOnlyWhenDrawn()
{
    QFETCH(QString, history);
    QFETCH(int, signals);

    ViewFixture f; // the fixture's own frame is cleared first so only `item` can draw
    f.image->clear();
    auto* item = new SignalImageItem;
    f.view.addItem(item);
    for (const QString& step : history.split(' ', Qt::SkipEmptyParts)) {
        if (step == "set")
            item->setImage(cv::Mat(10, 10, CV_8UC1, cv::Scalar(50)));
        else if (step == "clear")
            item->clear();
        else
            item->setImage(cv::Mat());
    }
    QSignalSpy drawn(item, &SignalImageItem::sigImageActuallyChanged);
    // grab() paints synchronously, so the signal has been emitted by the time the count is read
    // and no event loop is needed.
    f.view.viewport()->grab();
    QCOMPARE(drawn.count(), signals);
}

void PictureWidgetsTest::paintFailureIsCaught()
{
    SignalImageItem item;
    // An image is required here, because without one painting does not emit the signal and the
    // handler would never throw.
    item.setImage(cv::Mat(2, 2, CV_8UC1, cv::Scalar(9)));
    // The connection is direct, so the exception travels out of the signal into the item's own
    // painting code. It has to be caught there and reported on standard output, and must not pass
    // through the scene's rendering.
    connect(&item, &SignalImageItem::sigImageActuallyChanged, this,
            [] { throw std::runtime_error("display handler broke"); });
    QGraphicsScene scene;
    scene.addItem(&item);

    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    QImage out(4, 4, QImage::Format_RGB32);
    {
        QPainter p(&out);
        scene.render(&p, QRectF(0, 0, 4, 4), QRectF(0, 0, 2, 2));
    }
    // Restored before the check, since a failing QVERIFY2 returns at once and would leave
    // std::cout writing to a buffer that no longer exists.
    std::cout.rdbuf(old);
    scene.removeItem(&item);
    QVERIFY2(captured.str().find("display handler broke") != std::string::npos, captured.str().c_str());
}

// ---- ImageViewBox ---------------------------------------------------------

void PictureWidgetsTest::resetViewFitsExactly_data()
{
    QTest::addColumn<QSize>("viewport");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRectF>("onScreen"); // where the frame lands in the viewport

    // The smaller of 400 / 200 = 2 and 200 / 50 = 4 sets the scale, so the frame fills the width,
    // is 100 pixels high and has (200 - 100) / 2 = 50 pixels above it.
    QTest::newRow("wide viewport") << QSize(400, 200) << QSize(200, 50) << QRectF(0, 50, 400, 100);
    QTest::newRow("tall viewport") << QSize(200, 300) << QSize(100, 100) << QRectF(0, 50, 200, 200);
    // 200 / 338 screen pixels per frame pixel: 355.03 wide, centred in 401.
    QTest::newRow("welcome picture, odd width")
        << QSize(401, 200) << QSize(600, 338) << QRectF(22.98520710059, 0, 355.02958579882, 200);
}

void PictureWidgetsTest::resetViewFitsExactly()
{
    QFETCH(QSize, viewport);
    QFETCH(QSize, frame);
    QFETCH(QRectF, onScreen);

    ViewFixture f(viewport, cv::Size(frame.width(), frame.height()));
    // An ROI inside the frame (its handles reach outside) and overlays do not widen the fit.
    auto* roi = new ROIBox;
    roi->resetROI(frame.width(), frame.height());
    f.view.addItem(roi);
    f.view.addItem(createScatterOverlay("edgedata"));
    auto* base = createScatterOverlay("basedata");
    // Both points lie half a pixel above the bottom edge, so their marks reach past the frame. If
    // overlays counted towards the bounds, the fit would grow.
    base->setData({1.5, frame.width() - 0.5}, {frame.height() - 0.5, frame.height() - 0.5});
    f.view.addItem(base);
    f.view.resetView();

    const QRectF frameRect(0, 0, frame.width(), frame.height());
    QVERIFY(near(f.view.childrenBounds(), frameRect));
    QVERIFY(near(QRectF(f.toView(frameRect.topLeft()), f.toView(frameRect.bottomRight())), onScreen, 1e-6));

    // Resizing the widget keeps the whole frame fitted.
    f.view.resize(viewport * 2);
    // Doubling the viewport doubles the scale, so the margins and the size double too: the first
    // row goes from y = 50, 400 x 100 to y = 100, 800 x 200. This must hold even though resetView
    // has turned automatic ranging off.
    QVERIFY(near(QRectF(f.toView(frameRect.topLeft()), f.toView(frameRect.bottomRight())),
                 QRectF(onScreen.topLeft() * 2, onScreen.size() * 2), 1e-6));
}

void PictureWidgetsTest::newFrameAndZoom_data()
{
    QTest::addColumn<bool>("resetFirst");
    QTest::addColumn<bool>("followsFrame");

    QTest::newRow("automatic range as created") << false << true;
    QTest::newRow("after resetView") << true << false;
}

void PictureWidgetsTest::newFrameAndZoom()
{
    QFETCH(bool, resetFirst);
    QFETCH(bool, followsFrame);

    ImageViewBox view;
    QVERIFY(view.autoRange());
    view.resize(400, 200);
    auto* image = new SignalImageItem;
    view.addItem(image);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    image->setImage(cv::Mat(100, 200, CV_8UC1, cv::Scalar(1)));
    // The 200 x 100 frame has the viewport's proportions, so the visible range is exactly the
    // frame, with no margins.
    QVERIFY(near(view.viewRange(), QRectF(0, 0, 200, 100)));
    if (resetFirst) {
        view.resetView();
        QVERIFY(!view.autoRange());
    }

    image->setImage(cv::Mat(200, 200, CV_8UC1, cv::Scalar(2)));
    // A 200 x 200 frame fits a 400 x 200 viewport at scale 1. The range is then 400 wide and
    // centred on the frame, so it starts at (200 - 400) / 2 = -100.
    const QRectF followed(-100, 0, 400, 200);
    // The two comparisons together demand either the new fit or the untouched old range; anything
    // in between fails.
    QCOMPARE(near(view.viewRange(), followed), followsFrame);
    QCOMPARE(near(view.viewRange(), QRectF(0, 0, 200, 100)), !followsFrame);

    // Zoom in with the wheel, then resetView fits the new frame again.
    const double width = view.viewRange().width();
    QWheelEvent wheel(QPointF(100, 50), view.viewport()->mapToGlobal(QPointF(100, 50)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    QVERIFY(view.viewRange().width() < width);
    view.resetView();
    QVERIFY(near(view.viewRange(), followed));
    QVERIFY(!view.autoRange());
}

void PictureWidgetsTest::wheelZoomsAboutCursor_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("zoomEnabled");
    QTest::addColumn<double>("widthRatio");

    // One notch is a delta of 120 and scales the visible width by 1 / 1.35, from 200 to about
    // 148.1. Two notches outwards multiply it by 1.35 twice, giving 364.5.
    QTest::newRow("zoom in one notch") << 120 << true << 1 / 1.35;
    QTest::newRow("zoom out two notches") << -240 << true << 1.35 * 1.35;
    QTest::newRow("zoom switched off") << 120 << false << 1.0;
}

void PictureWidgetsTest::wheelZoomsAboutCursor()
{
    QFETCH(int, delta);
    QFETCH(bool, zoomEnabled);
    QFETCH(double, widthRatio);

    ViewFixture f;
    f.view.setMouseEnabled(true, zoomEnabled);
    const QRectF before = f.view.viewRange();
    // Deliberately away from the centre (200, 100), because a zoom about the centre would keep the
    // middle fixed but move the scene point under this cursor.
    const QPointF cursor(123, 77);
    const QPointF under = f.toScene(cursor);
    QWheelEvent wheel(cursor, f.view.viewport()->mapToGlobal(cursor), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.view.viewport(), &wheel);

    const QRectF after = f.view.viewRange();
    QVERIFY(std::abs(after.width() / before.width() - widthRatio) < 1e-9);
    QVERIFY(std::abs(after.width() / after.height() - 2.0) < 1e-9); // square pixels
    QVERIFY(near(f.toScene(cursor), under, 1e-6));
}

void PictureWidgetsTest::dragPansUnlessItemTakesIt_data()
{
    QTest::addColumn<bool>("panEnabled");
    QTest::addColumn<bool>("onRoi");
    QTest::addColumn<QPointF>("rangeShift");
    QTest::addColumn<QPointF>("roiShift");

    // Dragging by (+40, +20) screen pixels, two screen pixels per frame pixel.
    QTest::newRow("background pans") << true << false << QPointF(-20, -10) << QPointF(0, 0);
    QTest::newRow("panning switched off") << false << false << QPointF(0, 0) << QPointF(0, 0);
    QTest::newRow("ROI body moves the ROI") << true << true << QPointF(0, 0) << QPointF(20, 10);
}

void PictureWidgetsTest::dragPansUnlessItemTakesIt()
{
    QFETCH(bool, panEnabled);
    QFETCH(bool, onRoi);
    QFETCH(QPointF, rangeShift);
    QFETCH(QPointF, roiShift);

    ViewFixture f;
    f.view.setMouseEnabled(panEnabled, true);
    auto* roi = new ROIBox(QPointF(100, 50), QSizeF(40, 30));
    f.view.addItem(roi);
    const QRectF range = f.view.viewRange();

    // (120, 65) is the middle of the ROI, clear of its edges and corners, so the press moves the
    // box and does not resize it.
    const QPointF start = onRoi ? QPointF(120, 65) : QPointF(20, 20);
    QWidget* vp = f.view.viewport();
    // Converted once, with the later positions given as pixel offsets. Panning changes the
    // transform during the drag, so converting scene points again, as ViewFixture::drag does,
    // would aim at shifted positions.
    const QPoint p = f.at(start);
    QTest::mousePress(vp, Qt::LeftButton, {}, p);
    QTest::mouseMove(vp, p + QPoint(20, 10));
    QTest::mouseMove(vp, p + QPoint(40, 20));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, p + QPoint(40, 20));

    QVERIFY(near(f.view.viewRange(), range.translated(rangeShift)));
    QCOMPARE(roi->pos(), QPointF(100, 50) + roiShift);
}

// ---- Overlays -------------------------------------------------------------

void PictureWidgetsTest::overlayStyleTable_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<OverlayKind>("kind");
    QTest::addColumn<double>("z");
    QTest::addColumn<QColor>("pen");
    QTest::addColumn<double>("penWidth");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<double>("size");

    const QColor red(172, 27, 44), green(0, 150, 57), blue(57, 73, 156), white(255, 255, 255), amber(230, 145, 0);
    const auto S = OverlayKind::Scatter;
    const auto C = OverlayKind::Curve;
    QTest::newRow("fitscatter1") << 0 << S << 21.0 << blue << 1.0 << blue << 3.0;
    QTest::newRow("fitscatter2") << 1 << S << 21.0 << blue << 1.0 << blue << 3.0;
    QTest::newRow("edgedata") << 2 << S << 21.0 << green << 1.0 << green << 3.0;
    QTest::newRow("edgedataleft") << 3 << S << 21.0 << green << 1.0 << green << 3.0;
    QTest::newRow("edgedataright") << 4 << S << 21.0 << green << 1.0 << green << 3.0;
    QTest::newRow("needledataright") << 5 << C << 22.0 << green << 3.0 << QColor() << 0.0;
    QTest::newRow("fitdataright") << 6 << C << 23.0 << green << 3.0 << QColor() << 0.0;
    QTest::newRow("fitdataleft") << 7 << C << 24.0 << green << 3.0 << QColor() << 0.0;
    QTest::newRow("linedataleft") << 8 << C << 26.0 << blue << 3.0 << QColor() << 0.0;
    QTest::newRow("linedataright") << 9 << C << 26.0 << red << 3.0 << QColor() << 0.0;
    QTest::newRow("baselinedata") << 10 << C << 25.0 << amber << 3.0 << QColor() << 0.0;
    QTest::newRow("basedata") << 11 << S << 30.0 << white << 1.0 << green << 5.0;
}

void PictureWidgetsTest::overlayStyleTable()
{
    QFETCH(int, order);
    QFETCH(OverlayKind, kind);
    QFETCH(double, z);
    QFETCH(QColor, pen);
    QFETCH(double, penWidth);
    QFETCH(QColor, fill);
    QFETCH(double, size);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QCOMPARE(overlayStyles().size(), std::size_t(12));
    QCOMPARE(overlayStyles().at(std::size_t(order)).name, name);

    std::unique_ptr<PlotDataItem> item;
    if (kind == OverlayKind::Scatter) {
        auto* scatter = createScatterOverlay(name);
        item.reset(scatter);
        QCOMPARE(scatter->brush().color(), fill);
        QCOMPARE(scatter->brush().style(), Qt::SolidPattern);
        QCOMPARE(scatter->size(), size);
        QCOMPARE(scatter->symbol(), ScatterSymbol::Circle);
    } else {
        item.reset(createCurveOverlay(name));
    }
    QCOMPARE(item->zValue(), z);
    QCOMPARE(item->pen().color(), pen);
    QCOMPARE(item->pen().widthF(), penWidth);
    QVERIFY(item->pen().isCosmetic());
    QVERIFY(item->isEmpty());
}

void PictureWidgetsTest::overlayFactoryRejectsWrongNames()
{
    // A known name of the wrong kind gives invalid_argument, while a name that is not in the table
    // gives out_of_range.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, createCurveOverlay("edgedata"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, createScatterOverlay("fitdataleft"));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, createScatterOverlay("edgedatamiddle"));
}

void PictureWidgetsTest::plotDataChanges_data()
{
    QTest::addColumn<std::vector<double>>("xs");
    QTest::addColumn<std::vector<double>>("ys");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<QRectF>("bounds"); // of the finite points; invalid when none

    QTest::newRow("points") << std::vector<double>{1.5, 5.5, 3.5} << std::vector<double>{8.5, 2.5, 4.5} << false
                            << QRectF(QPointF(1.5, 2.5), QPointF(5.5, 8.5));
    // The second point has a NaN x and the fourth an infinite y, so only (1.5, 2.5) and (5.5, 6.5)
    // form the bounds. All four still count in points(), since the test expects its size to match
    // the input.
    QTest::newRow("non-finite points left out")
        << std::vector<double>{1.5, kNaN, 5.5, 9.5} << std::vector<double>{2.5, 3.5, 6.5, INFINITY} << false
        << QRectF(QPointF(1.5, 2.5), QPointF(5.5, 6.5));
    QTest::newRow("empty") << std::vector<double>{} << std::vector<double>{} << false << QRectF();
    // The expected bounds are those of the data set beforehand by the test, because a rejected
    // call must leave the item as it was.
    QTest::newRow("lengths differ") << std::vector<double>{1, 2} << std::vector<double>{1} << true
                                    << QRectF(QPointF(0, 0), QPointF(10, 10));
}

void PictureWidgetsTest::plotDataChanges()
{
    QFETCH(std::vector<double>, xs);
    QFETCH(std::vector<double>, ys);
    QFETCH(bool, rejected);
    QFETCH(QRectF, bounds);

    for (PlotDataItem* item : {static_cast<PlotDataItem*>(createScatterOverlay("edgedata")),
                               static_cast<PlotDataItem*>(createCurveOverlay("fitdataleft"))}) {
        std::unique_ptr<PlotDataItem> owned(item);
        // Gives the item known contents before the spy is attached, so this change is not counted.
        item->setData({0, 10}, {0, 10});
        QSignalSpy changed(item, &PlotDataItem::sigPlotChanged);
        if (rejected) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, item->setData(xs, ys));
            QCOMPARE(changed.count(), 0);
        } else {
            item->setData(xs, ys);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(item->points().size(), qsizetype(xs.size()));
        }
        QCOMPARE(item->hasDataBounds(), bounds.isValid());
        if (bounds.isValid()) {
            QCOMPARE(item->dataBounds(), bounds);
            // The bounding rectangle may be larger than the data bounds, to leave room for the pen
            // and the marks, so only containment is required.
            QVERIFY(item->boundingRect().contains(bounds));
        } else {
            QVERIFY(item->boundingRect().isNull());
        }
        // Clearing always notifies, even an item that is already empty.
        item->clear();
        item->clear();
        // One notification from setData plus two from clearing, or just the two when setData
        // threw.
        QCOMPARE(changed.count(), rejected ? 2 : 3);
        QVERIFY(item->isEmpty());
    }
}

void PictureWidgetsTest::marksKeepScreenSize_data()
{
    QTest::addColumn<QString>("overlay");
    QTest::addColumn<double>("zoom"); // screen pixels per frame pixel
    QTest::addColumn<int>("across");  // expected drawn extent across the mark or line, screen pixels

    for (double zoom : {2.0, 8.0}) {
        // The extent is the mark size plus the one-pixel outline: 5 + 1 = 6 here and 3 + 1 = 4 for
        // edgedata. The line has only its pen width of 3.
        QTest::addRow("basedata mark at zoom %g", zoom) << "basedata" << zoom << 6;
        QTest::addRow("edgedata mark at zoom %g", zoom) << "edgedata" << zoom << 4;
        QTest::addRow("linedataright line at zoom %g", zoom) << "linedataright" << zoom << 3;
    }
}

void PictureWidgetsTest::marksKeepScreenSize()
{
    QFETCH(QString, overlay);
    QFETCH(double, zoom);
    QFETCH(int, across);

    ImageViewBox view;
    view.setBackgroundBrush(Qt::black); // basedata's outline is white
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Dividing the viewport by the zoom keeps its proportions, so the scale comes out as exactly
    // the zoom: at 8 the range is 50 x 25.
    view.setRange(QRectF(0, 0, 400 / zoom, 200 / zoom));
    // About a quarter of the way into the viewport, plus half a frame pixel: (50.5, 25.5) at zoom
    // 2, which lands on screen at (101, 51). Being off centre, it exposes marks that are scaled
    // about the wrong origin.
    const QPointF centre(200 / zoom / 2 + 0.5, 100 / zoom / 2 + 0.5);
    if (overlay == "linedataright") {
        auto* line = createCurveOverlay(overlay);
        line->setData({centre.x() - 10 / zoom, centre.x() + 10 / zoom}, {centre.y(), centre.y()});
        view.addItem(line);
    } else {
        auto* mark = createScatterOverlay(overlay);
        mark->setData({centre.x()}, {centre.y()});
        view.addItem(mark);
    }
    const QImage shot = view.viewport()->grab().toImage();
    const QRect box = drawnBox(shot, qRgb(0, 0, 0));
    QVERIFY(!box.isEmpty());
    // The mark's (or the horizontal line's) height does not grow with the zoom...
    QVERIFY2(std::abs(box.height() - across) <= 1, qPrintable(QString::number(box.height())));
    // ...and it sits on its point.
    const QPointF onScreen = view.viewportTransform().map(centre);
    // The conversion to QRectF keeps half pixels: a box starting at 10 with height 6 has its
    // centre at 13, where the integer QRect would give 12.
    QVERIFY(std::abs(QRectF(box).center().y() - onScreen.y()) <= 1.0);
    QVERIFY(std::abs(QRectF(box).center().x() - onScreen.x()) <= 1.0);
}

// Creates the QApplication that the widgets need before running the slots. The moc include after
// it is required because a Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(PictureWidgetsTest)
#include "picture_widgets_test.moc"

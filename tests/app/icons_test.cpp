// SPDX-License-Identifier: GPL-3.0-or-later
// The icon layer: every icon the program names resolves, icons are drawn in the
// requested colour only, keep their proportions, and flipped aliases are mirrors.
#include "util/Icons.h"
#include "util/Resources.h"

#include <QApplication>
#include <QImage>
#include <QtTest>

namespace {

// Side in pixels of the square most tests draw into. The limits below are tied to it: a twentieth
// of the area is 4096 / 20 = 204 pixels, and the centre lies at 32.
constexpr int kSide = 64;

// The conversion fixes the pixel layout the helpers and tests read. For this format pixel()
// returns the stored, premultiplied channels, which drawsOnlyTheRequestedColour depends on; plain
// ARGB32 would give unscaled colours and break its formula.
QImage drawn(const QString& set, const QString& name, const QColor& colour, int side = kSide)
{
    return Icons::pixmap(set, name, colour, QSize(side, side))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The smallest rectangle holding every pixel with some coverage.
QRect inkBounds(const QImage& image)
{
    // A null rectangle united with another gives the other, so the first inked pixel sets the
    // bounds. A fully transparent image leaves it null, with width and height 0.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Counts full coverage only, so soft edges and faint smears add nothing. A translucent colour
// would give 0 even for a well-drawn icon.
int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) == 255;
    return count;
}

// Mean difference of coverage per pixel, 0 to 255.
double meanAlphaDifference(const QImage& a, const QImage& b)
{
    // Both images must have the same size, because b is read at a's coordinates. Colour is
    // ignored. Two empty images give 0 / 0, which is not a number and fails either comparison made
    // with the result.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

} // namespace

// Qt Test pairs each test with the slot of the same name ending in _data and runs the test once
// per row. QFETCH finds a column by name and type, so both must match the addColumn calls.
class IconsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other slots, so the resources are registered before the first icon is
    // looked up.
    void initTestCase() { registerResources(); }

    void everyNamedIconResolves_data();
    void everyNamedIconResolves();
    void drawsOnlyTheRequestedColour_data();
    void drawsOnlyTheRequestedColour();
    void keepsTheIconsProportions_data();
    void keepsTheIconsProportions();
    void flippedAliasIsAMirrorOfItsParent_data();
    void flippedAliasIsAMirrorOfItsParent();
    void iconDrawsAtTheSizeAskedAndFadesWhenDisabled();
    void unknownIconsGiveNothing_data();
    void unknownIconsGiveNothing();
};

void IconsTest::everyNamedIconResolves_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("name");
    const QList<std::pair<const char*, QStringList>> named = {
        {"mdi", {"file-import", "content-save", "window-close", "theme-light-dark", "magnify-scan",
                 "aspect-ratio", "database-remove", "rounded-corner", "contrast-circle", "delete",
                 "cog", "record", "record-rec"}},
        {"fa", {"balance-scale", "sliders", "refresh", "arrow-up", "arrow-down", "fast-backward",
                "step-backward", "stop", "step-forward", "fast-forward", "camera", "video-camera"}},
        {"fa-solid", {"play"}},
        {"el", {"camera", "graph"}},
    };
    // The set is part of the row name because "camera" occurs in both "fa" and "el"; the name
    // alone would give two rows with the same label.
    for (const auto& [set, names] : named)
        for (const QString& name : names)
            QTest::addRow("%s %s", set, qPrintable(name)) << QString::fromLatin1(set) << name;
}

void IconsTest::everyNamedIconResolves()
{
    QFETCH(QString, set);
    QFETCH(QString, name);
    QVERIFY(Icons::exists(set, name));
    const QIcon icon = Icons::icon(set, name, Qt::black);
    QVERIFY(!icon.isNull());
    // A drawing that covers a real part of its square, not a blank or a speck.
    const QImage image = icon.pixmap(QSize(kSide, kSide)).toImage();
    // QIcon may return a pixmap smaller than the one asked for, so the exact size is checked
    // before the coverage limit, which assumes the full square.
    QCOMPARE(image.size(), QSize(kSide, kSide));
    QVERIFY2(opaquePixels(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)) > kSide * kSide / 20,
             "icon drawing is (almost) empty");
}

void IconsTest::drawsOnlyTheRequestedColour_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("colour");
    // The colours complement each other: against white a leftover black shape shows up, against
    // black a light one does, and the blue row has three different channels, so swapped channels
    // show too.
    QTest::newRow("red record-rec") << "mdi" << "record-rec" << QColor(Qt::red);
    QTest::newRow("grey record") << "mdi" << "record" << QColor(Qt::gray);
    QTest::newRow("white cog") << "mdi" << "cog" << QColor(Qt::white);
    QTest::newRow("black flipped arrow") << "fa" << "arrow-down" << QColor(Qt::black);
    QTest::newRow("blue play") << "fa-solid" << "play" << QColor(0x39, 0x49, 0x9c);
    QTest::newRow("green graph") << "el" << "graph" << QColor(0, 150, 57);
}

void IconsTest::drawsOnlyTheRequestedColour()
{
    QFETCH(QString, set);
    QFETCH(QString, name);
    QFETCH(QColor, colour);
    const QImage image = drawn(set, name, colour);
    // Without this a blank image would pass, since a transparent pixel matches the expected 0 in
    // every channel.
    QVERIFY(opaquePixels(image) > 0);
    // Premultiplied pixels of the colour at coverage a are colour * a / 255; anything
    // else is a stray colour (an undrawn currentColor, a stroke, a background).
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int a = qAlpha(p);
            // Adding 127 rounds to the nearest value: 57 at coverage 101 is 5757 / 255 = 22.6, and
            // (5757 + 127) / 255 gives 23. The tolerance of 1 below allows for a renderer that
            // rounds differently.
            const auto expected = [a](int c) { return (c * a + 127) / 255; };
            if (std::abs(qRed(p) - expected(colour.red())) > 1
                || std::abs(qGreen(p) - expected(colour.green())) > 1
                || std::abs(qBlue(p) - expected(colour.blue())) > 1)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3 at alpha %4")
                                     .arg(x).arg(y).arg(QColor(p).name()).arg(a)));
        }
    }
}

void IconsTest::keepsTheIconsProportions_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("viewBox");
    QTest::newRow("wide video-camera") << "fa" << "video-camera" << QSize(1792, 1280);
    QTest::newRow("tall step-backward") << "fa" << "step-backward" << QSize(1024, 1536);
    QTest::newRow("wide play") << "fa-solid" << "play" << QSize(448, 512);
}

void IconsTest::keepsTheIconsProportions()
{
    QFETCH(QString, set);
    QFETCH(QString, name);
    QFETCH(QSize, viewBox);
    const QRect ink = inkBounds(drawn(set, name, Qt::black));
    // The view box fitted into the square: 1792 x 1280 becomes 64 x 45.7, 1024 x 1536 becomes 42.7
    // x 64, and 448 x 512 becomes 56 x 64. Ink bounds are whole pixels and include partly covered
    // ones, hence the tolerance of 2.
    const QSizeF expected = QSizeF(viewBox).scaled(kSide, kSide, Qt::KeepAspectRatio);
    // The drawing fills its view box in these icons, so the ink has the view box's
    // proportions and is centred in the square.
    QVERIFY2(std::abs(ink.width() - expected.width()) <= 2, qPrintable(QString::number(ink.width())));
    QVERIFY2(std::abs(ink.height() - expected.height()) <= 2, qPrintable(QString::number(ink.height())));
    // center() is a whole pixel index, and adding 0.5 moves it to the middle of that pixel. Ink
    // from 0 to 63 has centre 31, so 31.5 is compared with 32.
    QVERIFY(std::abs(ink.center().x() + 0.5 - kSide / 2.0) <= 1.5);
    QVERIFY(std::abs(ink.center().y() + 0.5 - kSide / 2.0) <= 1.5);
}

void IconsTest::flippedAliasIsAMirrorOfItsParent_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("horizontal");
    QTest::newRow("arrow-down") << "arrow-down" << "arrow-up" << false;
    QTest::newRow("step-forward") << "step-forward" << "step-backward" << true;
    QTest::newRow("fast-forward") << "fast-forward" << "fast-backward" << true;
}

void IconsTest::flippedAliasIsAMirrorOfItsParent()
{
    QFETCH(QString, alias);
    QFETCH(QString, parent);
    QFETCH(bool, horizontal);
    const QImage flipped = drawn("fa", alias, Qt::black);
    const QImage original = drawn("fa", parent, Qt::black);
    // Exactly one axis is flipped: left to right when horizontal is true, otherwise top to bottom,
    // as for arrow-down.
    const QImage mirrored = original.mirrored(horizontal, !horizontal);
    const double toMirror = meanAlphaDifference(flipped, mirrored);
    const double toOriginal = meanAlphaDifference(flipped, original);
    // Equal to the mirror up to edge antialiasing, and plainly not the parent itself.
    QVERIFY2(toMirror < 1.0, qPrintable(QString::number(toMirror)));
    // Guards against an alias drawn without its flip. A mean of 20 over 4096 pixels equals about
    // 321 pixels changing from empty to opaque, while the limit of 1 above equals about 16.
    QVERIFY2(toOriginal > 20.0, qPrintable(QString::number(toOriginal)));
}

void IconsTest::iconDrawsAtTheSizeAskedAndFadesWhenDisabled()
{
    const QIcon icon = Icons::icon("mdi", "record", Qt::black);
    for (const int side : {15, 30, 256}) {
        const QImage image = icon.pixmap(QSize(side, side)).toImage();
        QCOMPARE(image.size(), QSize(side, side));
        // Drawn at that size, not scaled up from a small bitmap: the disc's edge
        // stays a thin antialiased band at every size.
        const QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int partial = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int a = qAlpha(premultiplied.pixel(x, y));
                partial += a > 0 && a < 255;
            }
        // A disc's outline is at most about 3.14 * side long, so a thin edge stays below 8 * side,
        // which is 2048 at 256 px. Enlarging a small bitmap widens the edge as well, so its count
        // grows with the square of the side.
        QVERIFY2(partial < side * 8, qPrintable(QStringLiteral("%1 px: %2").arg(side).arg(partial)));
    }

    const QImage normal = icon.pixmap(QSize(32, 32), QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage();
    const QRgb centre = normal.pixel(16, 16);
    const QRgb fadedCentre = disabled.pixel(16, 16);
    // The disc must be opaque here first, so that the lower alpha below can only come from the
    // disabled mode.
    QCOMPARE(qAlpha(centre), 255);
    QVERIFY(qAlpha(fadedCentre) > 0 && qAlpha(fadedCentre) < 160);
}

void IconsTest::unknownIconsGiveNothing_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("name");
    QTest::newRow("unknown name") << "mdi" << "no-such-icon";
    // Each half of these rows is close to something real: "cog" exists in "mdi", and "fa" has a
    // "camera" that the name with ".." would reach if it were joined into a path.
    QTest::newRow("unknown set") << "md" << "cog";
    QTest::newRow("icon of another set") << "el" << "cog";
    QTest::newRow("path in the name") << "mdi" << "../fa/camera";
    QTest::newRow("empty") << "" << "";
}

void IconsTest::unknownIconsGiveNothing()
{
    QFETCH(QString, set);
    QFETCH(QString, name);
    QVERIFY(!Icons::exists(set, name));
    // Must come before the call that warns. It absorbs one matching message and fails the test if
    // none arrives, so icon() and pixmap() each need their own.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unknown icon"));
    QVERIFY(Icons::icon(set, name, Qt::black).isNull());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unknown icon"));
    QVERIFY(Icons::pixmap(set, name, Qt::black, QSize(16, 16)).isNull());
}

// Supplies main() with the application object, which has to exist before a QPixmap is created.
QTEST_MAIN(IconsTest)
#include "icons_test.moc"

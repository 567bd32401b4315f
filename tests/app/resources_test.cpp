// SPDX-License-Identifier: GPL-3.0-or-later
// The resource bundle and the data files beside the executable: every alias opens
// and holds the picture formats the windows rely on, the start-up style sheet has its
// rules in order, and both style sheets parse.
#include "util/Resources.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Serves both ":/" aliases and paths on disk. A file that cannot be opened gives an empty array,
// the same as an empty file, so callers have to check the content before indexing into it.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// One style rule in normalised form, so that a comparison with the expected text does not depend
// on line breaks or indentation in the sheet.
struct Rule
{
    // The text before the brace. A comma-separated selector list stays one string and is not split
    // into several rules.
    QString selector;
    // Has no closing semicolon, and is empty for a rule without declarations.
    QString properties;
};

// Splits a style sheet into its rules, with comments removed and white space
// collapsed, properties joined as "name: value; name: value".
QList<Rule> rulesOf(QString text)
{
    text.remove(QRegularExpression(R"(/\*.*?\*/)", QRegularExpression::DotMatchesEverythingOption));
    QList<Rule> rules;
    // Each chunk is a rule without its closing brace: "QToolBar { border: none; }" leaves
    // "QToolBar { border: none; ", which becomes selector "QToolBar" and properties "border:
    // none".
    for (const QString& chunk : text.split(u'}', Qt::SkipEmptyParts)) {
        const qsizetype open = chunk.indexOf(u'{');
        // White space after the last closing brace forms a chunk with no opening brace. Skipping
        // it keeps the number of rules exact, which the "end" row of the order test relies on.
        if (open < 0)
            continue;
        QStringList properties;
        for (const QString& property : chunk.mid(open + 1).split(u';', Qt::SkipEmptyParts)) {
            // The piece after a final semicolon is blank and is dropped, so a rule reads the same
            // with or without that semicolon.
            const QString simplified = property.simplified();
            if (!simplified.isEmpty())
                properties << simplified;
        }
        rules.append({chunk.left(open).simplified(), properties.join(QStringLiteral("; "))});
    }
    return rules;
}

// Resolves against the folder of the executable, not the working directory, so the result is the
// same wherever the test is started from. The application object has to exist before the call.
QString dataFile(const QString& relative)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(relative);
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row. QFETCH looks a column up by name and type, so a renamed or retyped column has to
// change in both slots.
class ResourcesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the first data slot and test, so the ":/" aliases are registered by the time
    // they are looked up.
    void initTestCase() { registerResources(); }

    void everyAliasOpens_data();
    void everyAliasOpens();
    void applicationIconHoldsSevenSizes();
    void logosHaveTheirSizes_data();
    void logosHaveTheirSizes();
    void svgLogosAreOneColourInTheirViewBox_data();
    void svgLogosAreOneColourInTheirViewBox();
    void loadingAnimationLoopsThirtyFrames();
    void startupSheetRulesInOrder_data();
    void startupSheetRulesInOrder();
    void styleSheetsParse_data();
    void styleSheetsParse();
    void dataFilesLieBesideTheExecutable_data();
    void dataFilesLieBesideTheExecutable();
};

void ResourcesTest::everyAliasOpens_data()
{
    QTest::addColumn<QString>("alias");
    for (const char* alias : {":/nembra-icon", ":/nembra-logo-tagline", ":/nembra-logo",
                              ":/nembra-logo-blue-svg", ":/nembra-logo-white-svg",
                              ":/loading-animation", ":/velvet-stylesheet"})
        QTest::newRow(alias) << QString::fromLatin1(alias);
}

void ResourcesTest::everyAliasOpens()
{
    QFETCH(QString, alias);
    QFile file(alias);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    // An empty file opens without an error, so the size needs its own check.
    QVERIFY(file.size() > 0);
}

void ResourcesTest::applicationIconHoldsSevenSizes()
{
    // The alias has no file extension, so the reader has to recognise the format from the content.
    QImageReader reader(QStringLiteral(":/nembra-icon"));
    QCOMPARE(reader.format(), QByteArray("ico"));
    QCOMPARE(reader.imageCount(), 7);
    QList<int> sides;
    for (int i = 0; i < reader.imageCount(); ++i) {
        // The icon's pictures are selected by index before each read; a failed jump stops the test
        // instead of reading the same picture again.
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.width(), image.height());
        QVERIFY(image.hasAlphaChannel());
        // Transparent corners: the alpha channel is used, not just present.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        sides << image.width();
    }
    // Compares the order as well as the values: the icon has to store its pictures from smallest
    // to largest.
    QCOMPARE(sides, (QList<int>{16, 24, 32, 48, 64, 128, 256}));

    // A window icon offers the platform every size.
    const QList<QSize> available = QIcon(QStringLiteral(":/nembra-icon")).availableSizes();
    for (const int side : sides)
        QVERIFY2(available.contains(QSize(side, side)), qPrintable(QString::number(side)));
}

void ResourcesTest::logosHaveTheirSizes_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QSize>("size");
    // False means that the interlace byte is not looked at, not that the picture must be
    // non-interlaced.
    QTest::addColumn<bool>("interlaced");
    QTest::newRow("with tag line") << ":/nembra-logo-tagline" << QSize(630, 387) << false;
    QTest::newRow("plain") << ":/nembra-logo" << QSize(834, 447) << true;
}

void ResourcesTest::logosHaveTheirSizes()
{
    QFETCH(QString, alias);
    QFETCH(QSize, size);
    QFETCH(bool, interlaced);
    QImageReader reader(alias);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
    if (interlaced) {
        // The PNG header's interlace method byte: 1 is Adam7.
        const QByteArray bytes = readAll(alias);
        // The size check comes first, as it guards the access to byte 28. The signature takes 8
        // bytes and the chunk length 4, so the chunk type is at 12 and its data at 16. Width and
        // height take 8 bytes and four single-byte fields follow, which puts the interlace method
        // at 16 + 12 = 28.
        QVERIFY(bytes.size() > 28 && bytes.mid(12, 4) == "IHDR");
        QCOMPARE(int(bytes.at(28)), 1);
    }
}

void ResourcesTest::svgLogosAreOneColourInTheirViewBox_data()
{
    QTest::addColumn<QString>("alias");
    // Written in upper case because the pixel check compares it exactly with an upper-cased colour
    // name; the attribute check ignores case.
    QTest::addColumn<QString>("fill");
    QTest::newRow("blue") << ":/nembra-logo-blue-svg" << "#39499C";
    QTest::newRow("white") << ":/nembra-logo-white-svg" << "#FFFFFF";
}

void ResourcesTest::svgLogosAreOneColourInTheirViewBox()
{
    QFETCH(QString, alias);
    QFETCH(QString, fill);
    QSvgRenderer renderer(alias);
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 300, 165));

    // Every drawn element is filled with the colour and has no stroke.
    QXmlStreamReader xml(readAll(alias));
    int shapes = 0;
    while (!xml.atEnd()) {
        // Apart from the root, every start element counts as a shape, so a group or title element
        // would also need the fill attribute to pass.
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() == u"svg")
            continue;
        ++shapes;
        const auto attributes = xml.attributes();
        // A missing attribute reads as empty text and fails, so a fill inherited from a parent or
        // set through a style attribute does not count.
        QVERIFY2(attributes.value("fill").compare(fill, Qt::CaseInsensitive) == 0,
                 qPrintable(xml.name().toString()));
        QVERIFY(!attributes.hasAttribute("stroke"));
    }
    // The loop also ends at malformed XML, which would leave later elements unchecked; this tells
    // that case from a real end of document.
    QVERIFY(!xml.hasError());
    QVERIFY(shapes > 0);

    // And what it draws is that colour only.
    QImage image(600, 330, QImage::Format_ARGB32);
    // A new QImage has undefined content, and leftover pixels could be taken for drawn ones. The
    // 600 by 330 canvas is the 300 by 165 view box doubled, so the drawing keeps its proportions.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Smoothed edges are partly transparent and blending may round their colour, so the
            // comparison is limited to fully opaque pixels.
            if (qAlpha(p) == 255) {
                ++opaque;
                QCOMPARE(QColor(p).name().toUpper(), fill);
            }
        }
    // Without this, an empty drawing would pass the loop. The limit is 600 * 330 / 20 = 9900
    // pixels, one twentieth of the canvas.
    QVERIFY(opaque > image.width() * image.height() / 20);
}

void ResourcesTest::loadingAnimationLoopsThirtyFrames()
{
    const QString alias = QStringLiteral(":/loading-animation");
    const QByteArray bytes = readAll(alias);
    // Also stops an unreadable file, whose array is empty, before byte 10 is accessed.
    QCOMPARE(bytes.left(6), QByteArray("GIF89a"));
    // Logical screen descriptor: a global colour table (flag 0x80) of 2^(n+1) = 256.
    const auto packed = static_cast<unsigned char>(bytes.at(10));
    // Byte 10 follows the six signature bytes and two 2-byte numbers, the width and height.
    QVERIFY(packed & 0x80);
    // The low three bits must be 7, as 2 << 7 = 256.
    QCOMPARE(2 << (packed & 0x07), 256);

    QImageReader reader(alias);
    QCOMPARE(reader.format(), QByteArray("gif"));
    QCOMPARE(reader.size(), QSize(184, 184));
    QCOMPARE(reader.imageCount(), 30);
    int frames = 0;
    while (reader.canRead()) {
        const QImage frame = reader.read();
        // A frame that fails to decode ends the loop, and the count below then reports the
        // shortfall.
        if (frame.isNull())
            break;
        ++frames;
        // Asked after the read, so it belongs to the frame just decoded. The unit is milliseconds,
        // while GIF stores hundredths of a second: 30 and 40 stand for stored values of 3 and 4.
        const int delay = reader.nextImageDelay();
        QVERIFY2(delay == 30 || delay == 40, qPrintable(QString::number(delay)));
    }
    QCOMPARE(frames, 30);

    QMovie movie(alias);
    QVERIFY(movie.isValid());
    QCOMPARE(movie.loopCount(), -1); // forever
}

void ResourcesTest::startupSheetRulesInOrder_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("properties");
    // Listed in sheet order and in the form rulesOf produces. QGroupBox occurs twice, so a rule is
    // found by its position and not by its selector; order matters because a later rule overrides
    // an equally specific earlier one.
    const QList<std::pair<const char*, const char*>> table = {
        {"SplashProgress", "color: white; font-weight: bold; text-align: center; min-width: 600px; max-width: 600px; border-radius: 3px"},
        {"SplashProgress::chunk", "background-color: #39499c; border-radius: 3px"},
        {"QGroupBox", "background-color: palette(alternate-base); border: 1px solid palette(midlight); margin-top: 16px"},
        {"QGroupBox::title", "background-color: transparent"},
        {"QToolBar", "border: none"},
        {"QTabBar", "background-color: transparent"},
        {"QTabBar::tab", "padding: 4px 6px; background-color: transparent; border-bottom: 2px solid transparent"},
        {"QTabBar::tab:selected, QTabBar::tab:hover", "color: palette(text); border-bottom: 2px solid palette(highlight)"},
        {"QTabBar::tab:selected:disabled", "border-bottom: 2px solid palette(light)"},
        {"QScrollBar:vertical", "background: palette(base); border-top-right-radius: 2px; border-bottom-right-radius: 2px; width: 16px; margin: 0px"},
        {"QScrollBar::handle:vertical", "background-color: palette(alternate-base); border-radius: 2px; min-height: 20px; margin: 2px 4px 2px 4px"},
        {"QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover, QScrollBar::handle:vertical:pressed, QScrollBar::handle:horizontal:pressed", "background-color: palette(midlight)"},
        {"QScrollBar::add-line:vertical", "background: none; height: 0px; subcontrol-position: right; subcontrol-origin: margin"},
        {"QScrollBar::sub-line:vertical", "background: none; height: 0px; subcontrol-position: left; subcontrol-origin: margin"},
        {"QScrollBar:horizontal", "background: palette(base); height: 16px; margin: 0px"},
        {"QScrollBar::handle:horizontal", "background-color: palette(alternate-base); border-radius: 2px; min-width: 20px; margin: 4px 2px 4px 2px"},
        {"QScrollBar::add-line:horizontal", "background: none; width: 0px; subcontrol-position: bottom; subcontrol-origin: margin"},
        {"QScrollBar::sub-line:horizontal", "background: none; width: 0px; subcontrol-position: top; subcontrol-origin: margin"},
        {"QScrollArea", "border-style: none"},
        {"QScrollArea > QWidget > QWidget", "background-color: palette(alternate-base)"},
        {"QSlider::handle:horizontal", "border-radius: 5px; background-color: palette(light); max-height: 20px"},
        {"QSlider::add-page:horizontal", "background: palette(base)"},
        {"QSlider::sub-page:horizontal", "background: palette(highlight)"},
        {"QSlider::sub-page:horizontal:disabled", "background-color: palette(light)"},
        {"QGroupBox", "font-weight: bold; border-radius: 2"},
        {"ResultLabel", "font-size: 10; font-weight: bold"},
    };
    // Row names count from 1 while the index counts from 0. The number also keeps the two
    // QGroupBox rows apart.
    for (int i = 0; i < table.size(); ++i)
        QTest::addRow("%d %s", i + 1, table[i].first)
            << i << QString::fromLatin1(table[i].first) << QString::fromLatin1(table[i].second);
    // The empty selector marks this row as the count check, with the table size, 26, as its index.
    QTest::addRow("end") << int(table.size()) << QString() << QString();
}

void ResourcesTest::startupSheetRulesInOrder()
{
    QFETCH(int, index);
    QFETCH(QString, selector);
    QFETCH(QString, properties);
    const QList<Rule> rules = rulesOf(QString::fromUtf8(readAll(":/velvet-stylesheet")));
    if (selector.isEmpty()) {
        QCOMPARE(rules.size(), index); // nothing after the last rule
        return;
    }
    // A sheet with too few rules, or one that could not be read, fails at this check instead of
    // indexing past the end of the list.
    QVERIFY(index < rules.size());
    QCOMPARE(rules[index].selector, selector);
    QCOMPARE(rules[index].properties, properties);
}

void ResourcesTest::styleSheetsParse_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("start-up sheet") << ":/velvet-stylesheet";
    QTest::newRow("theme sheet") << dataFile("resources/velvet/resources/style.qss");
}

void ResourcesTest::styleSheetsParse()
{
    QFETCH(QString, path);
    const QString sheet = QString::fromUtf8(readAll(path));
    // An unreadable file gives empty text, which would raise no parse warning.
    QVERIFY(!sheet.isEmpty());
    // Qt reports a sheet it cannot parse only as a warning when it is applied.
    QTest::failOnWarning(QRegularExpression("style ?sheet", QRegularExpression::CaseInsensitiveOption));
    // The warning trap has to be set before this call, or a message raised while applying the
    // sheet would be missed.
    qApp->setStyleSheet(sheet);
    QGroupBox box(QStringLiteral("Results"));
    // Polishing resolves the sheet for this widget, so its font reflects the rules when it is
    // checked below.
    box.ensurePolished();
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Both sheets make the group-box title bold.
    QVERIFY(box.font().bold());
    // The sheet belongs to the whole application, so it is removed before the next row applies its
    // own.
    qApp->setStyleSheet(QString());
}

void ResourcesTest::dataFilesLieBesideTheExecutable_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QSize>("size");
    QTest::newRow("ana-screen") << "resources/image/ana-screen.png" << QSize(1920, 1080);
    QTest::newRow("capture-screen") << "resources/image/capture-screen.png" << QSize(1920, 1080);
    QTest::newRow("snapshot") << "resources/image/snapshot.png" << QSize(1920, 1080);
    // The default QSize is invalid and marks a file that is not a picture. For this one existence
    // alone is checked.
    QTest::newRow("style.qss") << "resources/velvet/resources/style.qss" << QSize();
    QTest::newRow("LICENSE.txt") << "LICENSE.txt" << QSize();
}

void ResourcesTest::dataFilesLieBesideTheExecutable()
{
    QFETCH(QString, relative);
    QFETCH(QSize, size);
    const QString path = dataFile(relative);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    if (size.isValid()) {
        // Compares the dimensions the reader reports, without a full decode of the picture.
        QImageReader reader(path);
        QCOMPARE(reader.size(), size);
    } else if (relative == "LICENSE.txt") {
        const QByteArray text = readAll(path);
        QVERIFY(text.contains("GPL-3.0-or-later"));
        QVERIFY(text.contains("GNU GENERAL PUBLIC LICENSE"));
    }
}

QTEST_MAIN(ResourcesTest)
#include "resources_test.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Resources.h"
#include "views/Console.h"
#include "widgets/MessageText.h"

#include <QScrollBar>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTime>
#include <QtTest>

// Tests the console from the inside out: first the HTML made for one line, then how that HTML
// looks once it is in the document, then how the whole widget scrolls. The first two run from data
// tables and use MessageText alone; the last shows a real Console and adds lines through
// updateConsole. Each test builds its own widgets, so only the setup in initTestCase is shared.
class ConsoleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Redirects the standard locations to test ones, so it has to run before other code asks
        // for a path.
        QStandardPaths::setTestModeEnabled(true);
        registerResources();
    }

    void lineFormat_data();
    void lineFormat();
    void appendedLineRendering_data();
    void appendedLineRendering();
    void keepsEveryLineAndFollowsTheNewestFromTheBottom();
};

void ConsoleTest::lineFormat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("line");

    QTest::newRow("green, morning") << "Load Complete" << "g" << QTime(9, 5, 59)
                                    << "09:05: <span style='color:#009639'>Load Complete</span>";
    QTest::newRow("blue, afternoon") << "Connecting..." << "b" << QTime(14, 7, 1)
                                     << "14:07: <span style='color:#39499C'>Connecting...</span>";
    QTest::newRow("red, midnight") << "Load cancelled" << "r" << QTime(0, 0)
                                   << "00:00: <span style='color:#AC1B2C'>Load cancelled</span>";
    QTest::newRow("unknown code is black") << "x" << "q" << QTime(23, 59, 59)
                                           << "23:59: <span style='color:#000000'>x</span>";
    QTest::newRow("code is case-sensitive") << "x" << "G" << QTime(12, 0)
                                            << "12:00: <span style='color:#000000'>x</span>";
    QTest::newRow("no code") << "Unable to update frame" << QString() << QTime(9, 5)
                             << "09:05: Unable to update frame";
    QTest::newRow("empty code") << "Unable to update frame" << "" << QTime(9, 5) << "09:05: Unable to update frame";
    // Messages are plain text: file names and text from files are shown as they are.
    QTest::newRow("markup shown as text") << "<b>bold</b> & co" << "r" << QTime(10, 30)
                                          << "10:30: <span style='color:#AC1B2C'>&lt;b&gt;bold&lt;/b&gt; &amp; co</span>";
    QTest::newRow("uncoloured markup shown as text") << "Could not load <i>.png" << "" << QTime(10, 30)
                                                     << "10:30: Could not load &lt;i&gt;.png";
}

void ConsoleTest::lineFormat()
{
    QFETCH(QString, text);
    QFETCH(QString, colour);
    QFETCH(QTime, time);
    QFETCH(QString, line);
    // The time is passed in rather than read from the clock, so the complete string can be
    // compared exactly.
    QCOMPARE(MessageText::formatLine(text, colour, time), line);
}

void ConsoleTest::appendedLineRendering_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("shown");     // the message as the reader sees it
    QTest::addColumn<QColor>("foreground"); // invalid: the default text colour
    QTest::addColumn<bool>("bold");

    QTest::newRow("green") << "Load Complete" << "g" << "Load Complete" << QColor(0, 150, 57) << false;
    QTest::newRow("blue") << "Connecting..." << "b" << "Connecting..." << QColor(57, 73, 156) << false;
    QTest::newRow("red") << "Load cancelled" << "r" << "Load cancelled" << QColor(172, 27, 44) << false;
    QTest::newRow("other code") << "x" << "q" << "x" << QColor(0, 0, 0) << false;
    QTest::newRow("no code") << "Unable to update frame" << "" << "Unable to update frame" << QColor() << false;
    QTest::newRow("markup shown as text") << "<b>bold</b>" << "" << "<b>bold</b>" << QColor() << false;
    QTest::newRow("coloured markup shown as text") << "a < b.png" << "r" << "a < b.png" << QColor(172, 27, 44) << false;
}

// The line lands in the document as a paragraph of its own: the time stamp in the
// default colour, the message in the code's colour.
void ConsoleTest::appendedLineRendering()
{
    QFETCH(QString, text);
    QFETCH(QString, colour);
    QFETCH(QString, shown);
    QFETCH(QColor, foreground);
    QFETCH(bool, bold);

    MessageText edit;
    // addText is given no time, so the clock is read on both sides of the call. If the minute
    // turns in between, say from 09:05 to 09:06, either stamp is accepted.
    const QString before = QTime::currentTime().toString(QStringLiteral("HH:mm"));
    edit.addText(text, colour);
    const QString after = QTime::currentTime().toString(QStringLiteral("HH:mm"));

    const QTextBlock block = edit.document()->lastBlock();
    const QString line = block.text();
    QVERIFY2(line == before + QStringLiteral(": ") + shown || line == after + QStringLiteral(": ") + shown,
             qPrintable(line));

    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        // The stamp "HH:mm: " takes seven characters, offsets 0 to 6 in the block, so a fragment
        // counts as stamp when it starts before offset 7. Fragment positions count from the start
        // of the document, hence the block's own position is added. Without a colour or markup,
        // stamp and message share one format and may form a single fragment, which then counts as
        // stamp.
        const bool stamp = fragment.position() < block.position() + 7;
        if (stamp || !foreground.isValid()) {
            // Looks for the property itself because an unset foreground also reads back as black,
            // which would be indistinguishable from the explicit black of an unknown code.
            QVERIFY2(!format.hasProperty(QTextFormat::ForegroundBrush), qPrintable(fragment.text()));
        } else {
            QCOMPARE(format.foreground().color(), foreground);
        }
        if (!stamp)
            QCOMPARE(format.fontWeight() == QFont::Bold, bold);
    }
}

void ConsoleTest::keepsEveryLineAndFollowsTheNewestFromTheBottom()
{
    Console console;
    QCOMPARE(console.maximumWidth(), 300);
    QVERIFY(console.console_edit->isReadOnly());
    console.resize(300, 200);
    console.show();
    // The scroll bar checks below need the real layout, which is only dependable once the window
    // is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    QCOMPARE(console.console_edit->document()->firstBlock().text(), QStringLiteral(">>> Console Output"));

    QScrollBar* bar = console.console_edit->verticalScrollBar();
    // Far more lines than fit in a height of 200, alternating between no colour and green so that
    // both kinds of line take part.
    for (int i = 0; i < 200; ++i)
        console.updateConsole(QStringLiteral("line %1").arg(i), i % 2 ? QStringLiteral("g") : QString());
    // The heading plus 200 lines, which shows that old lines are not trimmed and that each message
    // adds exactly one block.
    QCOMPARE(console.console_edit->document()->blockCount(), 201);
    // Without something to scroll, value and maximum would both be 0 and the next check would pass
    // whatever the console did.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // A user reading older lines keeps their place when a line arrives.
    bar->setValue(10);
    console.updateConsole(QStringLiteral("while reading"), QStringLiteral("r"));
    // Only the end is compared, as the line starts with the current time.
    QVERIFY(console.console_edit->document()->lastBlock().text().endsWith(QStringLiteral(": while reading")));
    QCOMPARE(bar->value(), 10);

    // Back at the bottom, the view follows the newest line again.
    bar->setValue(bar->maximum());
    console.updateConsole(QStringLiteral("newest"), QStringLiteral("r"));
    QCOMPARE(bar->value(), bar->maximum());
    // cursorRect gives viewport coordinates, so it can be tested against the viewport's rectangle
    // directly. This proves that the last line is really in view, beyond the bar standing at its
    // maximum.
    const QRect newest = console.console_edit->cursorRect(
        QTextCursor(console.console_edit->document()->lastBlock()));
    QVERIFY(console.console_edit->viewport()->rect().contains(newest));
}

QTEST_MAIN(ConsoleTest)
#include "console_test.moc"

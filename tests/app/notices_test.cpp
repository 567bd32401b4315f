// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ScriptedDialogs.h"
#include "widgets/LoadingGif.h"
#include "widgets/MessageDialog.h"
#include "widgets/NotifyUser.h"

#include <QDialogButtonBox>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextEdit>
#include <QWidget>
#include <QtTest>

namespace {
// The tests never rely on the bundled animation: a missing file gives an empty indicator.
const QString kNoAnimation = QStringLiteral(":/no-such-animation.gif");
} // namespace

// Checks how the busy indicator, the notice box and the scrolling message dialog behave as
// widgets. Indicator tests build real windows and read back position, visibility and movie state.
// Two dialog tests install a ScriptedDialogs first, so each show() returns without a user and
// leaves a record of what would have appeared; the layout test shows its dialog for real instead.
// Functions ending in _data supply rows to the test of the same name, which runs once per row.
class NoticesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests and moves QStandardPaths locations to test directories, away from
    // the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void loadingGifPlacement_data();
    void loadingGifPlacement();
    void loadingGifIsChildOverlay();
    void loadingGifDurationStopsIt();
    void notifyUserGoesThroughSeam_data();
    void notifyUserGoesThroughSeam();
    void messageDialogGoesThroughSeam();
    void messageDialogScrollsAndKeepsOkAtBottom();
};

void NoticesTest::loadingGifPlacement_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");

    // Expected positions follow (frame - size) / 2 across and (frame - size) / 2.5 down: 900 / 2 =
    // 450 and 500 / 2.5 = 200.
    QTest::newRow("default size") << QSize(1000, 600) << QSize(100, 100) << QPoint(450, 200);
    // Truncation is toward zero: (91 - 100) / 2 = -4.5 gives -4, where rounding down would give
    // -5.
    QTest::newRow("narrow frame") << QSize(91, 600) << QSize(100, 100) << QPoint(-4, 200);
    QTest::newRow("low frame") << QSize(1000, 90) << QSize(100, 100) << QPoint(450, -4);
    // (99 - 100) / 2.5 = -0.4 becomes 0, so a frame slightly too low does not yet give a negative
    // position.
    QTest::newRow("just too low") << QSize(1000, 99) << QSize(100, 100) << QPoint(450, 0);
    QTest::newRow("halves truncated") << QSize(1001, 601) << QSize(100, 100) << QPoint(450, 200);
    QTest::newRow("own size") << QSize(800, 500) << QSize(50, 20) << QPoint(375, 192);
}

void NoticesTest::loadingGifPlacement()
{
    QFETCH(QSize, frame);
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);

    // The parent is a small panel; the placement follows its top-level window.
    QWidget window;
    window.resize(frame);
    QWidget panel(&window);
    // The panel's size differs from the window's, so centring on the panel would show: (200 - 100)
    // / 2 = 50 across instead of 450.
    panel.setGeometry(30, 40, 200, 100);
    // The expected values assume a frame without decoration margins; this stops the row early if
    // the platform adds some.
    QCOMPARE(window.frameGeometry().size(), frame);

    LoadingGif gif(kNoAnimation, size, &panel);
    QCOMPARE(gif.size(), size);
    QCOMPARE(gif.pos(), pos);

    // Placed once: a later resize of the window does not move it.
    window.resize(frame * 2);
    QCOMPARE(gif.pos(), pos);
}

void NoticesTest::loadingGifIsChildOverlay()
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    LoadingGif gif(kNoAnimation, QSize(100, 100), &window);
    QVERIFY(!gif.isWindow());
    // Qt keeps a child hidden when it is added to an already visible parent, so this holds only if
    // the indicator shows itself.
    QVERIFY(gif.isVisible());
    QVERIFY(!gif.autoFillBackground());
    // The movie is scaled to three quarters of the widget: 100 * 0.75 = 75.
    QCOMPARE(gif.movie()->scaledSize(), QSize(75, 75));

    gif.stopAnimation();
    QVERIFY(!gif.isVisible());
    QCOMPARE(gif.movie()->state(), QMovie::NotRunning);
    gif.stopAnimation(); // stopping again changes nothing
    QVERIFY(!gif.isVisible());
}

void NoticesTest::loadingGifDurationStopsIt()
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    LoadingGif timed(kNoAnimation, QSize(100, 100), &window, 300);
    LoadingGif untimed(kNoAnimation, QSize(100, 100), &window);
    QVERIFY(timed.isVisible());

    QTRY_VERIFY_WITH_TIMEOUT(!timed.isVisible(), 3000);
    // Checked only after the timed one has gone, so both have had about the same time to
    // disappear.
    QVERIFY(untimed.isVisible()); // only the owner stops an indicator without a duration
}

void NoticesTest::notifyUserGoesThroughSeam_data()
{
    // QTestData stores string literals as QString, so the rows match these column types.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("no camera") << "No Camera Selected" << "Select a camera in the \"Tools\" menu.";
    QTest::newRow("disconnected") << "Device Disconnected" << "Please reconnect camera.";
}

void NoticesTest::notifyUserGoesThroughSeam()
{
    QFETCH(QString, title);
    QFETCH(QString, message);

    QWidget window;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    const QIcon windowIcon(pixmap);
    window.setWindowIcon(windowIcon);

    ScriptedDialogs dialogs;
    // Stays 0 if the scripted answer never runs, which makes the icon comparison at the end fail.
    qint64 shownIconKey = 0;
    dialogs.answerWith([&shownIconKey](QDialog& dialog) {
        shownIconKey = dialog.windowIcon().cacheKey();
        return int(QMessageBox::Ok);
    });
    NotifyUser notice(&window, title, message);
    QCOMPARE(notice.show(), QMessageBox::Ok);
    // Unanswered, the notice closes with its only button.
    QCOMPARE(notice.show(), QMessageBox::Ok);

    // Must come before first(), which needs a non-empty list; a failed QCOMPARE leaves the
    // function.
    QCOMPARE(dialogs.shown().size(), 2);
    const ScriptedDialogs::Shown& shown = dialogs.shown().first();
    QCOMPARE(shown.className, QStringLiteral("NotifyUser"));
    QCOMPARE(shown.title, title);
    QCOMPARE(shown.text, message);
    QCOMPARE(shown.icon, QMessageBox::Information);
    QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(shown.parent, &window);
    // QIcon has no equality operator; copies of one icon share a cache key, so equal keys mean the
    // notice carries the window's icon.
    QCOMPARE(shownIconKey, windowIcon.cacheKey());
}

void NoticesTest::messageDialogGoesThroughSeam()
{
    QWidget window;
    ScriptedDialogs dialogs;
    // Pressing OK accepts the dialog.
    dialogs.answerWith([](QDialog& dialog) {
        auto* box = dialog.findChild<QDialogButtonBox*>();
        // click() runs the connected slots before it returns, so result() below already reflects
        // the OK button.
        box->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    });

    MessageDialog dialog(&window, "Fitting Errors Encountered", "Frame 1: Error in Polynomial Fit");
    QCOMPARE(dialog.show(), int(QDialog::Accepted));
    QCOMPARE(dialog.show(), int(QDialog::Rejected)); // closed without OK

    const ScriptedDialogs::Shown& shown = dialogs.shown().first();
    QCOMPARE(shown.className, QStringLiteral("MessageDialog"));
    QCOMPARE(shown.title, QStringLiteral("Fitting Errors Encountered"));
    // A top-level window of its own; the parent is kept for the caller only.
    QCOMPARE(shown.parent, nullptr);
    QVERIFY(dialog.isWindow());
    QCOMPARE(dialog.callerParent(), &window);
    QCOMPARE(dialog.size(), QSize(400, 300));
    QCOMPARE(dialog.messageText()->toPlainText(), QStringLiteral("Frame 1: Error in Polynomial Fit"));
    QVERIFY(dialog.messageText()->isReadOnly());
    QVERIFY(dialog.messageText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(dialog.buttonBox()->standardButtons(), QDialogButtonBox::StandardButtons(QDialogButtonBox::Ok));

    MessageDialog empty;
    QCOMPARE(empty.windowTitle(), QString());
    QCOMPARE(empty.messageText()->toPlainText(), QString());
    QCOMPARE(empty.callerParent(), nullptr);
}

void NoticesTest::messageDialogScrollsAndKeepsOkAtBottom()
{
    QStringList lines;
    for (int i = 1; i <= 200; ++i)
        lines << QStringLiteral("Frame %1: Error in Polynomial Fit").arg(i);
    MessageDialog dialog(nullptr, "Fitting Errors Encountered", lines.join('\n'));
    // The qualified name bypasses MessageDialog's own show(), which returns a result code; here
    // control must come back while the dialog is still open.
    dialog.QDialog::show(); // shown without a modal loop, to look at the layout
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Scroll bar visibility settles only once the layout has run, hence the polling.
    QTRY_VERIFY(dialog.messageText()->verticalScrollBar()->isVisible());
    // 200 joined lines have 199 separators, so none of the text was dropped.
    QCOMPARE(dialog.messageText()->toPlainText().count('\n'), 199);

    // One size above and one below the 400 x 300 the dialog starts with, to cover growing and
    // shrinking.
    for (const QSize size : {QSize(700, 500), QSize(300, 200)}) {
        dialog.resize(size);
        // A window system may apply a resize later, so the geometry is read only after the size
        // has arrived.
        QTRY_COMPARE(dialog.size(), size);
        const QRect ok = dialog.buttonBox()->geometry();
        QVERIFY(ok.top() >= dialog.messageText()->geometry().bottom());
        // At a height of 500 the button box must end at row 471 or lower, since 500 - 471 = 29;
        // spare height therefore has to go to the text.
        QVERIFY2(dialog.height() - ok.bottom() < 30, qPrintable(QString::number(ok.bottom())));
    }
}

// Supplies main() with the application object that widgets need. The moc include has to follow the
// class because Q_OBJECT is used in a .cpp file.
QTEST_MAIN(NoticesTest)
#include "notices_test.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Help > About and its licence window: texts and layout, the logo following the theme,
// the licence read from the installed data folder wherever the program was started,
// one licence window at a time, and a missing licence file.
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "views/AboutView.h"
#include "views/LicenseView.h"
#include "support/AnalysisViewHelpers.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSvgWidget>
#include <QTest>

using analysis_view_test::WindowFixture;

namespace {

// How many pixels of the drawn logo have exactly the blue (#39499C) and the white of
// the two logo drawings.
std::pair<int, int> bluesAndWhites(QWidget* logo)
{
    const QImage image = logo->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int blue = 0, white = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // pixel() returns the alpha in the top byte; masking it off lets the value be compared
            // with the 24-bit colours below.
            const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
            blue += pixel == 0x39499C;
            white += pixel == 0xFFFFFF;
        }
    }
    return {blue, white};
}

bool logoIsBlue(QWidget* logo)
{
    const auto [blue, white] = bluesAndWhites(logo);
    // Blended pixels along the edges match neither colour, so a count well above zero is enough
    // for the blue. The zero for white also requires that nothing behind the drawing is pure
    // white.
    return blue > 500 && white == 0;
}

bool logoIsWhite(QWidget* logo)
{
    const auto [blue, white] = bluesAndWhites(logo);
    return white > 500 && blue == 0;
}

} // namespace

// All tests share one main window and run in the order of declaration, so each leaves it usable
// for the next: the theme is switched back to light and the working folder restored. The test that
// closes the window has to stay last.
class AboutWindowTest : public QObject {
    Q_OBJECT
private:
    TemporaryUserFolders user; // outlives the window
    WindowFixture fixture;
    MainWindowPresenter* presenter() const { return fixture.window->main_window_presenter; }

private Q_SLOTS:
    void initTestCase()
    {
        // The temporary folders are activated before the window starts, so that the whole start-up
        // already runs with them.
        QVERIFY(user.activate());
        QVERIFY(fixture.startWindow());
    }
    void cleanupTestCase() { fixture.stopWindow(); }

    void aboutShowsNameVersionAndCredits()
    {
        // Opens the window through the menu action, which also tests its connection; the later
        // tests call showAbout() directly.
        fixture.window->about_action->trigger();
        AboutView* about = presenter()->about;
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QCOMPARE(about->windowTitle(), QStringLiteral("About"));
        QCOMPARE(about->title_label->text(), QStringLiteral("Contact Angle v4.2.2"));
        QCOMPARE(about->title_label->font().pointSize(), 18);
        QCOMPARE(about->title_label->font().weight(), QFont::DemiBold);
        QCOMPARE(about->description_label->text(),
                 QStringLiteral("Application for performing contact and angle and surface tension measurements on "
                                "sessile drops."));
        const QString credits = about->attribution_label->text();
        // The name is passed as the failure message, so a failed run tells which credit is absent.
        for (const char* name : {"C++", "Qt", "OpenCV", "Eigen", "Material Design Icons", "Font Awesome 4",
                                 "Elusive Icons", "Font Awesome 5", "CC BY 4.0", "licence"})
            QVERIFY2(credits.contains(QLatin1String(name)), name);
        auto* layout = qobject_cast<QGridLayout*>(about->layout());
        QVERIFY(layout);
        QCOMPARE(layout->columnMinimumWidth(0), 300);
        QCOMPARE(layout->columnMinimumWidth(1), 400);
        // The two column minimums add up to 300 + 400 = 700, which the window must not undercut.
        QVERIFY(about->minimumSizeHint().width() >= 700);
        about->close();
    }

    void aboutLogoFollowsTheTheme()
    {
        presenter()->showAbout();
        // A QPointer becomes null when the window is destroyed, which is how the replacement is
        // detected below.
        QPointer<AboutView> about = presenter()->about;
        QVERIFY(logoIsBlue(about->logo));
        fixture.window->toggle_dark_mode_action->setChecked(true);
        QVERIFY(logoIsWhite(about->logo));

        // A new About window opened in the dark theme starts white and replaces the old one.
        presenter()->showAbout();
        // Runs the event loop while waiting, so that a deferred deletion of the old window can
        // take place. Only then is the pointer set to the new one.
        QTRY_VERIFY(!about);
        about = presenter()->about;
        QVERIFY(logoIsWhite(about->logo));

        // After the About window was closed, switching still works and the logo follows.
        about->close();
        fixture.window->toggle_dark_mode_action->setChecked(false);
        // Closing must hide the window without destroying it, since its logo is still read on the
        // next line.
        QVERIFY(about);
        QVERIFY(logoIsBlue(about->logo));
    }

    void licenceComesFromTheInstalledDataFolder()
    {
        // Started from another folder that holds a different LICENSE.txt.
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        QFile decoy(elsewhere.filePath(QStringLiteral("LICENSE.txt")));
        QVERIFY(decoy.open(QIODevice::WriteOnly));
        decoy.write("decoy licence\n");
        decoy.close();
        const QString started_in = QDir::currentPath();
        // From here until the folder is restored there is no check that could return early;
        // otherwise a failure would leave the following tests in the temporary folder.
        QVERIFY(QDir::setCurrent(elsewhere.path()));

        presenter()->showAbout();
        AboutView* about = presenter()->about;
        about->license_button->click();
        QPointer<LicenseView> first = about->license;
        // The second click comes while the first licence window is still open, and must replace it
        // rather than add another.
        about->license_button->click();
        QVERIFY(QDir::setCurrent(started_in));

        QTRY_VERIFY(!first);
        // Counts the children of the About window, so a licence window that was left behind would
        // show up even if about->license no longer pointed to it.
        QCOMPARE(about->findChildren<LicenseView*>().size(), 1);
        LicenseView* license = about->license;
        QVERIFY(license->isVisible());
        QCOMPARE(license->windowTitle(), QStringLiteral("Nembra Contact Angle License"));
        QCOMPARE(license->size(), QSize(550, 600));
        QVERIFY(license->license_text->isReadOnly());
        const QString text = license->license_text->toPlainText();
        // The decoy would be found by a path relative to the working folder, so its absence shows
        // that the path does not depend on it.
        QVERIFY(!text.contains(QLatin1String("decoy")));
        QVERIFY(text.contains(QLatin1String("GNU GENERAL PUBLIC LICENSE")));
        QVERIFY(text.contains(QLatin1String("Version 3, 29 June 2007")));

        // Closing the About window closes its licence window.
        about->close_button->click();
        QVERIFY(!about->isVisible());
        // Both windows are read after the close, so closing may only hide them at this point.
        QVERIFY(!license->isVisible());
    }

    void licenceWindowCloses()
    {
        LicenseView license;
        license.show();
        license.close_button->click();
        QVERIFY(!license.isVisible());
    }

    void missingLicenceSaysWhereItWasLooked()
    {
        // The subfolder is never created, so opening the file is bound to fail.
        const QString missing = fixture.folder.filePath(QStringLiteral("no-such-folder/LICENSE.txt"));
        LicenseView license(nullptr, missing);
        const QString text = license.license_text->toPlainText();
        QVERIFY2(text.contains(QDir::toNativeSeparators(missing)), qPrintable(text));
        // No line break means the message is a single line.
        QCOMPARE(text.count(QLatin1Char('\n')), 0);
    }

    // Last: it closes the main window.
    void closingTheMainWindowClosesAboutAndLicence()
    {
        presenter()->showAbout();
        // Closing the main window may hide these two or destroy them. The QPointers make both
        // outcomes readable, and the checks at the end accept either.
        QPointer<AboutView> about = presenter()->about;
        about->license_button->click();
        QPointer<LicenseView> license = about->license;
        QVERIFY(about->isVisible() && license->isVisible());
        fixture.window->close();
        QVERIFY(!fixture.window->isVisible());
        QVERIFY(!about || !about->isVisible());
        QVERIFY(!license || !license->isVisible());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(AboutWindowTest)
#include "about_window_test.moc"

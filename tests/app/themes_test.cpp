// SPDX-License-Identifier: GPL-3.0-or-later
// The light and dark themes: the two palettes exactly, the Fusion style and the theme
// style sheet, every icon and the graph in the theme's colour, the theme saved at the
// last close applied once at start-up, and a missing style sheet.
#include "gui/MainWindow.h"
#include "gui/VelvetStyles.h"
#include "presenters/MainWindowPresenter.h"
#include "views/GraphView.h"
#include "views/MainView.h"
#include "views/PendantDropSettingsView.h"
#include "views/ViewFinderView.h"
#include "widgets/WhitePlot.h"
#include "support/AnalysisViewHelpers.h"
#include "support/ConsoleLines.h"
#include "support/IconColour.h"
#include "support/UserFolders.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <optional>
#include <vector>

using analysis_view_test::WindowFixture;

namespace {

// A role's expected colours. An empty `disabled` still demands something: the Disabled group must
// then show the same colour as `all`, so a role that is greyed by mistake is reported too.
struct Role {
    QPalette::ColorRole role;
    QColor all;                     // every colour group
    std::optional<QColor> disabled; // the Disabled group, where it differs
};
using Palette = std::vector<Role>;

// The two themes' palettes, written out independently of the program's own tables.
const Palette DARK{
    {QPalette::WindowText, {180, 180, 180}, QColor(127, 127, 127)},
    {QPalette::Button, {53, 53, 53}, {}},
    {QPalette::Light, {180, 180, 180}, {}},
    {QPalette::Midlight, {90, 90, 90}, {}},
    {QPalette::Dark, {35, 35, 35}, {}},
    {QPalette::Text, {180, 180, 180}, QColor(127, 127, 127)},
    {QPalette::BrightText, {180, 180, 180}, {}},
    {QPalette::ButtonText, {180, 180, 180}, QColor(127, 127, 127)},
    {QPalette::Base, {42, 42, 42}, {}},
    {QPalette::Window, {53, 53, 53}, {}},
    {QPalette::Shadow, {20, 20, 20}, {}},
    {QPalette::Highlight, {42, 130, 218}, QColor(80, 80, 80)},
    {QPalette::HighlightedText, {180, 180, 180}, QColor(127, 127, 127)},
    {QPalette::Link, {56, 252, 196}, {}},
    {QPalette::AlternateBase, {66, 66, 66}, {}},
    {QPalette::ToolTipBase, {53, 53, 53}, {}},
    {QPalette::ToolTipText, {180, 180, 180}, {}},
};
const Palette LIGHT{
    {QPalette::WindowText, {0, 0, 0}, QColor(115, 115, 115)},
    {QPalette::Button, {230, 232, 240}, {}},
    {QPalette::Light, {180, 180, 180}, {}},
    {QPalette::Midlight, {200, 200, 200}, {}},
    {QPalette::Dark, {231, 233, 241}, {}},
    {QPalette::Text, {0, 0, 0}, QColor(115, 115, 115)},
    {QPalette::BrightText, {0, 0, 0}, {}},
    {QPalette::ButtonText, {0, 0, 0}, QColor(115, 115, 115)},
    {QPalette::Base, {234, 236, 244}, {}},
    {QPalette::Window, {237, 239, 246}, {}},
    {QPalette::Shadow, {20, 20, 20}, {}},
    {QPalette::Highlight, {76, 163, 224}, QColor(190, 190, 190)},
    {QPalette::HighlightedText, {0, 0, 0}, QColor(115, 115, 115)},
    {QPalette::Link, {0, 162, 232}, {}},
    {QPalette::AlternateBase, {231, 233, 241}, {}},
    {QPalette::ToolTipBase, {240, 240, 240}, {}},
    {QPalette::ToolTipText, {0, 0, 0}, {}},
};

// The first difference between the application palette and `expected`, or empty.
QString paletteDifference(const Palette& expected)
{
    // Reads the palette as it stands at the moment of the call, so the theme under test must
    // already be applied. The result depends on the application only, not on a particular window.
    const QPalette palette = QApplication::palette();
    for (const Role& entry : expected) {
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            // For WindowText in DARK this wants (180, 180, 180) in Active and Inactive but (127,
            // 127, 127) in Disabled; for Button, which has no disabled colour, it wants (53, 53,
            // 53) in all three groups.
            const QColor want = group == QPalette::Disabled && entry.disabled ? *entry.disabled : entry.all;
            const QColor got = palette.color(group, entry.role);
            // Role and group appear as their enum numbers. QColor::name() leaves out alpha, so two
            // colours that differ only in alpha print alike here although they compare unequal.
            if (got != want)
                return QStringLiteral("role %1 group %2: %3 instead of %4")
                    .arg(int(entry.role)).arg(int(group)).arg(got.name(), want.name());
        }
    }
    return {};
}

// Counts the application's palette changes.
class PaletteChanges : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter on the application object also sees events bound for other objects, so the
        // receiver is compared as well; otherwise one change could be counted more than once.
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            ++count;
        // Never swallows the event, so the program reacts to the change as it would without the
        // counter.
        return false;
    }
};

} // namespace

// Runs its slots in declaration order on one shared window and one application-wide palette and
// style sheet. A test that changes the theme therefore has to leave the light theme behind for the
// next one.
class ThemesTest : public QObject {
    Q_OBJECT
private:
    // Declared before `fixture` because members are destroyed in reverse order; swapped, HOME
    // would be restored and the folder removed while the fixture still exists.
    TemporaryUserFolders user; // outlives the window
    WindowFixture fixture;

    // Every icon of the main window and of the camera window, named, with its colour.
    QList<std::pair<QString, QColor>> iconColours(MainWindow& window) const
    {
        QList<std::pair<QString, QColor>> colours;
        QList<QAction*> actions = window.findChildren<QAction*>();
        actions << window.view_finder->findChildren<QAction*>();
        // Actions without an icon are skipped, but an icon with no opaque pixel is kept with an
        // invalid colour, which then fails the comparison with the theme's colour.
        for (QAction* action : actions)
            if (!action->icon().isNull())
                colours << std::pair{action->objectName(), opaqueColour(action->icon())};
        for (QToolButton* button : window.main_view->findChildren<QToolButton*>())
            if (!button->icon().isNull())
                colours << std::pair{button->objectName(), opaqueColour(button->icon())};
        return colours;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the window is started, so that the window finds the temporary settings
        // store and not the user's own.
        QVERIFY(user.activate());
        QVERIFY(fixture.startWindow());
    }
    void cleanupTestCase() { fixture.stopWindow(); }

    // The rows build on each other: setChecked() signals only a real change, so a row asking for
    // the state the action already has would switch nothing.
    void themeSwitch_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("iconColour");
        QTest::addColumn<QColor>("graphBackground");
        // In this order: dark first, then back to light.
        QTest::newRow("to dark") << true << QColor(Qt::white) << QColor(66, 66, 66);
        QTest::newRow("back to light") << false << QColor(Qt::black) << QColor(231, 233, 241);
    }
    void themeSwitch()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, iconColour);
        MainWindow& window = *fixture.window;
        // Goes through the action, as a user's click does. The checks follow without running the
        // event loop, so the switch has to be complete when this call returns.
        window.toggle_dark_mode_action->setChecked(dark);

        QCOMPARE(window.is_dark_theme, dark);
        const QString difference = paletteDifference(dark ? DARK : LIGHT);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The theme's sheet, not the start-up one, over the Fusion style (which shows
        // by its name once the sheet is lifted).
        const QString sheet = qApp->styleSheet();
        QVERIFY(sheet.contains(QLatin1String("QToolBar QToolButton:hover")));
        QVERIFY(!sheet.contains(QLatin1String("SplashProgress")));
        qApp->setStyleSheet(QString());
        QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
        // Put back for the checks below and for later tests, since the sheet belongs to the whole
        // application.
        qApp->setStyleSheet(sheet);

        const auto colours = iconColours(window);
        // Keeps the loop below from passing on an empty or nearly empty list.
        QVERIFY(colours.size() >= 20);
        for (const auto& [name, colour] : colours)
            QVERIFY2(colour == iconColour, qPrintable(name + QStringLiteral(": ") + colour.name()));
        WhitePlot* plot = window.graph_view->plot_window;
        QTEST(plot->background(), "graphBackground");
        QCOMPARE(plot->axisColour(Qt::AlignBottom), iconColour);
    }

    void missingStyleSheetFallsBackToTheStartupSheet()
    {
        MainWindow& window = *fixture.window;
        MainWindowPresenter* presenter = window.main_window_presenter;
        const QString installed = presenter->style_sheet_path;
        presenter->style_sheet_path = fixture.folder.filePath(QStringLiteral("nowhere/style.qss"));
        // Called on the presenter directly, so the switch does not depend on the action's current
        // state.
        presenter->toggleTheme(true);
        // Restored before the first check, because a failing check leaves the function at once and
        // later tests would be left with the missing path.
        presenter->style_sheet_path = installed;

        QCOMPARE(qApp->styleSheet(), startupStyleSheet());
        QVERIFY(qApp->styleSheet().contains(QLatin1String("SplashProgress")));
        // The error has to be the last line written, so nothing may be logged after it during the
        // switch.
        const ConsoleLine line = lastConsoleLine(window);
        QVERIFY2(line.text.contains(fixture.folder.filePath(QStringLiteral("nowhere/style.qss"))), qPrintable(line.text));
        QCOMPARE(line.colour, CONSOLE_RED);
        // The rest of the theme still applies.
        QVERIFY(paletteDifference(DARK).isEmpty());
        QCOMPARE(opaqueColour(window.load_action->icon()), QColor(Qt::white));

        // With the real path back, the theme's own sheet must load again; this also returns the
        // application to light.
        presenter->toggleTheme(false);
        QVERIFY(qApp->styleSheet().contains(QLatin1String("QToolBar QToolButton:hover")));
    }

    void savedDarkThemeIsAppliedOnceAtStartup()
    {
        const QString key = QStringLiteral("Last Used/Dark Theme");
        QSettings().setValue(key, true);
        PaletteChanges changes;
        // The filter is in place only while the window is built, so later switches do not add to
        // the count.
        qApp->installEventFilter(&changes);
        auto second = std::make_unique<MainWindow>(nullptr, nullptr);
        qApp->removeEventFilter(&changes);
        QSettings().remove(key);

        // Zero would mean the saved theme was ignored, more than one that the palette was changed
        // repeatedly during construction.
        QCOMPARE(changes.count, 1);
        QVERIFY(second->is_dark_theme);
        QVERIFY(second->toggle_dark_mode_action->isChecked());
        QVERIFY(paletteDifference(DARK).isEmpty());
        for (const auto& [name, colour] : iconColours(*second))
            QVERIFY2(colour == QColor(Qt::white), qPrintable(name));
        QCOMPARE(second->graph_view->plot_window->background(), QColor(66, 66, 66));

        // Its theme action is connected once the window is built.
        second->toggle_dark_mode_action->setChecked(false);
        QVERIFY(paletteDifference(LIGHT).isEmpty());
        QVERIFY(!second->is_dark_theme);
        second.reset();
        // The second window changed the palette and sheet that both windows share, so the first
        // one applies light again to bring itself and the application into step.
        fixture.window->toggleTheme(false);
    }
};

QTEST_MAIN(ThemesTest)
#include "themes_test.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/VelvetStyles.h"

#include "util/HelperFunctions.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

QString startupStyleSheet()
{
    QFile sheet(QStringLiteral(":/velvet-stylesheet"));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(sheet.readAll());
}

void applyStartupStyleSheet()
{
    qApp->setStyleSheet(startupStyleSheet());
}

namespace velvet::styles {

namespace {

// Builds two fixed palettes from tables of roles and colours, and applies one of them together
// with the Fusion style and a style sheet read from disk. dark and light both go through
// applyTheme, which sets the palette and hands over to baseTheme. A sheet that cannot be used does
// not undo the palette or the style: the start-up sheet takes its place and the returned text
// reports the problem.
struct RoleColour {
    QPalette::ColorRole role;
    QColor colour;
};

// The roles set for all colour groups first, then the Disabled group's own colours.
QPalette makePalette(std::initializer_list<RoleColour> all, std::initializer_list<RoleColour> disabled)
{
    QPalette palette;
    for (const RoleColour& entry : all)
        palette.setColor(entry.role, entry.colour);
    // setColor without a group writes the Active, Inactive and Disabled groups alike, so this loop
    // has to come second or its colours would be overwritten. In the dark theme Text first becomes
    // 180 grey everywhere, then 127 grey for disabled widgets only.
    for (const RoleColour& entry : disabled)
        palette.setColor(QPalette::Disabled, entry.role, entry.colour);
    return palette;
}

QString applyTheme(QApplication* application, const QPalette& palette, const QString& style_sheet_path)
{
    application->setPalette(palette);
    return baseTheme(application, style_sheet_path);
}

} // namespace

QPalette darkPalette()
{
    // Roles missing from the second list look the same on disabled widgets: Button stays at 53
    // grey, while Highlight drops from blue to 80 grey.
    return makePalette(
        {
            {QPalette::WindowText, QColor(180, 180, 180)},
            {QPalette::Button, QColor(53, 53, 53)},
            {QPalette::Light, QColor(180, 180, 180)},
            {QPalette::Midlight, QColor(90, 90, 90)},
            {QPalette::Dark, QColor(35, 35, 35)},
            {QPalette::Text, QColor(180, 180, 180)},
            {QPalette::BrightText, QColor(180, 180, 180)},
            {QPalette::ButtonText, QColor(180, 180, 180)},
            {QPalette::Base, QColor(42, 42, 42)},
            {QPalette::Window, QColor(53, 53, 53)},
            {QPalette::Shadow, QColor(20, 20, 20)},
            {QPalette::Highlight, QColor(42, 130, 218)},
            {QPalette::HighlightedText, QColor(180, 180, 180)},
            {QPalette::Link, QColor(56, 252, 196)},
            {QPalette::AlternateBase, QColor(66, 66, 66)},
            {QPalette::ToolTipBase, QColor(53, 53, 53)},
            {QPalette::ToolTipText, QColor(180, 180, 180)},
        },
        {
            {QPalette::WindowText, QColor(127, 127, 127)},
            {QPalette::Text, QColor(127, 127, 127)},
            {QPalette::ButtonText, QColor(127, 127, 127)},
            {QPalette::Highlight, QColor(80, 80, 80)},
            {QPalette::HighlightedText, QColor(127, 127, 127)},
        });
}

QPalette lightPalette()
{
    // Names the same roles as darkPalette in both lists. A role added to one theme only would be
    // coloured there and fall back to the platform's colour in the other.
    return makePalette(
        {
            {QPalette::WindowText, QColor(0, 0, 0)},
            {QPalette::Button, QColor(230, 232, 240)},
            {QPalette::Light, QColor(180, 180, 180)},
            {QPalette::Midlight, QColor(200, 200, 200)},
            {QPalette::Dark, QColor(231, 233, 241)},
            {QPalette::Text, QColor(0, 0, 0)},
            {QPalette::BrightText, QColor(0, 0, 0)},
            {QPalette::ButtonText, QColor(0, 0, 0)},
            {QPalette::Base, QColor(234, 236, 244)},
            {QPalette::Window, QColor(237, 239, 246)},
            {QPalette::Shadow, QColor(20, 20, 20)},
            {QPalette::Highlight, QColor(76, 163, 224)},
            {QPalette::HighlightedText, QColor(0, 0, 0)},
            {QPalette::Link, QColor(0, 162, 232)},
            {QPalette::AlternateBase, QColor(231, 233, 241)},
            {QPalette::ToolTipBase, QColor(240, 240, 240)},
            {QPalette::ToolTipText, QColor(0, 0, 0)},
        },
        {
            {QPalette::WindowText, QColor(115, 115, 115)},
            {QPalette::Text, QColor(115, 115, 115)},
            {QPalette::ButtonText, QColor(115, 115, 115)},
            {QPalette::Highlight, QColor(190, 190, 190)},
            {QPalette::HighlightedText, QColor(115, 115, 115)},
        });
}

QString themeStyleSheetPath()
{
    return resourcePath(QStringLiteral("resources"), QStringLiteral("velvet"), QStringLiteral("resources"),
                        QStringLiteral("style.qss"));
}

QString dark(QApplication* application, const QString& style_sheet_path)
{
    return applyTheme(application, darkPalette(), style_sheet_path);
}

QString light(QApplication* application, const QString& style_sheet_path)
{
    return applyTheme(application, lightPalette(), style_sheet_path);
}

QString baseTheme(QApplication* application, const QString& style_sheet_path)
{
    // Fusion draws from the application palette, whereas native platform styles may ignore some of
    // its roles.
    application->setStyle(QStringLiteral("Fusion"));

    QFile file(style_sheet_path);
    QString problem;
    QString sheet;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        problem = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder does its work when the result is converted to QString, which this assignment
        // forces. Kept in an auto variable, the text would still be undecoded when hasError() is
        // asked below.
        sheet = utf8.decode(bytes);
        // readAll can return part of the file after an error, so the file's state is checked once
        // the read is over. A read error is reported ahead of a decoding error.
        if (file.error() != QFile::NoError)
            problem = file.errorString();
        else if (utf8.hasError())
            problem = QStringLiteral("not UTF-8 text");
    }
    // The test is on the problem and not on the sheet: a readable but empty file counts as success
    // and clears the sheet in force.
    if (problem.isEmpty()) {
        application->setStyleSheet(sheet);
        return {};
    }
    application->setStyleSheet(startupStyleSheet());
    // The two-argument arg() fills both places in one pass, so a "%2" inside the path is not
    // mistaken for a placeholder.
    return QStringLiteral("Could not read the theme style sheet %1 (%2); using the built-in one.")
        .arg(QDir::toNativeSeparators(style_sheet_path), problem);
}

} // namespace velvet::styles

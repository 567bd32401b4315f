// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPalette>
#include <QString>

class QApplication;

// The text of the bundle's start-up style sheet ":/velvet-stylesheet", in force until a
// theme is applied.
QString startupStyleSheet();
// Reads the start-up style sheet and makes it the application's sheet.
void applyStartupStyleSheet();

// The two themes of the application: a palette, the Fusion style and the theme
// style sheet "style.qss" from the installed data folder, which replaces whatever
// sheet was in force (the start-up sheet included).
namespace velvet::styles {

// The palettes. Roles the themes leave alone (Mid, LinkVisited, PlaceholderText) are
// not set, so they resolve to the platform's colours.
QPalette darkPalette();
QPalette lightPalette();

// "resources/velvet/resources/style.qss" in the installed data folder.
QString themeStyleSheetPath();

// Each sets its palette on the application, then applies the base theme. They
// return what the base theme returns.
QString dark(QApplication* application, const QString& style_sheet_path = themeStyleSheetPath());
QString light(QApplication* application, const QString& style_sheet_path = themeStyleSheetPath());

// The Fusion style, then the style sheet read from `style_sheet_path`. A sheet that
// cannot be read is replaced by the start-up sheet of the resource bundle, so the
// program still starts; the return value then says which file failed and why (empty
// when the theme's sheet was applied).
QString baseTheme(QApplication* application, const QString& style_sheet_path);

} // namespace velvet::styles

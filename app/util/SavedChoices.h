// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QSettings;

// The theme choice and the start-up update option as kept in the settings store
// (organisation "Nembra", application "Contact Angle"), group "Last Used".
namespace SavedChoices {

inline const QString LAST_USED_GROUP = QStringLiteral("Last Used");
inline const QString DARK_THEME_KEY = QStringLiteral("Dark Theme");
inline const QString CHECK_FOR_UPDATE_KEY = QStringLiteral("Check for update");

// A stored flag as the store gives it back: the text "true" or "false" decides; any
// other content, or none, leaves `current`.
bool readFlag(QSettings& settings, const QString& key, bool current);

// Whether the dark theme was in force when the program was last closed; `current`
// when nothing usable is stored.
bool readDarkTheme(bool current);
void writeDarkTheme(bool dark);

// Whether the update check may run at start-up; `current` when nothing usable is stored.
bool readCheckForUpdate(bool current);
void writeCheckForUpdate(bool check);

} // namespace SavedChoices

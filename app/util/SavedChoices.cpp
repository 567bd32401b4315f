// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/SavedChoices.h"

#include <QSettings>

namespace SavedChoices {

namespace {

// Keeps two yes/no choices in QSettings. Each public reader or writer passes its key to a shared
// helper, which opens the store for that one call and works inside the "Last Used" group. The read
// helper enters the group before it hands the store to readFlag(), which looks the key up wherever
// the store currently stands.
bool readLastUsed(const QString& key, bool current)
{
    QSettings settings(QStringLiteral("Nembra"), QStringLiteral("Contact Angle"));
    settings.beginGroup(LAST_USED_GROUP);
    const bool value = readFlag(settings, key, current);
    settings.endGroup();
    return value;
}

void writeLastUsed(const QString& key, bool value)
{
    QSettings settings(QStringLiteral("Nembra"), QStringLiteral("Contact Angle"));
    settings.beginGroup(LAST_USED_GROUP);
    settings.setValue(key, value);
    settings.endGroup();
}

} // namespace

bool readFlag(QSettings& settings, const QString& key, bool current)
{
    // toString() turns a real bool into "true" or "false" too, so native and text-based stores
    // meet the same comparisons. The match is case-sensitive: "True" or "1" leaves `current`.
    const QString text = settings.value(key).toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return current;
}

bool readDarkTheme(bool current) { return readLastUsed(DARK_THEME_KEY, current); }
void writeDarkTheme(bool dark) { writeLastUsed(DARK_THEME_KEY, dark); }
bool readCheckForUpdate(bool current) { return readLastUsed(CHECK_FOR_UPDATE_KEY, current); }
void writeCheckForUpdate(bool check) { writeLastUsed(CHECK_FOR_UPDATE_KEY, check); }

} // namespace SavedChoices

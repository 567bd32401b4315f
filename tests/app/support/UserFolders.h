// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A home folder of the test's own: the settings store, the per-user data folder (log,
// solvent library, calibration) and the home folder the file choosers start in all lie
// in a temporary folder, which is removed with everything in it when the test ends. So a
// test never reads or writes the user's real files, and two test programs running at
// once never see each other's settings.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

class TemporaryUserFolders {
public:
    TemporaryUserFolders() : previous_home(qgetenv("HOME")) {}
    ~TemporaryUserFolders()
    {
        qputenv("HOME", previous_home);
        if (activated)
            --active_count;
    }
    TemporaryUserFolders(const TemporaryUserFolders&) = delete;
    TemporaryUserFolders& operator=(const TemporaryUserFolders&) = delete;

    // Call before anything opens the settings store; false when the folder could not be made.
    // Names the application as main() does, so the store is the application's own.
    bool activate()
    {
        if (!home.isValid())
            return false;
        useHome(home.path());
        if (!activated)
            ++active_count;
        activated = true;
        return true;
    }
    // Makes `path` the home folder of this process as activate() does: the settings store
    // and the per-user data folder inside it (a test's child process takes its parent's).
    static void useHome(const QString& path)
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Nembra"));
        QCoreApplication::setApplicationName(QStringLiteral("Contact Angle"));
        qputenv("HOME", QFile::encodeName(path));
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path + QStringLiteral("/.config"));
    }
    // Whether a home folder of this kind is in use.
    static bool anyActive() { return active_count > 0; }

    QString path() const { return home.path(); }

    // Empties the settings store, as on a first run.
    static void clearSettings()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
    }

private:
    QByteArray previous_home;
    QTemporaryDir home;
    bool activated = false;
    static inline int active_count = 0;
};

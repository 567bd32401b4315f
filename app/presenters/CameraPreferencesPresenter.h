// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "views/CameraLinks.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

class CameraPreferencesView;
class QLineEdit;
class QSettings;

// Logic of "Recording Settings": loading and storing its six values in the settings
// group "Last Used Capture", the folder choosers, and keeping the frame rate and the
// time increment reciprocal while the user edits either. User-interface thread only.
class CameraPreferencesPresenter : public QObject {
    Q_OBJECT
public:
    CameraPreferencesPresenter(CameraPreferencesView* view, const CameraLinks& links);

    // The settings group of the capture settings, and its keys. The last two belong
    // to the view finder's quick settings, which it stores itself.
    static const QString SETTINGS_GROUP;
    static const QString FRAME_RATE_KEY;
    static const QString INCREMENT_KEY;
    static const QString IMAGE_DIRECTORY_KEY;
    static const QString IMAGE_NAME_KEY;
    static const QString VIDEO_DIRECTORY_KEY;
    static const QString VIDEO_NAME_KEY;
    static const QString VIDEO_LENGTH_KEY;
    static const QString COLOUR_SPACE_KEY;

    // The application's settings store.
    static QSettings* openSettings(QObject* parent = nullptr);
    // A stored number read as a double whatever form the store gives it in;
    // `fallback` when the key is absent or its value is not a number.
    static double storedNumber(const QSettings& settings, const QString& key, double fallback);

    void openPreferences();
    void applySettings();
    // Lets the user pick a folder for `widget`, starting at its folder (else the home
    // folder); the choice and a cancel are written to the console.
    void chooseDirectory(QLineEdit* widget);
    // The six values of the window, keyed as they are stored.
    QVariantMap getSettings() const;
    void saveSettings();
    void setSettings();

    // The user finished editing one of the two: the other shows its reciprocal, rounded
    // to a thousandth (and held to its own range).
    void incrementEdited();
    void frameRateEdited();

    // The time between a recording's slots: the time the user typed (the increment, or
    // one over the frame rate typed), not the rounded reciprocal the other field shows.
    // A value set into the increment field otherwise (a test, a stored pair) is taken as
    // it stands.
    double recordingInterval() const;
    // The recording file's frame rate: exactly one over the interval while the frame-rate
    // field shows that reciprocal (rounded, held to its range: 120 s a frame shows as
    // 0.010), otherwise the field's rate as it stands (a time-lapse pair).
    double fileFrameRate() const;

private:
    void consoleMessage(const QString& message);

    // The exact time between slots behind the two fields, kept as the user typed it;
    // "increment" is stored with it.
    double exact_interval = 0.05;

    CameraPreferencesView* view;
    CameraLinks links;
};

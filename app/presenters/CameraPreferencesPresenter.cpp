// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/CameraPreferencesPresenter.h"

#include "util/HelperFunctions.h"
#include "views/CameraPreferencesView.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <QDoubleSpinBox>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

const QString CameraPreferencesPresenter::SETTINGS_GROUP = QStringLiteral("Last Used Capture");
const QString CameraPreferencesPresenter::FRAME_RATE_KEY = QStringLiteral("frame_rate");
const QString CameraPreferencesPresenter::INCREMENT_KEY = QStringLiteral("increment");
const QString CameraPreferencesPresenter::IMAGE_DIRECTORY_KEY = QStringLiteral("image_save_directory");
const QString CameraPreferencesPresenter::IMAGE_NAME_KEY = QStringLiteral("default_image_name");
const QString CameraPreferencesPresenter::VIDEO_DIRECTORY_KEY = QStringLiteral("video_save_directory");
const QString CameraPreferencesPresenter::VIDEO_NAME_KEY = QStringLiteral("default_video_name");
const QString CameraPreferencesPresenter::VIDEO_LENGTH_KEY = QStringLiteral("video_length");
const QString CameraPreferencesPresenter::COLOUR_SPACE_KEY = QStringLiteral("capture_colour_space");

namespace {

constexpr double kDefaultFrameRate = 20.0;
constexpr double kDefaultIncrement = 0.05;

double roundedReciprocal(double value)
{
    return std::round(1000.0 / value) / 1000.0;
}

// What a spin box shows for `value`: held to its range and rounded to its decimals.
double shownValue(const QDoubleSpinBox* box, double value)
{
    const double scale = std::pow(10.0, box->decimals());
    return std::round(std::clamp(value, box->minimum(), box->maximum()) * scale) / scale;
}

} // namespace

CameraPreferencesPresenter::CameraPreferencesPresenter(CameraPreferencesView* view, const CameraLinks& links)
    : QObject(view)
    , view(view)
    , links(links)
{
}

QSettings* CameraPreferencesPresenter::openSettings(QObject* parent)
{
    return new QSettings(QStringLiteral("Nembra"), QStringLiteral("Contact Angle"), parent);
}

double CameraPreferencesPresenter::storedNumber(const QSettings& settings, const QString& key, double fallback)
{
    bool ok = false;
    const double value = settings.value(key).toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

void CameraPreferencesPresenter::consoleMessage(const QString& message)
{
    links.console(message, QString());
}

void CameraPreferencesPresenter::openPreferences()
{
    setSettings();
    view->show();
    view->activateWindow();
}

void CameraPreferencesPresenter::applySettings()
{
    saveSettings();
    view->hide();
}

void CameraPreferencesPresenter::chooseDirectory(QLineEdit* widget)
{
    QString start = widget->text();
    if (start.isEmpty() || !QFileInfo::exists(start))
        start = QDir::homePath();
    consoleMessage(QStringLiteral("Select save directory"));
    const std::optional<QString> chosen = getFolder(links.main_window, QStringLiteral("Select Directory"), start);
    if (!chosen) {
        consoleMessage(QStringLiteral("Selection cancelled"));
        return;
    }
    widget->setText(*chosen);
    consoleMessage(QStringLiteral("Save directory set to: ") + *chosen);
}

QVariantMap CameraPreferencesPresenter::getSettings() const
{
    return {
        {FRAME_RATE_KEY, view->framerate_spinbox->value()},
        {INCREMENT_KEY, recordingInterval()},
        {IMAGE_DIRECTORY_KEY, view->image_save_directory_edit->text()},
        {IMAGE_NAME_KEY, view->image_name_edit->text()},
        {VIDEO_DIRECTORY_KEY, view->video_save_directory_edit->text()},
        {VIDEO_NAME_KEY, view->video_name_edit->text()},
    };
}

void CameraPreferencesPresenter::saveSettings()
{
    std::unique_ptr<QSettings> settings(openSettings());
    settings->beginGroup(SETTINGS_GROUP);
    const QVariantMap values = getSettings();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        settings->setValue(it.key(), it.value());
    settings->endGroup();
}

void CameraPreferencesPresenter::setSettings()
{
    std::unique_ptr<QSettings> settings(openSettings());
    settings->beginGroup(SETTINGS_GROUP);
    view->framerate_spinbox->setValue(storedNumber(*settings, FRAME_RATE_KEY, kDefaultFrameRate));
    exact_interval = storedNumber(*settings, INCREMENT_KEY, kDefaultIncrement);
    if (!(exact_interval > 0))
        exact_interval = kDefaultIncrement;
    view->time_increment_spinbox->setValue(exact_interval);
    view->image_save_directory_edit->setText(settings->value(IMAGE_DIRECTORY_KEY, QDir::homePath()).toString());
    view->image_name_edit->setText(settings->value(IMAGE_NAME_KEY, QStringLiteral("Image 1")).toString());
    view->video_save_directory_edit->setText(settings->value(VIDEO_DIRECTORY_KEY, QDir::homePath()).toString());
    view->video_name_edit->setText(settings->value(VIDEO_NAME_KEY, QStringLiteral("Video 1")).toString());
    settings->endGroup();
}

void CameraPreferencesPresenter::incrementEdited()
{
    exact_interval = view->time_increment_spinbox->value();
    view->framerate_spinbox->setValue(roundedReciprocal(exact_interval));
}

void CameraPreferencesPresenter::frameRateEdited()
{
    exact_interval = 1.0 / view->framerate_spinbox->value();
    view->time_increment_spinbox->setValue(roundedReciprocal(view->framerate_spinbox->value()));
}

double CameraPreferencesPresenter::recordingInterval() const
{
    const double shown = view->time_increment_spinbox->value();
    return shownValue(view->time_increment_spinbox, exact_interval) == shown ? exact_interval : shown;
}

double CameraPreferencesPresenter::fileFrameRate() const
{
    const double reciprocal = 1.0 / recordingInterval();
    const double shown = view->framerate_spinbox->value();
    return shownValue(view->framerate_spinbox, reciprocal) == shown ? reciprocal : shown;
}

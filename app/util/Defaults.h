// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <utility>

// The application name in the settings store, the About window and the licence window.
inline const QString APPLICATION_NAME = QStringLiteral("Contact Angle");

// Analysis types of the tool bar's combo box; index 0 is the type at start-up.
inline const QStringList ANALYSIS_TYPES{QStringLiteral("Contact Angle"), QStringLiteral("Pendant Drop")};

// Default edge thresholds of the contact-angle analyser and the edge threshold dialog.
inline constexpr int THRESHOLD_1 = 200;
inline constexpr int THRESHOLD_2 = 100;
inline constexpr std::pair<int, int> CANNY_SLIDER_DEFAULTS{THRESHOLD_1, THRESHOLD_2};

// Built-in solvents of the pendant-drop settings: (name, density in g/ml), in list order.
inline const QList<QPair<QString, double>> SOLVENTS{
    {QStringLiteral("Acetone"), 0.791},
    {QStringLiteral("Chlorobenzene"), 1.11},
    {QStringLiteral("Chloroform"), 1.48},
    {QStringLiteral("Ethanol"), 0.789},
    {QStringLiteral("Glycerol"), 1.261},
    {QStringLiteral("Isopropanol"), 0.785},
    {QStringLiteral("Toluene"), 0.865},
    {QStringLiteral("Water"), 0.998},
};

// The update endpoint and the download page live on hosts kept in the settings store
// (organisation "Nembra", application "Contact Angle"), so a moved web site needs no
// new build. A missing or malformed host falls back to DEFAULT_WEB_HOST.
inline const QString WEB_SETTINGS_GROUP = QStringLiteral("Web");
inline const QString UPDATE_HOST_KEY = QStringLiteral("Update Host");
inline const QString DOWNLOAD_HOST_KEY = QStringLiteral("Download Host");
inline const QString DEFAULT_WEB_HOST = QStringLiteral("www.nembra.example");

inline const QString REMOTE_UPDATE_PATH = QStringLiteral("/nembra-downloads/software/contact-angle-goniometer/version.txt");
inline const QString DOWNLOAD_PAGE_PATH = QStringLiteral("/pages/software-drivers");
inline const QString DOWNLOAD_PAGE_FRAGMENT = QStringLiteral("Contact-Angle");

// REMOTE_UPDATE_URL: https://<Update Host>/nembra-downloads/software/contact-angle-goniometer/version.txt
QUrl remoteUpdateUrl();
// DOWNLOAD_PAGE: https://<Download Host>/pages/software-drivers#Contact-Angle
QUrl downloadPage();

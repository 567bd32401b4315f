// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Defaults.h"

#include <QSettings>

namespace {

// Builds an HTTPS address on the host stored under `key`. Only a bare host name (or
// host:port) is accepted: anything that would change the scheme, path or user part
// of the address is ignored in favour of the default host.
QUrl webAddress(const QString& key, const QString& path, const QString& fragment)
{
    QSettings settings(QStringLiteral("Nembra"), QStringLiteral("Contact Angle"));
    settings.beginGroup(WEB_SETTINGS_GROUP);
    const QString stored = settings.value(key).toString().trimmed();
    settings.endGroup();

    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setPath(path);
    if (!fragment.isEmpty())
        url.setFragment(fragment);

    if (!stored.isEmpty()) {
        const QUrl parsed(QStringLiteral("https://") + stored, QUrl::StrictMode);
        const bool bare = parsed.isValid() && !parsed.host().isEmpty() && parsed.userInfo().isEmpty()
            && parsed.path().isEmpty() && !parsed.hasQuery() && !parsed.hasFragment();
        if (bare) {
            url.setHost(parsed.host());
            url.setPort(parsed.port());
            return url;
        }
    }
    url.setHost(DEFAULT_WEB_HOST);
    return url;
}

} // namespace

QUrl remoteUpdateUrl()
{
    return webAddress(UPDATE_HOST_KEY, REMOTE_UPDATE_PATH, QString());
}

QUrl downloadPage()
{
    return webAddress(DOWNLOAD_HOST_KEY, DOWNLOAD_PAGE_PATH, DOWNLOAD_PAGE_FRAGMENT);
}

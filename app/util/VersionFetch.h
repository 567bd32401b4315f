// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// One GET of the version file, run by Qt's network access without blocking the
// user-interface thread. It ends in exactly one of fetched() or failed(). Only HTTPS
// is spoken: a plain address or a redirect to one is refused before anything is
// sent there; a body over MAX_BODY_BYTES, or no complete answer within the time
// limit, also fails. User-interface thread only.
class VersionFetch : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MAX_BODY_BYTES = 1024;
    static constexpr int MAX_REDIRECTS = 5;

    // Starts the request at once. `ssl` replaces the default TLS settings (trusted
    // certificates ...) for this request only.
    VersionFetch(QNetworkAccessManager* network, const QUrl& url, int timeout_ms,
                 const std::optional<QSslConfiguration>& ssl, QObject* parent = nullptr);
    ~VersionFetch() override;

    // Stops the request without a signal.
    void cancel();

Q_SIGNALS:
    void fetched(const QByteArray& body);
    void failed(const QString& reason);

private:
    void fail(const QString& reason);
    void readBody();
    void finish();

    QPointer<QNetworkReply> reply;
    QTimer deadline;
    QByteArray body;
    bool done = false;
};

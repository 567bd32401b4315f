// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/VersionFetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Fetches one small body over HTTPS and reduces Qt's many network signals to a single outcome. The
// constructor either refuses the address or starts the request and the deadline; redirects,
// headers, body data, the end of the reply and the timer then call back into the object. They
// share the latch `done`: once it is set, fail(), readBody() and finish() return at once, so a
// late callback cannot add a second signal.
bool isHttps(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

VersionFetch::VersionFetch(QNetworkAccessManager* network, const QUrl& url, int timeout_ms,
                           const std::optional<QSslConfiguration>& ssl, QObject* parent)
    : QObject(parent)
{
    deadline.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the limit is meant as stated.
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, this,
            [this, timeout_ms] { fail(QStringLiteral("no answer within %1 ms").arg(timeout_ms)); });

    if (!isHttps(url) || !url.isValid()) {
        // Reported from the event loop, like every other outcome.
        QTimer::singleShot(0, this, [this, url] {
            fail(QStringLiteral("refused to fetch %1: only HTTPS addresses are used").arg(url.toDisplayString()));
        });
        return;
    }

    QNetworkRequest request(url);
    // Every redirect is looked at before it is followed; see below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(MAX_REDIRECTS);
    if (ssl)
        request.setSslConfiguration(*ssl);
    reply = network->get(request);
    reply->setParent(this);

    // Under the user-verified policy Qt waits for redirectAllowed() before it follows a redirect.
    // Refusing goes through fail(), which aborts the reply instead.
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        if (isHttps(target))
            Q_EMIT reply->redirectAllowed();
        else
            fail(QStringLiteral("refused a redirect to %1: only HTTPS addresses are used").arg(target.toDisplayString()));
    });
    // An announced length can end the fetch before the body is read. When the header is absent or
    // no number, `known` stays false and the count in readBody() enforces the limit.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > MAX_BODY_BYTES)
            fail(QStringLiteral("the answer announces %1 bytes, more than a version file holds").arg(length));
    });
    connect(reply, &QNetworkReply::readyRead, this, &VersionFetch::readBody);
    connect(reply, &QNetworkReply::finished, this, &VersionFetch::finish);
    deadline.start(timeout_ms);
}

VersionFetch::~VersionFetch() { cancel(); }

void VersionFetch::cancel()
{
    done = true;
    deadline.stop();
    if (reply) {
        // abort() makes the reply emit finished(), so its connections to this object are cut
        // first.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void VersionFetch::fail(const QString& reason)
{
    if (done)
        return;
    // Latches `done` before the signal goes out, so nothing a receiver triggers can report again.
    cancel();
    Q_EMIT failed(reason);
}

void VersionFetch::readBody()
{
    if (done || !reply)
        return;
    // Asks for at most one byte past the limit: with 1000 bytes held it reads up to 25, and a
    // total of 1025 proves the body too long without taking in the rest.
    body += reply->read(MAX_BODY_BYTES + 1 - body.size());
    if (body.size() > MAX_BODY_BYTES)
        fail(QStringLiteral("the answer is longer than %1 bytes, more than a version file holds").arg(MAX_BODY_BYTES));
}

void VersionFetch::finish()
{
    if (done || !reply)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
        return;
    }
    // Collects what is still buffered. This may itself fail the fetch on length, hence the second
    // look at `done`.
    readBody();
    if (done)
        return;
    done = true;
    deadline.stop();
    reply->deleteLater();
    Q_EMIT fetched(body);
}

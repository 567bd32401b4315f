// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small HTTPS server on 127.0.0.1 for the update check: it answers every request
// with the reply set last (a body, an HTTP status, a redirect, or nothing at all).
// Its certificate is made for the run with the openssl command and is trusted only
// by requests given clientConfiguration(). A plain-HTTP listener beside it counts
// the connections a redirect to plain HTTP would bring.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

class LocalHttpsServer : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool content_length = true; // false: the end of the body is the end of the connection
        QByteArray location;        // a Location header for redirects
        bool silent = false;        // read the request, never answer
    };

    // False (with the reason) when the certificate cannot be made or no port is free.
    bool start(QString* error)
    {
        if (!folder.isValid())
            return fail(error, QStringLiteral("no temporary folder"));
        const QString key_path = folder.filePath(QStringLiteral("key.pem"));
        const QString certificate_path = folder.filePath(QStringLiteral("certificate.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", key_path, "-out", certificate_path, "-days", "1", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
            return fail(error, QStringLiteral("openssl could not make a certificate: ")
                                   + QString::fromLocal8Bit(openssl.readAllStandardError()) + openssl.errorString());
        QFile key_file(key_path);
        QFile certificate_file(certificate_path);
        if (!key_file.open(QIODevice::ReadOnly) || !certificate_file.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("cannot read the certificate files"));
        const QSslKey key(key_file.readAll(), QSsl::Ec);
        certificate = QSslCertificate(certificate_file.readAll());
        if (key.isNull() || certificate.isNull())
            return fail(error, QStringLiteral("the certificate or its key does not load"));

        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate);
        configuration.setPrivateKey(key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        https.setSslConfiguration(configuration);
        QObject::connect(&https, &QTcpServer::pendingConnectionAvailable, this, [this] { acceptHttps(); });
        QObject::connect(&plain, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = plain.nextPendingConnection()) {
                ++plain_connections;
                socket->close();
                socket->deleteLater();
            }
        });
        if (!https.listen(QHostAddress::LocalHost) || !plain.listen(QHostAddress::LocalHost))
            return fail(error, QStringLiteral("cannot listen on 127.0.0.1"));
        return true;
    }

    // TLS settings that trust this server's certificate and nothing else.
    QSslConfiguration clientConfiguration() const
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates({certificate});
        return configuration;
    }

    // "127.0.0.1:<port>" of the HTTPS server.
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(https.serverPort()); }
    // An address on the plain-HTTP listener.
    QByteArray plainUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/version.txt").arg(plain.serverPort()).toLatin1();
    }

    Reply reply;
    int requests = 0;          // requests the HTTPS server has read
    int plain_connections = 0; // connections to the plain-HTTP listener

private:
    static bool fail(QString* error, const QString& reason)
    {
        if (error)
            *error = reason;
        return false;
    }

    void acceptHttps()
    {
        while (https.hasPendingConnections()) {
            auto* socket = qobject_cast<QSslSocket*>(https.nextPendingConnection());
            if (!socket)
                continue;
            auto* request = new QByteArray;
            QObject::connect(socket, &QObject::destroyed, this, [request] { delete request; });
            const auto readRequest = [this, socket, request] {
                request->append(socket->readAll());
                if (!request->contains("\r\n\r\n"))
                    return;
                request->clear();
                ++requests;
                answer(socket);
            };
            QObject::connect(socket, &QIODevice::readyRead, this, readRequest);
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            if (socket->bytesAvailable() > 0)
                readRequest();
        }
    }

    void answer(QSslSocket* socket)
    {
        if (reply.silent)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reason(reply.status) + "\r\n";
        head += "Content-Type: text/plain\r\n";
        if (reply.content_length)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        if (!reply.location.isEmpty())
            head += "Location: " + reply.location + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + reply.body);
        socket->disconnectFromHost();
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        default: return "Status";
        }
    }

    QTemporaryDir folder;
    QSslCertificate certificate;
    QSslServer https;
    QTcpServer plain;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Logging.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace Logging {
namespace {

QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& currentPath()
{
    static QString path;
    return path;
}

} // namespace

QString defaultLogPath()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("Nembra Contact Angle.log"));
}

void configure(const QString& path)
{
    QMutexLocker lock(&logMutex());
    currentPath() = path;
}

QString logPath()
{
    QMutexLocker lock(&logMutex());
    return currentPath().isEmpty() ? defaultLogPath() : currentPath();
}

QString levelName(Level level)
{
    switch (level) {
    case Level::Info: return QStringLiteral("INFO");
    case Level::Warning: return QStringLiteral("WARNING");
    case Level::Critical: return QStringLiteral("CRITICAL");
    }
    return {};
}

QString formatRecord(const QDateTime& time, Level level, const QString& message)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss,zzz")) + QStringLiteral(" [")
        + levelName(level).rightJustified(8, QLatin1Char(' ')) + QStringLiteral("]: ") + message;
}

bool write(Level level, const QString& message)
{
    const QString record = formatRecord(QDateTime::currentDateTime(), level, message) + QLatin1Char('\n');
    const QString path = logPath();
    QMutexLocker lock(&logMutex());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = record.toUtf8();
    return file.write(bytes) == bytes.size();
}

} // namespace Logging

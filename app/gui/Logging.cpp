// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Logging.h"

#include "util/HelperFunctions.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <stdexcept>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Logging {
namespace {

// Appends time-stamped records to a log file whose path is shared state behind one mutex.
// configure sets the path, logPath falls back on the default while it is empty, and write formats
// a record, then opens, extends and closes the file under the lock, so records from several
// threads do not mix.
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

// Appends all of `bytes` to the file at `path`.
bool appendToFile(const QString& path, const QByteArray& bytes)
{
#ifdef Q_OS_UNIX
    // The mode 0600 counts only when this call creates the file; an existing file keeps its
    // permissions.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return false;
    bool written = true;
    // A write may take only part of the data: if 60 of 100 bytes go out, the next call starts at
    // byte 60 and asks for 40.
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // A signal arrived before anything was written, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n;
    }
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && written;
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(bytes) == bytes.size();
#endif
}

} // namespace

QString defaultLogPath()
{
    const QString name = QStringLiteral("/Nembra Contact Angle.log");
    try {
        return getPathTo(name);
    } catch (const std::runtime_error&) {
        // The folder could not be made; writes to this path then fail and report so.
        return dataFolder() + name;
    }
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
    // logPath locks the same non-recursive mutex, so it must be called before the lock below; the
    // other order would deadlock.
    const QString path = logPath();
    QMutexLocker lock(&logMutex());
    return appendToFile(path, record.toUtf8());
}

} // namespace Logging

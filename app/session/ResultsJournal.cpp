// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/ResultsJournal.h"

#include "util/HelperFunctions.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <atomic>

namespace {

// Every record: magic, kind, payload length, payload, then a checksum of kind and
// payload.
constexpr quint32 kMagic = 0x4E524A31; // "NRJ1"
enum Kind : quint32 { Header = 1, Result = 2, Saved = 3 };
constexpr qsizetype kRecordOverhead = 4 + 4 + 4 + 8;
// No payload of this journal is larger (a frame's outline and fits take some kilobytes).
constexpr quint32 kLargestPayload = 64u << 20;

// FNV-1a, 64 bits: enough to tell a record cut off or damaged by a crash.
quint64 checksum(quint32 kind, const QByteArray& payload)
{
    quint64 hash = 14695981039346656037ull;
    const auto add = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (int i = 0; i < 4; ++i)
        add(static_cast<unsigned char>(kind >> (8 * i)));
    for (const char byte : payload)
        add(static_cast<unsigned char>(byte));
    return hash;
}

QDataStream& operator<<(QDataStream& out, const cv::Point2d& point) { return out << point.x << point.y; }
QDataStream& operator>>(QDataStream& in, cv::Point2d& point) { return in >> point.x >> point.y; }

// An outline (whole pixels) as steps from point to point, two bytes a step while both
// coordinates move by less than 128 pixels, otherwise an escape byte and the point itself.
constexpr qint8 kFarStep = -128;

void writeOutline(QDataStream& out, const std::vector<cv::Point>& points)
{
    out << quint32(points.size());
    cv::Point last(0, 0);
    for (const cv::Point& point : points) {
        const cv::Point step = point - last;
        if (step.x > -128 && step.x < 128 && step.y > -128 && step.y < 128)
            out << qint8(step.x) << qint8(step.y);
        else
            out << kFarStep << qint32(point.x) << qint32(point.y);
        last = point;
    }
}

bool readOutline(QDataStream& in, std::vector<cv::Point>& points)
{
    quint32 count = 0;
    in >> count;
    // Each point takes at least 2 bytes: a count beyond what is left is damage.
    if (in.status() != QDataStream::Ok || count > in.device()->bytesAvailable() / 2)
        return false;
    points.resize(count);
    cv::Point last(0, 0);
    for (cv::Point& point : points) {
        qint8 dx = 0;
        in >> dx;
        if (dx == kFarStep) {
            qint32 x = 0, y = 0;
            in >> x >> y;
            point = {x, y};
        } else {
            qint8 dy = 0;
            in >> dy;
            point = last + cv::Point(dx, dy);
        }
        last = point;
    }
    return in.status() == QDataStream::Ok;
}

// A fitted curve in single precision, as the records keep it (StoredPoints): what comes
// back is stored exactly as the original was.
void writeCurve(QDataStream& out, const std::vector<cv::Point2d>& points)
{
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << quint32(points.size());
    for (const cv::Point2d& point : points)
        out << float(point.x) << float(point.y);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

bool readCurve(QDataStream& in, std::vector<cv::Point2d>& points)
{
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > in.device()->bytesAvailable() / 8)
        return false;
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    points.resize(count);
    for (cv::Point2d& point : points) {
        float x = 0, y = 0;
        in >> x >> y;
        point = {x, y};
    }
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    return in.status() == QDataStream::Ok;
}

QByteArray resultPayload(const nembra::FrameResult& result)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << qint32(result.frame);
    if (const auto* whole = std::get_if<std::int64_t>(&result.time))
        out << quint8(0) << qint64(*whole);
    else
        out << quint8(1) << std::get<double>(result.time);
    out << bool(result.contact) << bool(result.pendant);
    if (result.contact) {
        const nembra::ContactAngleResult& c = *result.contact;
        out << qint32(c.framenum);
        writeOutline(out, c.edge);
        writeCurve(out, c.leftFit);
        writeCurve(out, c.rightFit);
        out << c.angle1 << c.angle2 << c.averageAngle << c.leftLine[0] << c.leftLine[1] << c.rightLine[0]
            << c.rightLine[1] << c.leftRmse << c.rightRmse << c.baseintercepts[0] << c.baseintercepts[1]
            << c.leftContactPoint << c.rightContactPoint << qint32(c.fitType) << c.dropWidth << qint32(c.method);
    }
    if (result.pendant) {
        const nembra::PendantRunResult& p = *result.pendant;
        out << qint32(p.framenum) << p.surface_tension << p.rmse << p.best_rad << p.best_b << p.drop_volume
            << qint32(p.method);
    }
    return payload;
}

std::optional<nembra::FrameResult> readResult(const QByteArray& payload)
{
    QDataStream in(payload);
    nembra::FrameResult result;
    qint32 frame = 0;
    quint8 time_kind = 0;
    in >> frame >> time_kind;
    result.frame = frame;
    if (time_kind == 0) {
        qint64 whole = 0;
        in >> whole;
        result.time = std::int64_t(whole);
    } else {
        double seconds = 0;
        in >> seconds;
        result.time = seconds;
    }
    bool contact = false, pendant = false;
    in >> contact >> pendant;
    if (contact) {
        nembra::ContactAngleResult c;
        qint32 framenum = 0, fit_type = 0, method = 0;
        in >> framenum;
        if (!readOutline(in, c.edge) || !readCurve(in, c.leftFit) || !readCurve(in, c.rightFit))
            return std::nullopt;
        in >> c.angle1 >> c.angle2 >> c.averageAngle >> c.leftLine[0] >> c.leftLine[1] >> c.rightLine[0]
            >> c.rightLine[1] >> c.leftRmse >> c.rightRmse >> c.baseintercepts[0] >> c.baseintercepts[1]
            >> c.leftContactPoint >> c.rightContactPoint >> fit_type >> c.dropWidth >> method;
        c.framenum = framenum;
        c.fitType = fit_type;
        c.method = static_cast<nembra::MeasurementMethod>(method);
        result.contact = std::move(c);
    }
    if (pendant) {
        nembra::PendantRunResult p;
        qint32 framenum = 0, method = 0;
        in >> framenum >> p.surface_tension >> p.rmse >> p.best_rad >> p.best_b >> p.drop_volume >> method;
        p.framenum = framenum;
        p.method = static_cast<nembra::MeasurementMethod>(method);
        result.pendant = p;
    }
    if (in.status() != QDataStream::Ok || (!contact && !pendant))
        return std::nullopt;
    return result;
}

// A new name in the folder: the time, this program's process id and a count.
QString newJournalName()
{
    static std::atomic<int> count{0};
    return QStringLiteral("%1-%2-%3.journal")
        .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")))
        .arg(QCoreApplication::applicationPid())
        .arg(++count);
}

struct FileFacts {
    qint64 size = -1;
    qint64 modified = 0;
};
FileFacts factsOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

} // namespace

ResultsJournal::ResultsJournal(const QString& file, int frames) : loaded_file(file), frame_count(frames) {}

ResultsJournal::~ResultsJournal()
{
    flush();
}

QString ResultsJournal::folder()
{
    return dataFolder() + QStringLiteral("/journals");
}

void ResultsJournal::writeRecord(quint32 kind, const QByteArray& payload)
{
    QDataStream out(&buffer, QIODevice::Append);
    out << kMagic << kind << quint32(payload.size());
    out.writeRawData(payload.constData(), static_cast<int>(payload.size()));
    out << checksum(kind, payload);
}

bool ResultsJournal::createFile()
{
    if (!QDir().mkpath(folder()))
        return false;
    const QString path = QDir(folder()).filePath(newJournalName());
    auto held = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    if (!held->tryLock(0))
        return false;
    file_path = path;
    lock = std::move(held);
    // The header goes first, before what is waiting.
    QByteArray waiting;
    waiting.swap(buffer);
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    const FileFacts facts = factsOf(loaded_file);
    out << loaded_file << facts.size << facts.modified << qint32(frame_count);
    writeRecord(Header, header);
    buffer += waiting;
    return true;
}

void ResultsJournal::append(const nembra::FrameResult& result)
{
    if (!result.contact && !result.pendant)
        return;
    writeRecord(Result, resultPayload(result));
    unsaved_frames.insert(result.frame);
}

void ResultsJournal::markSaved()
{
    unsaved_frames.clear();
    if (!file_path.isEmpty() || !buffer.isEmpty())
        writeRecord(Saved, {});
}

bool ResultsJournal::flush()
{
    if (buffer.isEmpty())
        return true;
    if (file_path.isEmpty() && !createFile())
        return false;
    QFile file(file_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const qint64 written = file.write(buffer);
    if (written > 0)
        buffer.remove(0, written);
    return buffer.isEmpty();
}

void ResultsJournal::discard()
{
    buffer.clear();
    unsaved_frames.clear();
    if (!file_path.isEmpty())
        QFile::remove(file_path);
    file_path.clear();
    if (lock)
        lock->unlock();
    lock.reset();
}

QList<ResultsJournal::LeftOver> ResultsJournal::leftOver()
{
    QList<LeftOver> found;
    QDir dir(folder());
    const QStringList names = dir.entryList({QStringLiteral("*.journal")}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString& name : names) {
        LeftOver journal;
        journal.path = dir.filePath(name);
        journal.lock = std::make_shared<QLockFile>(journal.path + QStringLiteral(".lock"));
        // A lock whose program has ended is stale and is taken over; a running
        // program's is not.
        if (!journal.lock->tryLock(0))
            continue;
        QFile file(journal.path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QDataStream in(&file);
        bool header = false;
        qint64 size = -1, modified = 0;
        QSet<int> frames, unsaved;
        while (!in.atEnd()) {
            quint32 magic = 0, kind = 0, length = 0;
            in >> magic >> kind >> length;
            if (in.status() != QDataStream::Ok || magic != kMagic || length > kLargestPayload
                || file.bytesAvailable() < qint64(length) + 8)
                break;
            QByteArray payload(static_cast<qsizetype>(length), Qt::Uninitialized);
            in.readRawData(payload.data(), static_cast<int>(length));
            quint64 sum = 0;
            in >> sum;
            if (in.status() != QDataStream::Ok || sum != checksum(kind, payload))
                break;
            if (!header) {
                if (kind != Header)
                    break;
                QDataStream facts(payload);
                qint32 count = 0;
                facts >> journal.file >> size >> modified >> count;
                journal.frame_count = count;
                header = facts.status() == QDataStream::Ok;
                if (!header)
                    break;
            } else if (kind == Result) {
                std::optional<nembra::FrameResult> result = readResult(payload);
                if (!result)
                    break;
                frames.insert(result->frame);
                unsaved.insert(result->frame);
                journal.results.push_back(std::move(*result));
            } else if (kind == Saved) {
                unsaved.clear();
            }
        }
        if (!header)
            continue;
        const FileFacts now = factsOf(journal.file);
        journal.file_unchanged = now.size >= 0 && now.size == size && now.modified == modified;
        journal.frames = static_cast<int>(frames.size());
        journal.unsaved = static_cast<int>(unsaved.size());
        found << std::move(journal);
    }
    return found;
}

void ResultsJournal::remove(const LeftOver& journal)
{
    QFile::remove(journal.path);
    if (journal.lock)
        journal.lock->unlock();
}

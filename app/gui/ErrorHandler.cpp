// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ErrorHandler.h"

#include "gui/Logging.h"
#include "gui/ThrowTrace.h"
#include "util/DialogSeam.h"
#include "widgets/ErrorDialog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace ErrorHandler {
namespace {

// Turns an escaped exception into a report. Event dispatch in notify and the terminate handler
// both call handleCurrentException, which reads the exception's type and text, adds the recorded
// throw frames and passes the lines to except_hook. These steps work on the exception currently
// being handled, so they must run while it is still active. The dev-mode flag is atomic, so it can
// be read and set from different threads.
std::atomic<bool> g_devMode{false};

QString demangle(const char* name)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free; on failure the status is
    // non-zero and the raw name is used.
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 ? QString::fromLocal8Bit(readable.get()) : QString::fromLocal8Bit(name);
}

struct CurrentError {
    QString type;
    QString message;
};

CurrentError currentError()
{
    CurrentError error;
    const std::type_info* type = abi::__cxa_current_exception_type();
    error.type = type ? demangle(type->name()) : QStringLiteral("unknown error");
    try {
        // Rethrowing needs an active exception, otherwise it ends in std::terminate. It does not
        // pass through __cxa_throw, so the recorded throw frames stay as they were.
        throw;
    } catch (const std::exception& e) {
        error.message = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return error;
}

[[noreturn]] void onTerminate()
{
    // Terminate can also be called with no exception active, and then there is nothing to rethrow.
    if (std::current_exception())
        handleCurrentException();
    std::abort();
}

} // namespace

void install(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "dev_mode")
            setDevMode(true);
    std::set_terminate(onTerminate);
}

void setDevMode(bool on) { g_devMode = on; }
bool devMode() { return g_devMode; }

QStringList describeCurrentException()
{
    const CurrentError error = currentError();
    QStringList frames = ThrowTrace::lastThrowFrames();
    if (frames.isEmpty())
        frames = ThrowTrace::currentFrames(1);
    QStringList lines{QStringLiteral("Error raised at (innermost call first):\n")};
    for (const QString& frame : frames)
        lines << frame + QLatin1Char('\n');
    lines << error.type + QStringLiteral(": ") + error.message + QLatin1Char('\n');
    return lines;
}

void except_hook(const QString& type, const QString& value, const QStringList& trace)
{
    const QString report = trace.join(QString());
    std::fprintf(stderr, "%s", report.toLocal8Bit().constData());
    std::fflush(stderr);
    Q_UNUSED(type);
    Q_UNUSED(value);
    if (devMode())
        return;
    // Logging::write adds its own line end, so the report's last one is dropped.
    Logging::write(Logging::Level::Critical, report.endsWith(QLatin1Char('\n')) ? report.chopped(1) : report);
    if (!qApp)
        return;
    ErrorDialog dialog(QStringLiteral("Nembra Contact Angle"), trace, Logging::logPath());
    DialogSeam::instance().exec(dialog);
}

void handleCurrentException()
{
    const CurrentError error = currentError();
    except_hook(error.type, error.message, describeCurrentException());
}

} // namespace ErrorHandler

NembraApplication::NembraApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool NembraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ErrorHandler::handleCurrentException();
        return false;
    }
}

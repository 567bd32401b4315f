// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ThrowTrace.h"

#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>

namespace {

// Keeps raw return addresses for each thread and turns them into text only when asked. recordThrow
// overwrites the calling thread's buffer and lastThrowFrames formats what that buffer holds.
// currentFrames captures into a local array instead, so the recorded throw stays intact.
constexpr int kMaxFrames = 64;
thread_local void* t_frames[kMaxFrames];
thread_local int t_frameCount = 0;

// backtrace_symbols gives "module(mangled+0x1f) [0xaddr]"; show the demangled name.
QString describeFrame(const char* symbol)
{
    const QString text = QString::fromLocal8Bit(symbol);
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const qsizetype plus = text.indexOf(QLatin1Char('+'), open);
    // "module(+0x1f)" carries no symbol name, so plus is open + 1 and the whole text is shown.
    if (open < 0 || plus <= open + 1)
        return QStringLiteral("  at ") + text;
    const QByteArray mangled = text.mid(open + 1, plus - open - 1).toLocal8Bit();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), &std::free);
    // Names that are not mangled, such as "main", fail to demangle and are shown as they are.
    const QString name = status == 0 ? QString::fromLocal8Bit(demangled.get()) : QString::fromLocal8Bit(mangled);
    return QStringLiteral("  at ") + name + QStringLiteral(" (") + text.left(open) + QLatin1Char(')');
}

QStringList describeFrames(void* const* frames, int count, int skip)
{
    QStringList lines;
    if (count <= skip)
        return lines;
    // One allocation holds the pointers and their strings, so a single free releases it all.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    if (!symbols)
        return lines;
    for (int i = skip; i < count; ++i)
        lines << describeFrame(symbols.get()[i]);
    return lines;
}

} // namespace

namespace ThrowTrace {

void recordThrow()
{
    t_frameCount = backtrace(t_frames, kMaxFrames);
}

QStringList lastThrowFrames()
{
    // Frames 0 and 1 are recordThrow and the throw hook.
    return describeFrames(t_frames, t_frameCount, 2);
}

QStringList currentFrames(int skip)
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // The extra one stands for currentFrames itself.
    return describeFrames(frames, count, skip + 1);
}

} // namespace ThrowTrace

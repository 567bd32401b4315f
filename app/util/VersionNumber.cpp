// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/VersionNumber.h"

#include <QRegularExpression>

#include <stdexcept>

namespace {

// Reads, parses and orders published version numbers. readVersionFile() decodes the bytes, tidies
// the text and gives it to VersionNumber::parse(), whose result compareVersions() can rank against
// another. Numbers stay strings of digits throughout, so a long one cannot overflow; the
// comparison relies on parse() having stripped leading zeros. Unreadable bytes or a file without a
// version throw, while parse() itself just returns nothing.
QString withoutLeadingZeros(const QString& digits)
{
    qsizetype first = 0;
    // Stops before the last digit, so "000" becomes "0" and not an empty string, while "010"
    // becomes "10".
    while (first < digits.size() - 1 && digits.at(first) == u'0')
        ++first;
    return digits.mid(first);
}

// Compares decimal numbers of any length, written without leading zeros.
int compareNumbers(const QString& a, const QString& b)
{
    // Without leading zeros the longer number is the larger, so "10" ranks above "9". Only equal
    // lengths may be compared as text.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

int sign(int value) { return (value > 0) - (value < 0); }

// Where a version sorts among the releases of the same number: development
// releases first, then pre-releases, the release itself, post-releases.
int phaseOrder(const VersionNumber& v)
{
    // The pre-release test comes first, so 4.3rc1.dev2 ranks with the pre-releases. 4.3.post1.dev2
    // falls through to 2 with the post-releases, and 4.3.dev1 gets 0.
    if (v.pre)
        return 1;
    if (v.dev && !v.post)
        return 0;
    return 2;
}

} // namespace

std::optional<VersionNumber> VersionNumber::parse(const QString& text)
{
    // Group 1 holds the release; groups 2 and 3 the pre-release kind and number, 4 and 5 the
    // post-release, 6 and 7 the development part. The pattern knows lower case only, which is why
    // the text is lowered before matching.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]+(?:\\.[0-9]+)*)"
                       "(?:[-_.]?(alpha|a|beta|b|preview|pre|rc|c)[-_.]?([0-9]*))?"
                       "(?:[-_.]?(post|rev|r)[-_.]?([0-9]*))?"
                       "(?:[-_.]?(dev)[-_.]?([0-9]*))?$"));
    const QRegularExpressionMatch match = pattern.match(text.toLower());
    if (!match.hasMatch())
        return std::nullopt;

    VersionNumber version;
    for (const QString& part : match.captured(1).split(u'.'))
        version.release << withoutLeadingZeros(part);
    // A part written without digits counts as number 0, so "4.3rc" equals "4.3rc0".
    const auto number = [](const QString& digits) {
        return digits.isEmpty() ? QStringLiteral("0") : withoutLeadingZeros(digits);
    };
    if (match.hasCaptured(2)) {
        const QString kind = match.captured(2);
        Pre pre;
        // The first letter is enough to tell the kinds apart; "rc", "c", "pre" and "preview" all
        // end up as Candidate.
        if (kind.startsWith(u'a'))
            pre.kind = PreKind::Alpha;
        else if (kind.startsWith(u'b'))
            pre.kind = PreKind::Beta;
        else
            pre.kind = PreKind::Candidate;
        pre.number = number(match.captured(3));
        version.pre = pre;
    }
    if (match.hasCaptured(4))
        version.post = number(match.captured(5));
    if (match.hasCaptured(6))
        version.dev = number(match.captured(7));
    return version;
}

int compareVersions(const VersionNumber& a, const VersionNumber& b)
{
    const qsizetype parts = std::max(a.release.size(), b.release.size());
    for (qsizetype i = 0; i < parts; ++i) {
        const QString x = i < a.release.size() ? a.release.at(i) : QStringLiteral("0");
        const QString y = i < b.release.size() ? b.release.at(i) : QStringLiteral("0");
        if (const int order = compareNumbers(x, y))
            return sign(order);
    }
    if (const int order = phaseOrder(a) - phaseOrder(b))
        return sign(order);
    if (a.pre && b.pre) {
        // Relies on the enumerators of PreKind standing in order of age: Alpha, Beta, Candidate.
        if (a.pre->kind != b.pre->kind)
            return a.pre->kind < b.pre->kind ? -1 : 1;
        if (const int order = compareNumbers(a.pre->number, b.pre->number))
            return sign(order);
    }
    // 4.3 and 4.3.post1 share a phase, so the difference is settled here: the side with a
    // post-release is newer.
    if (a.post || b.post) {
        if (!a.post || !b.post)
            return a.post ? 1 : -1;
        if (const int order = compareNumbers(*a.post, *b.post))
            return sign(order);
    }
    if (a.dev || b.dev) {
        // A development release comes before the same version without one.
        if (!a.dev || !b.dev)
            return a.dev ? -1 : 1;
        return sign(compareNumbers(*a.dev, *b.dev));
    }
    return 0;
}

QString decodeUtf16(const QByteArray& bytes)
{
    // An even length guarantees that the loop below finds a second byte for every first one;
    // dropping a two-byte mark keeps it even.
    if (bytes.size() % 2 != 0)
        throw std::runtime_error("UTF-16 text with an odd number of bytes");
    bool bigEndian = false;
    qsizetype start = 0;
    if (bytes.startsWith("\xFF\xFE")) {
        start = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        bigEndian = true;
        start = 2;
    }
    QString text;
    text.reserve((bytes.size() - start) / 2);
    for (qsizetype i = start; i < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes.at(i));
        const auto second = static_cast<unsigned char>(bytes.at(i + 1));
        // Little-endian bytes 0x34 0x00 give 0x0034, the digit "4"; in big-endian order the first
        // byte is the high one.
        text.append(QChar(bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first)));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isLowSurrogate())
            throw std::runtime_error("UTF-16 text with an unpaired surrogate");
        if (unit.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                throw std::runtime_error("UTF-16 text with an unpaired surrogate");
            // Steps over the low half of a valid pair, which the next pass would otherwise take
            // for an unpaired one.
            ++i;
        }
    }
    return text;
}

PublishedVersion readVersionFile(const QByteArray& body)
{
    PublishedVersion published;
    // "v4-3-0" becomes "v4.3.0" for display and, without its "v", "4.3.0" for parsing. "4.3-rc1"
    // arrives at parse() as "4.3.rc1", which the pattern accepts as well.
    published.text = decodeUtf16(body).trimmed().replace(u'-', u'.');
    QString bare = published.text;
    while (!bare.isEmpty() && (bare.front() == u'v' || bare.front() == u'V'))
        bare.remove(0, 1);
    while (!bare.isEmpty() && (bare.back() == u'v' || bare.back() == u'V'))
        bare.chop(1);
    const std::optional<VersionNumber> number = VersionNumber::parse(bare);
    if (!number)
        throw std::runtime_error("the version file holds no version number: \"" + published.text.left(40).toStdString()
                                 + "\"");
    published.number = *number;
    return published;
}

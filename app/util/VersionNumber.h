// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A release's version number as the maker publishes it: dotted release numbers
// ("4.3.0"), optionally followed by a pre-release ("4.3.0rc1", "4.3.0b2"), a
// post-release ("4.3.0.post1") or a development part ("4.3.0.dev1"), written the way
// Python packages write them.
struct VersionNumber {
    enum class PreKind { Alpha, Beta, Candidate };
    struct Pre {
        PreKind kind;
        QString number;
    };

    QStringList release;          // decimal digits without leading zeros ("0" for zero)
    std::optional<Pre> pre;
    std::optional<QString> post;  // its number, "0" when none was written
    std::optional<QString> dev;

    // The text as written ("4.3.0", "4.3rc1"); nothing when it is not a version number.
    // Letters may be in either case.
    static std::optional<VersionNumber> parse(const QString& text);
};

// Negative, zero or positive as `a` is older than, the same as or newer than `b`.
// Release numbers compare from the left, a missing trailing part counting as 0 (4.3
// equals 4.3.0; 4.10.0 is newer than 4.9.9); a development release comes before the
// pre-releases of its release, pre-releases (alpha, beta, candidate) before the
// release, post-releases after it.
int compareVersions(const VersionNumber& a, const VersionNumber& b);

// Text encoded as UTF-16: a byte-order mark decides the byte order and is dropped;
// without one the bytes are read as little-endian. Throws std::runtime_error for an
// odd number of bytes or a broken surrogate pair.
QString decodeUtf16(const QByteArray& bytes);

// The content of the version file of the update endpoint.
struct PublishedVersion {
    QString text;          // as shown to the user: trimmed, every "-" turned into "."
    VersionNumber number;  // parsed from the text without the "v" at either end
};

// Reads the version file (UTF-16, for example "v4-3-0" or "4.3.0"). Throws
// std::runtime_error saying why when it is not readable or holds no version number.
PublishedVersion readVersionFile(const QByteArray& body);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/LicenseView.h"

#include "util/Defaults.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>

namespace {

// The file's text, or one line saying where it was looked for and what went wrong.
QString readLicense(const QString& path)
{
    // Reads the licence file and shows it in a read-only text box. readLicense() returns a string
    // in every case, the file's text or a one-line message, so the constructor puts the result in
    // the box without a check. The file is read once, while the window is being built.
    const QString where = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The licence text could not be opened: %1 (%2).").arg(where, file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll() cannot report a failure itself, so error() is what tells a failed read from an
    // empty file.
    if (file.error() != QFile::NoError)
        return QStringLiteral("The licence text could not be read: %1 (%2).").arg(where, file.errorString());
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Naming the type QString matters: decode() returns a lazy object, and the bytes are decoded
    // only when it is converted. With auto, hasError() below would be asked before any decoding.
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QStringLiteral("The licence text is not UTF-8 text: %1.").arg(where);
    return text;
}

} // namespace

LicenseView::LicenseView(QWidget* parent, const QString& license_path)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Nembra ") + APPLICATION_NAME + QStringLiteral(" License"));
    setWindowIcon(QIcon(QStringLiteral(":/nembra-icon")));
    resize(550, 600);

    license_text = new QPlainTextEdit(this);
    license_text->setReadOnly(true);
    license_text->setPlainText(readLicense(license_path));
    close_button = new QPushButton(QStringLiteral("Close"), this);
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);

    setObjectName(QStringLiteral("LicenseView"));
    license_text->setObjectName(QStringLiteral("license_text"));
    close_button->setObjectName(QStringLiteral("close_button"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(license_text, 0, 0);
    layout->addWidget(close_button, 1, 0, Qt::AlignRight);
}

#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The control file of the update check, <site>/files/updates/update.inf, is INI text (UTF-8):
//
//   [Update]
//   Version=3.1            the newest version: numbers separated by dots
//   Page=download.html     where to get it: an http(s) address without a login, or a path resolved
//                          against the site
//
// Other sections and keys are ignored, so the format can grow.
struct TUpdateControl
{
    QString Version;
    QUrl Page;
};

// Reads a control file; nullopt with error set when it names no usable version or page.
std::optional<TUpdateControl> ParseUpdateControl(const QByteArray &text, const QUrl &site, QString *error);

// Compares dotted versions number by number, a missing number counting as 0 ("3.0" = "3");
// <0, 0 or >0. A part that is no number makes the versions incomparable: nullopt.
std::optional<int> CompareVersions(const QString &a, const QString &b);

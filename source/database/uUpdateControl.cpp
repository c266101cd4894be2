/*
 * Reads the update check's control file and compares dotted version strings. ParseUpdateControl
 * makes the INI reader take the text as UTF-8 and takes Version and Page from section Update. It
 * checks that the version parses as dotted numbers and that the page resolves to an http or https
 * address with a host and no login. Any failure, including an exception from the INI reader,
 * becomes nullopt with error set.
 */
#include "uUpdateControl.h"

#include "uIniFile.h"

#include <QList>

#include <stdexcept>

namespace {

// Splits the trimmed text on dots, and any part that is empty, not a number or negative rejects
// the whole version. Example: " 3.10 " gives 3 and 10, while "3..1" and "" give nullopt.
std::optional<QList<int>> VersionNumbers(const QString &version)
{
    QList<int> numbers;
    for (const QString &part : version.trimmed().split(QLatin1Char('.'))) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n < 0)
            return std::nullopt;
        numbers << n;
    }
    return numbers;
}

} // namespace

std::optional<int> CompareVersions(const QString &a, const QString &b)
{
    const auto left = VersionNumbers(a);
    const auto right = VersionNumbers(b);
    if (!left || !right)
        return std::nullopt;
    // Example: "3.10" against "3.9" compares 3 with 3, then 10 with 9, and gives 1.
    for (qsizetype i = 0; i < qMax(left->size(), right->size()); ++i) {
        const int x = left->value(i, 0);
        const int y = right->value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<TUpdateControl> ParseUpdateControl(const QByteArray &text, const QUrl &site, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<TUpdateControl> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QByteArray utf8 = text;
    // The byte-order mark is added only when it is missing, so a file that has one does not get
    // two.
    if (!utf8.startsWith("\xEF\xBB\xBF"))
        utf8.prepend("\xEF\xBB\xBF"); // UTF-8 whatever the ANSI code page
    try {
        const TIniFile ini(utf8);
        const QString section = QStringLiteral("Update");
        TUpdateControl control;
        control.Version = ini.ReadString(section, QStringLiteral("Version")).trimmed();
        if (control.Version.isEmpty() || !VersionNumbers(control.Version))
            return fail(QStringLiteral("no version of dotted numbers in [Update] Version"));
        const QString page = ini.ReadString(section, QStringLiteral("Page")).trimmed();
        control.Page = site.resolved(QUrl(page, QUrl::StrictMode));
        const QString scheme = control.Page.scheme().toLower();
        // Page is tested as written, because resolving an empty reference gives the site itself,
        // which would pass the other checks.
        if (page.isEmpty() || !control.Page.isValid() || control.Page.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return fail(QStringLiteral("no http or https address in [Update] Page"));
        // The page is shown to the user and logged: an address with a login is not taken.
        if (!control.Page.userInfo().isEmpty())
            return fail(QStringLiteral("a user name or password in [Update] Page"));
        return control;
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

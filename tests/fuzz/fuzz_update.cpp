// The update check's control file (update.inf) and its version comparison:
// - reading the file never throws; what it takes names a version of dotted numbers and an http or
//   https page with a host; what it refuses comes with a reason;
// - the comparison is an order: a version equals itself and itself with ".0" appended, comparing
//   the other way round gives the opposite, and it is transitive; two versions are comparable
//   exactly when each is comparable with itself; versions of plain decimal numbers compare as
//   those numbers do.
//
// Input: the lowest bit of the first byte picks the site the page is resolved against (0: a bare
// host, https; 1: a base address with port and path); the rest is the control file. Its first
// lines are compared as versions too, with the file's version and this program's.

#include "uDeploySettings.h"
#include "uFuzzSupport.h"
#include "uUpdateControl.h"

#include <exception>
#include <optional>

namespace {

QByteArray Pair(const QString &a, const QString &b) { return "\"" + a.toUtf8() + "\" and \"" + b.toUtf8() + "\""; }

// The numbers of a version made only of decimal digits and dots, none longer than nine digits;
// nullopt for any other text (the model has nothing to say about it).
std::optional<QList<int>> PlainNumbers(const QString &version)
{
    QList<int> numbers;
    for (const QString &part : version.split(u'.')) {
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        numbers << part.toInt();
    }
    return numbers;
}

int Sign(int x) { return (x > 0) - (x < 0); }

std::optional<int> Compare(const QString &a, const QString &b)
{
    try {
        const std::optional<int> order = CompareVersions(a, b);
        return order ? std::optional<int>(Sign(*order)) : std::nullopt;
    } catch (const std::exception &e) {
        FuzzFail("comparing versions threw", Pair(a, b) + "\n" + e.what());
    }
}

void CheckPair(const QString &a, const QString &b)
{
    const std::optional<int> ab = Compare(a, b);
    const std::optional<int> ba = Compare(b, a);
    const bool comparable = Compare(a, a).has_value() && Compare(b, b).has_value();
    if (ab.has_value() != comparable || ba.has_value() != comparable)
        FuzzFail("two versions are comparable other than when each is comparable with itself", Pair(a, b));
    if (ab && *ab != -*ba)
        FuzzFail("comparing versions the other way round does not give the opposite", Pair(a, b));
    const auto left = PlainNumbers(a);
    const auto right = PlainNumbers(b);
    if (left && right) {
        int expected = 0;
        for (qsizetype i = 0; i < qMax(left->size(), right->size()) && expected == 0; ++i)
            expected = Sign(left->value(i, 0) - right->value(i, 0));
        if (ab != expected)
            FuzzFail("versions of plain numbers compare otherwise than their numbers", Pair(a, b));
    }
}

void CheckVersions(const QStringList &versions)
{
    const qsizetype n = versions.size();
    QList<std::optional<int>> order(n * n); // order[i * n + j]: versions i and j compared
    for (qsizetype i = 0; i < n; ++i) {
        const QString &a = versions[i];
        const std::optional<int> self = Compare(a, a);
        if (self && *self != 0)
            FuzzFail("a version does not equal itself", a.toUtf8());
        if (self && Compare(a, a + QStringLiteral(".0")) != 0)
            FuzzFail("a version does not equal itself with \".0\" appended", a.toUtf8());
        for (qsizetype j = 0; j < n; ++j) {
            CheckPair(a, versions[j]);
            order[i * n + j] = Compare(a, versions[j]);
        }
    }
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = 0; j < n; ++j) {
            const std::optional<int> ab = order[i * n + j];
            for (qsizetype k = 0; k < n; ++k) {
                const std::optional<int> bc = order[j * n + k];
                if (!ab || !bc || *ab > 0 || *bc > 0)
                    continue;
                // a <= b <= c: a < c when either step is strict, else a = c.
                if (order[i * n + k] != (*ab < 0 || *bc < 0 ? -1 : 0))
                    FuzzFail("the version order is not transitive",
                             Pair(versions[i], versions[j]) + " and \"" + versions[k].toUtf8() + "\"");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QUrl site = (data[0] & 1) != 0 ? QUrl(QStringLiteral("http://127.0.0.1:8080/vorla/"))
                                         : QUrl(QStringLiteral("https://vorla.example/"));
    const QByteArray text = FuzzBytes(data + 1, size - 1);

    QString error;
    std::optional<TUpdateControl> control;
    try {
        control = ParseUpdateControl(text, site, &error);
    } catch (const std::exception &e) {
        FuzzFail("reading the control file threw", e.what());
    }
    QStringList versions{QString::fromLatin1(kProductVersion)};
    if (control) {
        const QString scheme = control->Page.scheme();
        if (control->Version.isEmpty() || !Compare(control->Version, control->Version))
            FuzzFail("the control file was taken without a version of dotted numbers", control->Version.toUtf8());
        if (!control->Page.isValid() || control->Page.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            FuzzFail("the control file was taken without an http or https page with a host",
                     control->Page.toString().toUtf8());
        versions << control->Version;
    } else if (error.isEmpty()) {
        FuzzFail("the control file was refused without a reason");
    }

    // A few of the file's lines, as they are, so that the comparison sees any text.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < qMin<qsizetype>(lines.size(), 4); ++i)
        versions << QString::fromUtf8(lines[i]);
    CheckVersions(versions);
    return 0;
}

// The deployment settings file, Vorla.conf, as the program reads it (DeployValue over TIniFile):
// - a setting's value is read or the whole file is refused with a std::runtime_error (a NUL in it),
//   the same for every setting; nothing else is thrown;
// - what is built on the values never throws and keeps its promises: a positive number or the
//   default; a product site that is empty or an http(s) base address with a host, no login, no
//   query and a path ending in "/", its start pages on that site; a mail account either usable
//   (a host with no character that would change the mail server's address, a port from 1 to
//   65535) or refused with a reason that does not depend on the password (nor show it, then);
//   the code page applied or refused aloud;
// - the INI reader compares section and key names without regard to ASCII case and gives one
//   line of a value at most;
// - values written by a plain writer, one "Name=value" line each under [Vorla], are read back as
//   written, as far as the file format can hold them: one line, no blanks at either end, no
//   blank before a ';' (that starts a comment; the blank after the "=" counts), not enclosed in
//   one kind of quotes (they are taken off), and a line within the reader's 198 bytes. The first
//   of a repeated name counts.
//
// Input: the lowest bit of the first byte picks the form. 0: the rest is Vorla.conf as it is.
// 1: the rest, split at line feeds, gives the values of the settings in turn (the names over
// again when there are more values), written as above; bit 1 writes the names in lower case,
// bit 2 puts blanks around the "=".

#include "uAlertMailer.h"
#include "uCodePage.h"
#include "uDeploySettings.h"
#include "uFuzzSupport.h"
#include "uIniFile.h"

#include <QRegularExpression>

#include <exception>
#include <optional>
#include <stdexcept>

namespace {

const QStringList &SettingNames()
{
    static const QStringList names{
        DeploySetting::ProductSite(),    DeploySetting::SmtpHost(),        DeploySetting::SmtpPort(),
        DeploySetting::SmtpUser(),       DeploySetting::SmtpPassword(),    DeploySetting::SmtpTls(),
        DeploySetting::SmtpCaFile(),     DeploySetting::SmtpFrom(),        DeploySetting::AnsiCodePage(),
        DeploySetting::CheckTimeoutMs(), DeploySetting::UpdateTimeoutMs(), DeploySetting::StartPageLifetimeMs()};
    return names;
}

// Only the file speaks: no VORLA_<NAME> of the environment overrides it.
void ClearEnvironment()
{
    static const bool cleared = [] {
        for (const QString &name : SettingNames())
            qunsetenv(("VORLA_" + name.toUpper()).toLatin1().constData());
        return true;
    }();
    Q_UNUSED(cleared);
}

// The values of every setting, or nullopt when the file is refused (the same for all of them).
std::optional<QStringList> ReadValues()
{
    QStringList values;
    int refused = 0;
    for (const QString &name : SettingNames()) {
        try {
            values << DeployValue(name, QStringLiteral("<default>"));
        } catch (const std::runtime_error &) {
            ++refused;
        } catch (const std::exception &e) {
            FuzzFail("reading a setting threw something else than a std::runtime_error", e.what());
        }
    }
    if (refused != 0 && refused != SettingNames().size())
        FuzzFail("Vorla.conf was refused for some settings and read for others");
    if (refused)
        return std::nullopt;
    return values;
}

void CheckNumbers()
{
    for (const TDeployNumber *setting : {&DeployNumber::CheckTimeoutMs(), &DeployNumber::UpdateTimeoutMs(),
                                         &DeployNumber::StartPageLifetimeMs(), &DeployNumber::SmtpPort()}) {
        TDeployNumberRead read;
        try {
            read = ReadDeployNumber(*setting);
        } catch (const std::exception &e) {
            FuzzFail("reading a number setting threw", e.what());
        }
        if (read.Value < setting->Min || read.Value > setting->Max)
            FuzzFail("a number setting came out of its range", setting->Name.toUtf8());
        if (!read.Usable && read.Problem.isEmpty())
            FuzzFail("a refused number setting gave no reason", setting->Name.toUtf8());
    }
}

void CheckProductSite()
{
    QUrl site;
    try {
        site = ProductSiteUrl();
    } catch (const std::exception &e) {
        FuzzFail("reading the product site threw", e.what());
    }
    if (site.isEmpty())
        return;
    const QByteArray shown = site.toEncoded();
    const QString scheme = site.scheme();
    if (!site.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || site.host().isEmpty())
        FuzzFail("the product site is no http or https address with a host", shown);
    if (!site.userInfo().isEmpty() || site.hasQuery() || site.hasFragment() || !site.path().endsWith(u'/'))
        FuzzFail("the product site has a login, a query or a fragment, or its path does not end in \"/\"", shown);
    for (const QUrl &page : StartPageUrls(site)) {
        if (page.scheme() != site.scheme() || page.host() != site.host() || page.port() != site.port()
            || !page.path().startsWith(site.path()))
            FuzzFail("a start page is not on the product site", shown + "\n--- page:\n" + page.toEncoded());
    }
}

TSmtpAccountSettings MailAccount()
{
    try {
        return SmtpAccountFromDeploySettings();
    } catch (const std::exception &e) {
        FuzzFail("reading the mail account threw", e.what());
    }
}

void CheckMailAccount()
{
    const TSmtpAccountSettings settings = MailAccount();
    const TSmtpAccount &account = settings.Account;
    if (settings.Error.isEmpty()) {
        static const QRegularExpression badHost(QStringLiteral("[\\s/\\\\?#@%\\[\\]]|[\\x00-\\x1F\\x7F]"));
        if (account.Host.isEmpty() || badHost.match(account.Host).hasMatch() || account.Port == 0)
            FuzzFail("a mail account was taken with a host or port it cannot be", account.Host.toUtf8());
    }
    // Nothing of what the user is told depends on the password: the same account with another
    // password (the environment's, which goes before the file's) is told the same.
    const QByteArray variable = "VORLA_" + DeploySetting::SmtpPassword().toUpper().toLatin1();
    qputenv(variable.constData(), "another password");
    const TSmtpAccountSettings other = MailAccount();
    qunsetenv(variable.constData());
    if (other.Error != settings.Error)
        FuzzFail("the reason for refusing the mail account depends on the password",
                 "--- with the file's password:\n" + settings.Error.toUtf8() + "\n--- with another:\n"
                     + other.Error.toUtf8());
}

void CheckCodePage()
{
    const QByteArray before = AnsiCodePage();
    try {
        ApplyDeploySettings();
    } catch (const std::exception &e) {
        FuzzFail("applying the settings threw", e.what());
    }
    SetAnsiCodePage(before); // the next input starts from the same code page
}

// ASCII letters turned to the other case, other characters kept (the reader folds ASCII only).
QString OtherCase(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
        else if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return out;
}

void CheckIniReader(const QByteArray &content)
{
    std::optional<TIniFile> ini;
    try {
        ini.emplace(content);
    } catch (const std::runtime_error &) {
        return;
    } catch (const std::exception &e) {
        FuzzFail("reading an INI text threw something else than a std::runtime_error", e.what());
    }
    QStringList sections = ini->SectionNames().mid(0, 6);
    sections << QStringLiteral("Vorla");
    for (const QString &section : sections) {
        for (const QString &key : SettingNames()) {
            const QString value = ini->ReadString(section, key, QStringLiteral("<none>"));
            if (value.contains(u'\n'))
                FuzzFail("a value of an INI text holds more than one line", value.toUtf8());
            if (ini->ReadString(OtherCase(section), OtherCase(key), QStringLiteral("<none>")) != value)
                FuzzFail("the INI reader tells names apart by their case", (section + u' ' + key).toUtf8());
            if (ini->ReadBool(section, key, true) != (ini->ReadInteger(section, key, 1) != 0))
                FuzzFail("an INI truth value is not its number being other than 0", value.toUtf8());
        }
    }
}

// Whether the plain writer's line Name=value can hold the value (see the top).
bool Writable(const QString &name, const QString &value, const QByteArray &line)
{
    static const QRegularExpression comment(QStringLiteral("[\\t\\n\\v\\f\\r ];"));
    if (value.contains(u'\n') || value.contains(u'\r') || value.contains(QChar(0)) || value != value.trimmed())
        return false;
    // What follows the "=" counts, its blank too: "Name = ;x" is a comment after an empty value.
    const QString afterEquals = QString::fromUtf8(line.sliced(line.indexOf('=') + 1));
    if (comment.match(afterEquals).hasMatch() || line.size() > 198 || name.isEmpty())
        return false;
    const bool quoted =
        value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\'');
    return !quoted;
}

void CheckWrittenValues(uint8_t mode, const QByteArray &bytes)
{
    const QStringList &names = SettingNames();
    const QList<QByteArray> parts = bytes.split('\n');
    QByteArray file = "[Vorla]\r\n";
    QList<std::optional<QString>> expected(names.size());
    QList<bool> written(names.size(), false);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const qsizetype which = i % names.size();
        const QString name = (mode & 2) != 0 ? names[which].toLower() : names[which];
        const QString value = QString::fromUtf8(parts[i]);
        const QByteArray line = name.toUtf8() + ((mode & 4) != 0 ? " = " : "=") + value.toUtf8();
        file += line + "\r\n";
        if (!written[which]) {
            written[which] = true;
            if (Writable(name, value, line))
                expected[which] = value;
        }
    }
    FuzzWriteFile(FreshAppDir(), QStringLiteral("Vorla.conf"), file);
    const std::optional<QStringList> values = ReadValues();
    if (!values)
        return; // a NUL in a value: refused, as told
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (expected[i] && (*values)[i] != *expected[i])
            FuzzFail("a written setting was read back otherwise", names[i].toUtf8() + "\n--- written:\n"
                                                                      + expected[i]->toUtf8() + "\n--- read:\n"
                                                                      + (*values)[i].toUtf8() + "\n--- file:\n" + file);
    }
    CheckNumbers();
    CheckProductSite();
    CheckMailAccount();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    ClearEnvironment();
    const QByteArray bytes = FuzzBytes(data + 1, size - 1);
    if ((data[0] & 1) != 0) {
        CheckWrittenValues(data[0], bytes);
        return 0;
    }
    FuzzWriteFile(FreshAppDir(), QStringLiteral("Vorla.conf"), bytes);
    ReadValues();
    CheckNumbers();
    CheckProductSite();
    CheckMailAccount();
    CheckCodePage();
    CheckIniReader(bytes);
    return 0;
}

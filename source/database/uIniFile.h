#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

struct TIniValues;

// A read-only INI file, read the way the Windows profile functions read one: section and
// key names are case-insensitive, lines may be indented, a value enclosed in quotes loses
// them, integers are decimal (or hex with "0x" or "$"), booleans are integers where any
// value but 0 is true, and a missing section or key gives the caller's default.
//
// The bytes are text in the ANSI code page, or UTF-8 / UTF-16LE / UTF-16BE when they start
// with that byte-order mark.
//
// Of a key given twice in a section, the first value counts, an empty one too.
//
// Limits of the underlying parser (libinih): a line is cut after 198 bytes of UTF-8, and
// " ;" inside a value starts a comment.
class TIniFile
{
public:
    // Throws std::runtime_error when the text holds a NUL character.
    explicit TIniFile(const QByteArray &content, const QString &fileName = QString());
    // A missing file reads as an empty one; a file that exists but cannot be read throws
    // std::runtime_error.
    static TIniFile FromFile(const QString &path);

    ~TIniFile();
    TIniFile(TIniFile &&) noexcept;
    TIniFile &operator=(TIniFile &&) noexcept;

    QString FileName() const { return FFileName; }

    // True when the section holds at least one key.
    bool SectionExists(const QString &section) const;
    // The names in the file's section headers, as written, without duplicates.
    QStringList SectionNames() const { return FSectionNames; }

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue = QString()) const;
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;

private:
    QString FFileName;
    QStringList FSectionNames;
    std::unique_ptr<TIniValues> FValues;
};

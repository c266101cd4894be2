/*
 * Shortens and wraps stored texts for display. Elided cuts a text to a character limit and an
 * optional line limit and adds "…", and Breakable puts zero-width spaces into long unbroken runs.
 * Neither one splits a surrogate pair.
 */
#include "uDisplayText.h"

namespace DisplayText {

QString Elided(const QString &text, qsizetype maxChars, int maxLines)
{
    qsizetype end = std::min(text.size(), maxChars);
    if (maxLines > 0) {
        qsizetype from = 0;
        // Walks the newlines up to the one that closes line maxLines. For example, "a\nb\nc" with
        // maxLines 2 finds the second newline at index 3 and ends there, giving "a\nb…".
        for (int line = 1; line <= maxLines; ++line) {
            from = text.indexOf(QLatin1Char('\n'), from);
            if (from < 0 || from >= end)
                break;
            if (line == maxLines && from + 1 < text.size())
                end = from;
            ++from;
        }
    }
    if (end == text.size())
        return text;
    // Steps back so that a high surrogate is never left without its partner.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

QString Breakable(const QString &text, qsizetype maxRun)
{
    QString result;
    result.reserve(text.size() + text.size() / maxRun);
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        run = ch.isSpace() ? 0 : run + 1;
        result += ch;
        // Never between the halves of a surrogate pair.
        if (run >= maxRun && !ch.isHighSurrogate() && i + 1 < text.size() && !text.at(i + 1).isSpace()) {
            result += QChar(0x200B);
            run = 0;
        }
    }
    return result;
}

} // namespace DisplayText

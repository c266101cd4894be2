#include "uDisplayText.h"

namespace DisplayText {

QString Elided(const QString &text, qsizetype maxChars, int maxLines)
{
    qsizetype end = std::min(text.size(), maxChars);
    if (maxLines > 0) {
        qsizetype from = 0;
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
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

} // namespace DisplayText

#pragma once

#include <QString>

// Texts stored in the document (titles, addresses, descriptions) may be of any length, and laying
// out megabytes of text for a hint or a caption takes seconds. What is shown of such a text is cut
// to a size a person can read, with "…" where it was cut.
namespace DisplayText {

// Hints: a paragraph at most.
inline constexpr qsizetype kHintChars = 1000;
inline constexpr int kHintLines = 20;
// Captions of tree nodes, tabs and windows: one short line.
inline constexpr qsizetype kCaptionChars = 120;

// text when it has at most maxChars UTF-16 units and maxLines lines; else its first part within
// both limits (never half a surrogate pair) followed by "…".
QString Elided(const QString &text, qsizetype maxChars, int maxLines = -1);
// text with a zero-width space after every maxRun characters of a run without white space, so
// that a wrapping label can break a long path or number instead of growing past the screen.
QString Breakable(const QString &text, qsizetype maxRun = 60);

inline QString Hint(const QString &text) { return Elided(text, kHintChars, kHintLines); }
inline QString Caption(const QString &text) { return Elided(text, kCaptionChars); }

} // namespace DisplayText

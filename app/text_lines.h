// Texts with line breaks of their own (a question's numbered statements, a passage), kept by
// the two ways the screens draw them.
#pragma once

#include <QString>

namespace lumi {

// For a QTextLayout, which breaks at line separators only: each "\r\n", "\r" and "\n" becomes
// one separator.
inline QString withLineSeparators(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Rich text (already escaped where it holds plain text) in a block that keeps its line breaks.
inline QString preWrapped(const QString& html) {
    return QStringLiteral("<div style=\"white-space: pre-wrap;\">") + html +
           QStringLiteral("</div>");
}

}  // namespace lumi

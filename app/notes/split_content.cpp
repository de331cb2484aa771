#include "notes/split_content.h"

#include <algorithm>

namespace lumi::notes {
namespace {

bool isCutLevel(QChar c) {
    return c == u'2' || c == u'3';
}

// The first "<h2" or "<h3" starting at from or later, or -1.
qsizetype nextHeadingStart(const QString& text, qsizetype from) {
    for (qsizetype at = text.indexOf(u"<h", from); at >= 0; at = text.indexOf(u"<h", at + 1)) {
        if (at + 2 < text.size() && isCutLevel(text[at + 2])) {
            return at;
        }
    }
    return -1;
}

// The start of the last "</h2>" or "</h3>" lying wholly inside [begin, end), or -1.
qsizetype lastHeadingEnd(const QString& text, qsizetype begin, qsizetype end) {
    constexpr qsizetype kTagLength = 5;
    if (end - begin < kTagLength) {
        return -1;
    }
    for (qsizetype at = text.lastIndexOf(u"</h", end - kTagLength); at >= begin;
         at = at > 0 ? text.lastIndexOf(u"</h", at - 1) : -1) {
        if (isCutLevel(text[at + 3]) && text[at + 4] == u'>') {
            return at;
        }
    }
    return -1;
}

}  // namespace

QStringList _splitContent(const QString& text) {
    QStringList chunks;
    const qsizetype n = text.size();
    // Once no heading follows some point, none follows any later point either: the forward
    // search is not repeated, so the whole cut is one pass over the text.
    bool headingsAhead = true;
    qsizetype b = 0;
    while (b < n) {
        const qsizetype c = b + kChunkLength;
        if (c >= n) {
            chunks << text.mid(b);
            break;
        }
        qsizetype cut = -1;
        if (headingsAhead) {
            cut = nextHeadingStart(text, c);
            headingsAhead = cut >= 0;
        }
        if (cut < 0) {
            const qsizetype closing = lastHeadingEnd(text, b, c);
            cut = closing >= 0 ? closing + 5 : c;
        }
        cut = std::min(cut, n);
        chunks << text.mid(b, cut - b);
        b = cut;
    }
    return chunks;
}

}  // namespace lumi::notes

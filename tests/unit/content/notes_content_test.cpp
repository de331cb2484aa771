// Rules of the revision notes under app/notes/content: the manifest names the notes menus' subjects
// and topics in their order, and every topic file is an HTML fragment of the subset the notes reader
// styles and cuts into chunks at its h2/h3 headings.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <ostream>
#include <span>
#include <vector>

#include "notes/notes_texts.h"

// Readable failure messages for the texts compared below.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Pairs a subject's manifest name with its menu's topic titles; the span only views constant
// arrays, and the manifest test compares these titles with the manifest's, entry by entry and in
// order.
struct ExpectedSubject {
    const char* name;
    std::span<const char* const> topics;
};

// The menus' subjects in menu order, under the names the manifest gives them, each with the topic
// list its menu shows: the manifest must list exactly these.
const std::vector<ExpectedSubject> kSubjects = {
    {"Polity", lumi::notes::kConstitutionTopics},
    {"Economics", lumi::notes::kEconomicsTopics},
    {"Indian History", lumi::notes::kIndianHistoryTopics},
    {"Geography", lumi::notes::kGeographyTopics},
    {"Environment", lumi::notes::kEnvironmentTopics},
    {"Science & Technology", lumi::notes::kScienceTechTopics},
};

// Both limits are counted in UTF-16 units of the decoded, blank-collapsed text in
// MarkupCheck::text, not in HTML bytes; every topic must reach the first, and each subject needs
// at least one topic strictly above the second.
constexpr int kMinTopicText = 1500;
constexpr int kLongTopicText = 12000;
// The reader cuts a chunk at the first h2/h3 heading after 2,500 characters; sections longer than
// this would make one chunk render far more than the reader means to at once.
constexpr int kMaxHtmlBetweenCuts = 5000;

// Every path below is built by appending to this folder, including the relative "file" values the
// manifest gives.
QString contentDir() { return QStringLiteral(LUMI_NOTES_CONTENT_DIR); }

// A missing file and an empty file both come back as an empty array, so callers cannot tell them
// apart; the file-naming test treats empty as missing, and checkMarkup rejects an empty text with
// "no elements".
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The manifest is read and parsed again on every call; a parse failure is reported without
// stopping the test, and the empty object returned makes later lookups yield empty arrays, so such
// a test sees no subjects.
QJsonObject manifest() {
    const QByteArray bytes = readFile(contentDir() + "/manifest.json");
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();
    EXPECT_TRUE(doc.isObject());
    return doc.object();
}

// One manifest topic, with its subject's name repeated on it and its file path relative to the
// content folder.
struct TopicEntry {
    QString subject;
    QString title;
    QString file;
};

// Flattens the manifest in its own order, subject by subject, so the per-subject numbering check
// can rely on the order; an entry that is not an object yields empty strings.
std::vector<TopicEntry> manifestTopics() {
    std::vector<TopicEntry> out;
    for (const auto& s : manifest().value("subjects").toArray()) {
        const QJsonObject subject = s.toObject();
        for (const auto& t : subject.value("topics").toArray()) {
            const QJsonObject topic = t.toObject();
            out.push_back({subject.value("name").toString(), topic.value("title").toString(),
                           topic.value("file").toString()});
        }
    }
    return out;
}

// --- The markup rules -------------------------------------------------------------------------

enum class Kind { Heading, Block, List, Item, Inline };

// The tag name is matched exactly and in lower case; nesting is decided by the kind alone, so all
// six heading levels follow the same rules.
struct ElementRule {
    const char* name;
    Kind kind;
};

// The whole element subset: any tag not named here fails the check, and "H2" is not "h2".
const ElementRule kElements[] = {
    {"h1", Kind::Heading}, {"h2", Kind::Heading}, {"h3", Kind::Heading},   {"h4", Kind::Heading},
    {"h5", Kind::Heading}, {"h6", Kind::Heading}, {"p", Kind::Block},       {"ul", Kind::List},
    {"ol", Kind::List},    {"li", Kind::Item},    {"strong", Kind::Inline}, {"em", Kind::Inline},
    {"sub", Kind::Inline}, {"sup", Kind::Inline},
};

// Each entity is spelled with its closing semicolon and matched as a prefix at an '&'; "&amp;"
// decodes to a bare "&" in the measured text.
const struct {
    const char* entity;
    const char* text;
} kEntities[] = {
    {"&ldquo;", "\u201C"}, {"&rdquo;", "\u201D"}, {"&lsquo;", "\u2018"}, {"&rsquo;", "\u2019"},
    {"&mdash;", "\u2014"}, {"&amp;", "&"},        {"&lt;", "<"},         {"&gt;", ">"},
    {"&hellip;", "\u2026"},
};

// Returns a pointer into kElements, so one tag name always yields the same pointer; the
// closing-tag check depends on this and compares pointers, not names.
const ElementRule* elementRule(const QString& name) {
    for (const auto& e : kElements)
        if (name == QLatin1String(e.name)) return &e;
    return nullptr;
}

// When error is set, text stays empty, because fail returns before the text is collapsed into it.
struct MarkupCheck {
    QString error;  // empty when the fragment keeps every rule
    QString text;   // the text content: tags stripped, entities decoded, blanks collapsed
};

// Whether a child may stand directly inside a parent (nullptr: the top level of the fragment).
bool allowedInside(const ElementRule* parent, Kind child) {
    // At the top level only headings, paragraphs and lists may open, so stray words there fail; a
    // list item takes inline elements or a nested list but never a paragraph.
    if (!parent) return child == Kind::Heading || child == Kind::Block || child == Kind::List;
    switch (parent->kind) {
    case Kind::List: return child == Kind::Item;
    case Kind::Item: return child == Kind::Inline || child == Kind::List;
    case Kind::Heading:
    case Kind::Block:
    case Kind::Inline: return child == Kind::Inline;
    }
    return false;
}

// Non-blank text may stand inside any element except directly in ul or ol, and never at the top
// level; blanks are exempt, which the caller checks.
bool textAllowedInside(const ElementRule* parent) {
    return parent && parent->kind != Kind::List;
}

// One left-to-right pass with a stack of open elements, stopping at the first fault and reporting
// its character offset; on success the text content comes back for length checks.
MarkupCheck checkMarkup(const QString& html) {
    MarkupCheck out;
    std::vector<const ElementRule*> open;
    QString text;
    bool sawElement = false;
    const auto fail = [&](qsizetype at, const QString& why) {
        out.error = QStringLiteral("at %1: %2").arg(at).arg(why);
        return out;
    };
    // With \G and the anchored match option the tag must begin exactly at i; attributes, spaces,
    // upper case and "<br/>" all fail to match and are reported as "not a plain tag".
    static const QRegularExpression tagRe(QStringLiteral("\\G<(/?)([a-z0-9]+)>"));
    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html.at(i);
        if (c == '<') {
            const auto m = tagRe.match(html, i, QRegularExpression::NormalMatch,
                                       QRegularExpression::AnchorAtOffsetMatchOption);
            if (!m.hasMatch()) return fail(i, "not a plain tag: " + html.mid(i, 20));
            const bool closing = !m.captured(1).isEmpty();
            const QString name = m.captured(2);
            const ElementRule* rule = elementRule(name);
            if (!rule) return fail(i, "element not in the reader's subset: " + name);
            if (closing) {
                // Only the innermost open element may close: in "<p>a<strong>b</p>" the top of the
                // stack is strong, so the crossed closing of p fails here.
                if (open.empty() || open.back() != rule)
                    return fail(i, "closing tag without its opening: " + name);
                open.pop_back();
            } else {
                // The first opening tag decides: any other element first, even after blank lines,
                // fails.
                if (!sawElement && name != QLatin1String("h1"))
                    return fail(i, "the text must open with its h1 title");
                if (!allowedInside(open.empty() ? nullptr : open.back(), rule->kind))
                    return fail(i, name + " cannot stand here");
                open.push_back(rule);
                sawElement = true;
            }
            // Blocks and items separate words; inline elements do not.
            if (rule->kind != Kind::Inline) text += ' ';
            i = m.capturedEnd();
        } else if (c == '&') {
            bool known = false;
            for (const auto& e : kEntities) {
                const QLatin1String entity(e.entity);
                if (QStringView(html).mid(i).startsWith(entity)) {
                    // A decoded entity counts as text, so "&mdash;" directly inside a ul fails
                    // just as a letter would.
                    if (!textAllowedInside(open.empty() ? nullptr : open.back()))
                        return fail(i, "text outside a block");
                    text += QString::fromUtf8(e.text);
                    i += entity.size();
                    known = true;
                    break;
                }
            }
            // No entity outside the table is accepted, so "&nbsp;" and "salt & pepper" both fail
            // here.
            if (!known) return fail(i, "unknown character entity or bare &: " + html.mid(i, 10));
        } else if (c == '>') {
            return fail(i, "bare >");
        } else {
            // Carriage return is a control character, so a file with CRLF line endings fails; only
            // newline and tab pass.
            if (c.category() == QChar::Other_Control && c != '\n' && c != '\t')
                return fail(i, "control character");
            // Blanks pass anywhere, which lets newlines and indentation stand between "<ul>" and
            // "<li>".
            if (!c.isSpace() && !textAllowedInside(open.empty() ? nullptr : open.back()))
                return fail(i, "text outside a block");
            text += c;
            ++i;
        }
    }
    // When several elements are left open, the innermost one is named.
    if (!open.empty()) return fail(html.size(), QStringLiteral("unclosed ") + open.back()->name);
    // Reached by an empty or blank-only input, since no tag ever set sawElement.
    if (!sawElement) return fail(0, "no elements");
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    out.text = text.replace(blanks, QStringLiteral(" ")).trimmed();
    return out;
}

// Longest run of HTML that holds no place where the reader may cut (an h2 or h3 opening tag).
qsizetype longestRunBetweenCuts(const QString& html) {
    // Only opening tags match, because a closing tag begins "</h"; upper-case headings never count
    // as cut points.
    static const QRegularExpression cut(QStringLiteral("<h[23]"));
    qsizetype last = 0;
    qsizetype longest = 0;
    for (auto it = cut.globalMatch(html); it.hasNext();) {
        const qsizetype at = it.next().capturedStart();
        // The stretch before the first cut counts as a run too, so the h1 part is measured as
        // well.
        longest = std::max(longest, at - last);
        last = at;
    }
    // Example: cuts at 0 and 3000 in 9000 characters give runs of 0, 3000 and then 6000 from the
    // last cut to the end, so 6000 is returned and exceeds 5000.
    return std::max(longest, html.size() - last);
}

struct LoadedTopic {
    TopicEntry entry;
    QString html;
    MarkupCheck check;
};

// Each manifest file is read once, decoded as UTF-8 and checked; a missing file becomes an empty
// text whose check fails with "no elements".
std::vector<LoadedTopic> loadTopics() {
    std::vector<LoadedTopic> out;
    for (const auto& entry : manifestTopics()) {
        const QByteArray bytes = readFile(contentDir() + "/" + entry.file);
        const QString html = QString::fromUtf8(bytes);
        out.push_back({entry, html, checkMarkup(html)});
    }
    return out;
}

// --- The checker itself ------------------------------------------------------------------------

TEST(NotesMarkupCheck, RejectsWhatTheReaderCannotShow) {
    // Every input here breaks exactly one rule, so each must yield a non-empty error; the fault
    // text only labels the failure.
    const struct {
        const char* html;
        const char* fault;
    } cases[] = {
        {"<h1>T</h1><p>a<strong>b</p></strong>", "crossed tags"},
        {"<h1>T</h1><p>open", "unclosed paragraph"},
        {"<h1>T</h1></p>", "stray closing tag"},
        {"<h1>T</h1><p class=\"x\">a</p>", "attribute"},
        {"<h1>T</h1><H2>Upper</H2>", "upper-case tag, never a cut point"},
        {"<h1>T</h1><p>a<br>b</p>", "line break outside the subset"},
        {"<h1>T</h1><p><a>link</a></p>", "link"},
        {"<h1>T</h1><table></table>", "table"},
        {"<h1>T</h1><p>salt & pepper</p>", "bare ampersand"},
        {"<h1>T</h1><p>&nbsp;</p>", "entity outside the subset"},
        {"<h1>T</h1><p>a > b</p>", "bare greater-than"},
        {"<h1>T</h1><li>item</li>", "item outside a list"},
        {"<h1>T</h1><ul>loose text<li>x</li></ul>", "text directly in a list"},
        {"<h1>T</h1><p><ul><li>x</li></ul></p>", "list inside a paragraph"},
        {"<h1>T</h1><h2><p>x</p></h2>", "block inside a heading"},
        {"<h1>T</h1>stray text", "text outside any block"},
        {"<p>no title</p>", "no h1 first"},
        {"", "empty"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(checkMarkup(QString::fromUtf8(c.html)).error.isEmpty()) << c.fault;
}

TEST(NotesMarkupCheck, AcceptsTheSubsetAndMeasuresItsText) {
    const QString html = QString::fromUtf8(
        "<h1>Title</h1>\n<h2>One</h2>\n<p>CO<sub>2</sub> &amp; 10<sup>3</sup>"
        " &ldquo;<em>q</em>&rdquo; &mdash; ₹</p>\n"
        "<ul>\n<li><strong>a</strong>\n<ol>\n<li>b</li>\n</ol></li>\n</ul>\n");
    const MarkupCheck check = checkMarkup(html);
    EXPECT_EQ(check.error, QString());
    // The expected string traces the spacing rules: block tags add spaces that collapse to one,
    // sub and sup join their digits ("CO2", "103"), entities decode, and the rupee sign passes as
    // plain text.
    EXPECT_EQ(check.text, QString::fromUtf8("Title One CO2 & 103 \u201Cq\u201D \u2014 ₹ a b"));
}

// --- The manifest -------------------------------------------------------------------------------

TEST(NotesManifest, ListsTheMenusSubjectsAndTopicsInOrder) {
    const QJsonArray subjects = manifest().value("subjects").toArray();
    // Stops at a count mismatch, since the per-index loop below would otherwise read past the
    // array.
    ASSERT_EQ(subjects.size(), qsizetype(kSubjects.size()));
    for (size_t s = 0; s < kSubjects.size(); ++s) {
        const QJsonObject subject = subjects.at(s).toObject();
        EXPECT_EQ(subject.value("name").toString(), QString::fromUtf8(kSubjects[s].name));
        const QJsonArray topics = subject.value("topics").toArray();
        QStringList got;
        for (const auto& t : topics) got << t.toObject().value("title").toString();
        QStringList want;
        for (const char* t : kSubjects[s].topics) want << QString::fromUtf8(t);
        EXPECT_EQ(got, want) << kSubjects[s].name;
    }
}

TEST(NotesManifest, EachTopicHasItsOwnFileInItsSubjectFolder) {
    // Requires a lower-case folder, a two-digit number, a lower-case hyphenated slug and ".html",
    // e.g. "x/01-a-b.html".
    static const QRegularExpression form(QStringLiteral("^([a-z]+)/(\\d\\d)-[a-z0-9-]+\\.html$"));
    QSet<QString> files;
    QSet<QByteArray> digests;
    QHash<QString, QString> folderOfSubject;
    QHash<QString, int> indexInSubject;
    for (const auto& entry : manifestTopics()) {
        SCOPED_TRACE((entry.subject + " / " + entry.title).toStdString());
        const auto m = form.match(entry.file);
        ASSERT_TRUE(m.hasMatch()) << entry.file.toStdString();
        const QString folder = m.captured(1);
        // The first topic of a subject fixes its folder, and no other subject may already own that
        // folder.
        if (!folderOfSubject.contains(entry.subject)) {
            EXPECT_FALSE(folderOfSubject.values().contains(folder)) << "folder shared by two subjects";
            folderOfSubject.insert(entry.subject, folder);
        }
        EXPECT_EQ(folder, folderOfSubject.value(entry.subject));
        // Numbers start at 01 and rise by one per subject in manifest order, so the third topic of
        // a subject must be 03.
        EXPECT_EQ(m.captured(2).toInt(), ++indexInSubject[entry.subject]) << "number out of order";
        EXPECT_FALSE(files.contains(entry.file)) << "file used twice";
        files.insert(entry.file);
        const QByteArray bytes = readFile(contentDir() + "/" + entry.file);
        ASSERT_FALSE(bytes.isEmpty()) << "missing or empty: " << entry.file.toStdString();
        // The SHA-256 digest catches the same text filed under two different names.
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        EXPECT_FALSE(digests.contains(digest)) << "same text as another topic";
        digests.insert(digest);
    }
    // No file lies in the content folders that the manifest does not name.
    for (const QString& folder : folderOfSubject.values()) {
        // Only plain files directly in each subject folder are listed; subfolders are not looked
        // into.
        for (const QString& f : QDir(contentDir() + "/" + folder).entryList(QDir::Files))
            EXPECT_TRUE(files.contains(folder + "/" + f)) << "not in the manifest: " << f.toStdString();
    }
}

// --- The topic texts ----------------------------------------------------------------------------

TEST(NotesTopics, EveryTextIsValidUtf8OfTheReadersSubset) {
    for (const auto& topic : loadTopics()) {
        SCOPED_TRACE(topic.entry.file.toStdString());
        const QByteArray bytes = readFile(contentDir() + "/" + topic.entry.file);
        // Invalid UTF-8 sequences decode to replacement characters, so re-encoding no longer
        // matches the bytes on disk.
        EXPECT_EQ(topic.html.toUtf8(), bytes) << "not valid UTF-8";
        EXPECT_EQ(topic.check.error, QString());
    }
}

TEST(NotesTopics, EveryTextHasRealLengthAndCutsAtHeadings) {
    for (const auto& topic : loadTopics()) {
        SCOPED_TRACE(topic.entry.file.toStdString());
        EXPECT_GE(topic.check.text.size(), kMinTopicText);
        EXPECT_LE(longestRunBetweenCuts(topic.html), kMaxHtmlBetweenCuts);
    }
}

TEST(NotesTopics, EverySubjectHasALongTopicForTheChunkedReader) {
    QHash<QString, qsizetype> longest;
    for (const auto& topic : loadTopics())
        longest[topic.entry.subject] = std::max(longest.value(topic.entry.subject), topic.check.text.size());
    for (const auto& subject : kSubjects)
        EXPECT_GT(longest.value(QString::fromUtf8(subject.name)), kLongTopicText) << subject.name;
}

}  // namespace

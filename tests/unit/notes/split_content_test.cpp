// Cutting topic texts into the reader's chunks: where the cuts fall, and that the chunks are always
// the whole text.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <vector>

#include "notes/notes_content.h"
#include "notes/split_content.h"

namespace {

using lumi::notes::_splitContent;

// n characters of plain text, none of them part of a tag.
QString filler(qsizetype n) {
    // Plain 'x' characters, so no tag can form by accident.
    return QString(n, u'x');
}

// Text of length total with each of the tags written at its position over the filler.
QString textWith(qsizetype total, const std::vector<std::pair<qsizetype, QString>>& tags) {
    QString text = filler(total);
    for (const auto& [at, tag] : tags) {
        // Tags overwrite filler in place, so the length stays total and each tag starts exactly at
        // its position. Later tags overwrite earlier ones where they overlap.
        text.replace(at, tag.size(), tag);
    }
    return text;
}

std::vector<qsizetype> lengths(const QStringList& chunks) {
    std::vector<qsizetype> out;
    for (const QString& chunk : chunks) {
        out.push_back(chunk.size());
    }
    return out;
}

struct SplitCase {
    const char* name;
    QString text;
    std::vector<qsizetype> chunkLengths;
};

TEST(SplitContentTest, CutsWhereTheRulesSay) {
    const QString longParagraph = "<p>" + filler(9993) + "</p>";
    const QString nested = "<ul><li><strong>" + filler(2600) + "</strong> <em>" + filler(100) +
                           "</em></li></ul><h3>Next</h3><p>tail</p>";
    // The rows show the rules. A text of up to 2,500 characters stays whole. Beyond that, an h2 or
    // h3 opening tag starting at or after the 2,500 mark is the cut, even far past it: 3,000 and
    // then 2,600. Failing that, the end of the last lowercase </h2> or </h3> ending by the mark is
    // the cut, as at 1195 + 5 = 1200. Otherwise the cut is at 2,500 itself, as the
    // 10,000-character paragraph shows with four equal chunks.
    const std::vector<SplitCase> cases = {
        {"empty text", QString(), {}},
        {"exactly 2,500 characters", filler(2500), {2500}},
        {"2,501 characters, no heading", filler(2501), {2500, 1}},
        {"headings at 3,000 and 5,600",
         textWith(7000, {{3000, "<h2>"}, {5600, "<h2>"}}),
         {3000, 2600, 1400}},
        {"a heading exactly at the 2,500 mark is a cut point",
         textWith(4000, {{2500, "<h3>"}}),
         {2500, 1500}},
        {"a heading tag running over the mark is not",
         textWith(4000, {{2498, "<h2>"}}),
         {2500, 1500}},
        {"a closing tag before the mark when no heading follows",
         textWith(3000, {{1195, "</h3>"}}),
         {1200, 1800}},
        {"the last of several closing tags",
         textWith(3000, {{100, "</h2>"}, {2000, "</h3>"}}),
         {2005, 995}},
        {"a closing tag running over the mark is not",
         textWith(3000, {{2497, "</h2>"}}),
         {2500, 500}},
        {"a following heading wins over a closing tag",
         textWith(5000, {{1000, "</h2>"}, {2700, "<h2>"}}),
         {2700, 2300}},
        {"upper case, h1 and h4 to h6 are never cut points",
         textWith(3000, {{2600, "<H2>"},
                         {2700, "<h1>"},
                         {2800, "<h4>"},
                         {1000, "</H3>"},
                         {1500, "</h1>"},
                         {2000, "</h4>"}}),
         {2500, 500}},
        {"one very long paragraph", longParagraph, {2500, 2500, 2500, 2500}},
        {"nested elements are cut at the heading after them",
         nested,
         {nested.indexOf("<h3>"), nested.size() - nested.indexOf("<h3>")}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList chunks = _splitContent(c.text);
        EXPECT_EQ(lengths(chunks), c.chunkLengths);
        // Joining the chunks must give back the text exactly, so no character is dropped, repeated
        // or moved.
        EXPECT_EQ(chunks.join(QString()), c.text);
    }
}

TEST(SplitContentTest, TheHeadingBeginsTheNextChunk) {
    const QString text = textWith(7000, {{3000, "<h2>One</h2>"}, {5600, "<h3>Two</h3>"}});
    const QStringList chunks = _splitContent(text);
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_TRUE(chunks[1].startsWith("<h2>One</h2>"));
    EXPECT_TRUE(chunks[2].startsWith("<h3>Two</h3>"));
}

// The texts the program ships: nothing lost or moved, and since they have a heading at least every
// 5,000 characters no chunk is far longer than the reader means to render at once.
TEST(SplitContentTest, ShippedTextsSplitOnHeadingsWithoutLoss) {
    const char* const subjects[] = {
        lumi::notes::kPolitySubject,      lumi::notes::kEconomicsSubject,
        lumi::notes::kHistorySubject,     lumi::notes::kGeographySubject,
        lumi::notes::kEnvironmentSubject, lumi::notes::kScienceSubject,
    };
    int topics = 0;
    for (const char* subject : subjects) {
        const lumi::notes::ContentMap map = lumi::notes::readContentMap(
            lumi::notes::compiledNotesFolder(), QString::fromUtf8(subject));
        for (const QString& topic : map.keys()) {
            SCOPED_TRACE(topic.toStdString());
            const QString text = map.getContent(topic);
            const QStringList chunks = _splitContent(text);
            // An empty text gives no chunks, so this also proves no shipped topic is empty.
            ASSERT_FALSE(chunks.isEmpty());
            EXPECT_EQ(chunks.join(QString()), text);
            for (const QString& chunk : chunks) {
                // Looser than the 2,500 mark, because a cut may wait for the next heading.
                EXPECT_LE(chunk.size(), 7500);
            }
            ++topics;
        }
    }
    // The same 95 topics that the content map test counts.
    EXPECT_EQ(topics, 95);
}

}  // namespace

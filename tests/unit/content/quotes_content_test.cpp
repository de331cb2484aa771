// The quotes file the program ships: its form, its twenty topics, and the rules its texts keep.
// Every quotation is by one of the ten persons of the topic list: a theme entry's meaning opens
// with the name of the person who said it.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "quotes/quote_texts.h"

namespace {

using lumi::quotes::kPersonTopicCount;
using lumi::quotes::kQuoteTopics;

struct Entry {
    QString author;
    QString quote;
    QString meaning;
};

// What a text of the file must not be: empty, padded, doubled blanks, control characters, or the
// quote marks the screens add themselves.
QString textProblem(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return "empty";
    }
    if (text != text.trimmed()) {
        return "blank at an end";
    }
    if (text.contains("  ")) {
        return "two blanks in a row";
    }
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return "control character";
        }
    }
    return {};
}

QStringList personNames() {
    QStringList names;
    for (int i = 0; i < kPersonTopicCount; ++i) {
        names << QString::fromUtf8(kQuoteTopics[i].title);
    }
    return names;
}

// The entries of text, or a failure for anything but a list of objects holding exactly the three
// keys with text values.
std::vector<Entry> entriesOf(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_TRUE(document.isArray());
    std::vector<Entry> entries;
    const QJsonArray list = document.array();
    for (qsizetype i = 0; i < list.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        EXPECT_TRUE(list[i].isObject());
        const QJsonObject object = list[i].toObject();
        EXPECT_EQ(object.keys(), QStringList({"Author", "Meaning", "Quote"}));
        for (const QString& key : object.keys()) {
            EXPECT_TRUE(object[key].isString()) << key.toStdString();
        }
        entries.push_back({object["Author"].toString(), object["Quote"].toString(),
                           object["Meaning"].toString()});
    }
    return entries;
}

TEST(QuotesContentTest, TopicTableHasTenPersonsThenTenThemes) {
    const QStringList themes = {"Democracy",
                                "Society",
                                "Governance",
                                "Education",
                                "Science and Religion",
                                "Poverty",
                                "Women",
                                "Emotional Intelligence",
                                "Growth",
                                "Media"};
    // The persons' words must be in the public domain: each died before 1955.
    const QMap<QString, int> deathYears = {
        {"Mahatma Gandhi", 1948},   {"Swami Vivekananda", 1902},   {"Rabindranath Tagore", 1941},
        {"Abraham Lincoln", 1865},  {"Thomas Jefferson", 1826},    {"Benjamin Franklin", 1790},
        {"John Stuart Mill", 1873}, {"Mary Wollstonecraft", 1797}, {"Franklin D. Roosevelt", 1945},
        {"Francis Bacon", 1626},
    };
    ASSERT_EQ(kQuoteTopics.size(), 20u);
    QSet<QString> titles;
    for (std::size_t i = 0; i < kQuoteTopics.size(); ++i) {
        const QString title = QString::fromUtf8(kQuoteTopics[i].title);
        titles.insert(title);
        if (i < static_cast<std::size_t>(kPersonTopicCount)) {
            EXPECT_STREQ(kQuoteTopics[i].icon, "person") << title.toStdString();
            ASSERT_TRUE(deathYears.contains(title)) << "no death year for " << title.toStdString();
            EXPECT_LT(deathYears[title], 1955) << title.toStdString();
        } else {
            EXPECT_EQ(title, themes[static_cast<int>(i) - kPersonTopicCount]);
        }
    }
    EXPECT_EQ(titles.size(), 20);
}

TEST(QuotesContentTest, ShippedFileKeepsItsRules) {
    QFile file(QStringLiteral(LUMI_QUOTES_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << "not valid UTF-8";
    const std::vector<Entry> entries = entriesOf(bytes);
    EXPECT_GE(entries.size(), 150u);

    const QStringList persons = personNames();
    QMap<QString, int> perTopic;
    for (const auto& topic : kQuoteTopics) {
        perTopic[QString::fromUtf8(topic.title)] = 0;
    }
    QSet<QString> seenQuotes;
    static const QRegularExpression wrappedInQuotes(QStringLiteral("^[\"“”].*[\"“”]$"));
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.quote.left(60).toStdString());
        ASSERT_TRUE(perTopic.contains(entry.author)) << entry.author.toStdString();
        ++perTopic[entry.author];
        EXPECT_EQ(textProblem(entry.quote), "");
        EXPECT_EQ(textProblem(entry.meaning), "");
        EXPECT_FALSE(wrappedInQuotes.match(entry.quote).hasMatch());
        EXPECT_LE(entry.quote.size(), 700);
        EXPECT_FALSE(seenQuotes.contains(entry.quote)) << "listed twice";
        seenQuotes.insert(entry.quote);
        EXPECT_GE(entry.meaning.size(), 120);
        EXPECT_TRUE(entry.meaning.endsWith('.'));
        if (!persons.contains(entry.author)) {
            // A theme's quotation names its speaker first: "Abraham Lincoln, ..." or "... ."
            const bool attributed =
                std::any_of(persons.begin(), persons.end(), [&](const QString& p) {
                    return entry.meaning.startsWith(p + ',') || entry.meaning.startsWith(p + '.');
                });
            EXPECT_TRUE(attributed) << entry.meaning.left(60).toStdString();
        }
    }
    for (auto it = perTopic.cbegin(); it != perTopic.cend(); ++it) {
        EXPECT_GE(it.value(), 5) << it.key().toStdString();
    }
}

}  // namespace

// Rules of the Mains sample answers that the local content server hands out: one JSON array per
// General Studies paper, each element in the form the app's strict conversion accepts, every
// topic of the app's four lists covered except the two left empty on purpose, every question
// stating its words and marks as the papers print them, a model answer of that length for each,
// and no answer naming an event later than its paper's year.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "bank_rules.h"

namespace {

struct Paper {
    const char* file;
    QStringList topics;
};

// The topic names exactly as the app sends them in "/PYQ.php" and "/PYQmore.php".
const std::vector<Paper>& papers() {
    static const std::vector<Paper> kPapers = {
        {"gs1.json",
         {"Indian Heritage and Culture", "Modern History", "World History",
          "Post-Independence India", "Indian Society - Population and Poverty",
          "Globalization and Its Impact", "Communalism, Regionalism, Secularism, Urbanisation",
          "Social Empowerment, Role of Women and Women's Organisations", "Physical Geography",
          "Geophysical Phenomenon", "Economic Geography India and World", "Human Geography"}},
        {"gs2.json",
         {"Constitution up to Basic Structure", "Federalism", "Pressure Groups", "Judiciary",
          "Parliament, Legislatures, Executive", "Various Bodies", "Elections, Panchayats",
          "Governance", "Social Justice", "Vulnerable Sections, Poverty, Education, Health",
          "International Relations", "International Institutions and Global Groupings"}},
        {"gs3.json",
         {"Indian Economy", "Infrastructure, Energy, Investment Models",
          "Monetary Policy, Government Budgeting", "Agriculture", "Industries",
          "Science and Technology", "Environment", "Disaster Management", "Internal Security"}},
        {"gs4.json",
         {"Ethics and Human Interface",
          "Human Values: Lessons from Great Leaders, Reformers and Administrators",
          "Emotional Intelligence", "Attitude",
          "Role of Family, Society, Educational Institutions in Inculcating Values",
          "Social Influence and Persuasion", "Civil Service Aptitude and Foundational Values",
          "Public Service Values and Ethics in Public Administration",
          "Dilemmas in Public Administration and Public Service",
          "Codes of Ethics and Codes of Conduct",
          "Challenges of Corruption and Utilization of Public Funds",
          "Information Sharing and Transparency in Government",
          "Ethical Issues in International Relations and Funding", "Corporate Governance",
          "Case Studies: Ethics and Human Interface", "Case Studies: Emotional Intelligence",
          "Case Studies: Attitude", "Case Studies: Social Influence and Persuasion",
          "Case Studies: Civil Service Aptitude and Foundational Values",
          "Case Studies: Work Culture",
          "Case Studies: Public Service Values and Ethics in Public Administration",
          "Case Studies: Dilemmas in Public Administration and Public Service",
          "Case Studies: Challenges of Corruption and Utilization of Public Funds",
          "Case Studies: Information Sharing and Transparency in Government",
          "Case Studies: Ethical Issues in International Relations and Funding",
          "Case Studies: Corporate Governance"}},
    };
    return kPapers;
}

constexpr int kFirstYear = 2013;
constexpr int kLastYear = 2024;

// An answer may run from 80% to 125% of the words its question asks for.
constexpr double kFewestWords = 0.8;
constexpr double kMostWords = 1.25;

struct Record {
    QString where;  // "gs2.json[5]", for messages
    QString paperFile;
    QJsonObject object;

    QString topic() const { return object.value("Topic").toString(); }
    int year() const { return object.value("Year").toInt(); }
    QString question() const { return object.value("Question").toString(); }
    bool hasAnswer() const { return object.value("Explanation").isString(); }
    QString answer() const { return object.value("Explanation").toString(); }
};

QByteArray readPaper(const char* file) {
    QFile f(QDir(QStringLiteral(LUMI_MAINS_DATA_DIR)).filePath(QString::fromLatin1(file)));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << f.fileName().toStdString();
        return {};
    }
    return f.readAll();
}

// Every element of every paper file; a file that is not a JSON array of objects fails here.
const std::vector<Record>& allRecords() {
    static const std::vector<Record> records = [] {
        std::vector<Record> out;
        for (const Paper& paper : papers()) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(readPaper(paper.file), &error);
            if (error.error != QJsonParseError::NoError || !doc.isArray()) {
                ADD_FAILURE() << paper.file << " is not a JSON array: "
                              << error.errorString().toStdString();
                continue;
            }
            const QJsonArray array = doc.array();
            for (qsizetype i = 0; i < array.size(); ++i) {
                const QString where = QStringLiteral("%1[%2]").arg(paper.file).arg(i);
                if (!array.at(i).isObject()) {
                    ADD_FAILURE() << where.toStdString() << " is not an object";
                    continue;
                }
                out.push_back({where, QString::fromLatin1(paper.file), array.at(i).toObject()});
            }
        }
        return out;
    }();
    return records;
}

// The app's 30-bit one-at-a-time hash over UTF-16 code units; the store key is
// topic + year + hash(question).
uint32_t questionHash(const QString& text) {
    uint32_t h = 0;
    for (const QChar c : text) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= 0x3FFFFFFFu;
    return h == 0 ? 1 : h;
}

QString storeId(const Record& r) {
    return r.topic() + QString::number(r.year()) + QString::number(questionHash(r.question()));
}

// Words are runs between blanks that hold at least one letter or digit, so bullets and dashes
// do not count.
int wordCount(const QString& text) {
    int words = 0;
    for (const QString& token : text.split(QRegularExpression(QStringLiteral("\\s+")),
                                           Qt::SkipEmptyParts)) {
        for (const QChar c : token) {
            if (c.isLetterOrNumber()) {
                ++words;
                break;
            }
        }
    }
    return words;
}

int paragraphCount(const QString& text) {
    int count = 0;
    for (const QString& part : text.split(QStringLiteral("\n\n"))) {
        if (!part.trimmed().isEmpty()) {
            ++count;
        }
    }
    return count;
}

TEST(MainsContent, EveryRecordHasTheServerFormAndItsPapersTopic) {
    ASSERT_FALSE(allRecords().empty());
    const QSet<QString> expectedKeys = {"Topic", "Year", "Question", "Explanation"};
    for (const Record& r : allRecords()) {
        SCOPED_TRACE(r.where.toStdString());
        const QStringList keys = r.object.keys();
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), expectedKeys);

        EXPECT_TRUE(r.object.value("Topic").isString());
        EXPECT_TRUE(r.object.value("Question").isString());
        EXPECT_FALSE(r.question().trimmed().isEmpty());
        const QJsonValue explanation = r.object.value("Explanation");
        EXPECT_TRUE(explanation.isString() || explanation.isNull());

        const QJsonValue year = r.object.value("Year");
        ASSERT_TRUE(year.isDouble());
        EXPECT_EQ(std::floor(year.toDouble()), year.toDouble());
        EXPECT_GE(r.year(), kFirstYear);
        EXPECT_LE(r.year(), kLastYear);

        const auto paper = std::find_if(papers().begin(), papers().end(), [&](const Paper& p) {
            return r.paperFile == QLatin1String(p.file);
        });
        ASSERT_NE(paper, papers().end());
        EXPECT_TRUE(paper->topics.contains(r.topic()))
            << "topic \"" << r.topic().toStdString() << "\" is not one of " << paper->file;
    }
}

// The conversion takes "Year" as an integer only; JSON cannot tell 2019 from 2019.0 once parsed,
// so the number is checked as written.
TEST(MainsContent, YearsAreWrittenAsPlainIntegers) {
    static const QRegularExpression kYear(QStringLiteral("\"Year\"\\s*:\\s*([^,}\\s]+)"));
    for (const Paper& paper : papers()) {
        SCOPED_TRACE(paper.file);
        const QString text = QString::fromUtf8(readPaper(paper.file));
        int written = 0;
        for (auto it = kYear.globalMatch(text); it.hasNext();) {
            const QString token = it.next().captured(1);
            ++written;
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(token).hasMatch())
                << "Year written as " << token.toStdString();
        }
        const auto inPaper =
            std::count_if(allRecords().begin(), allRecords().end(),
                          [&](const Record& r) { return r.paperFile == QLatin1String(paper.file); });
        EXPECT_EQ(written, inPaper);
    }
}

// Two topics stay empty so that the search's "PYQ Data Unavailable" dialog can be seen; every
// other topic has at least two answered questions to list newest first.
TEST(MainsContent, EveryTopicButExactlyTwoHasAtLeastTwoAnswers) {
    QMap<QString, int> records;
    QMap<QString, int> answered;
    for (const Record& r : allRecords()) {
        ++records[r.topic()];
        if (r.hasAnswer()) {
            ++answered[r.topic()];
        }
    }
    QStringList empty;
    int topics = 0;
    for (const Paper& paper : papers()) {
        for (const QString& topic : paper.topics) {
            ++topics;
            if (records.value(topic) == 0) {
                empty << topic;
                continue;
            }
            EXPECT_GE(answered.value(topic), 2) << topic.toStdString();
        }
    }
    EXPECT_EQ(topics, 59);
    EXPECT_EQ(empty.size(), 2) << empty.join(" | ").toStdString();
}

// The words and marks a question asks for, as the papers print them at its end:
// "... (Answer in 150 words, 10 marks)".
struct Demand {
    int words = 0;
    int marks = 0;
};

std::optional<Demand> demandOf(const QString& question) {
    static const QRegularExpression kDemand(
        QStringLiteral("\\S \\(Answer in ([0-9]+) words, ([0-9]+) marks\\)$"));
    const QRegularExpressionMatch m = kDemand.match(question);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return Demand{m.captured(1).toInt(), m.captured(2).toInt()};
}

// General Studies I-III set 10-mark questions for 150 words and 15-mark ones for 250; paper IV
// sets its questions at 10 marks for 150 words and its case studies at 20 marks for 250.
bool paperSets(const Record& r, const Demand& d) {
    if (r.paperFile == QLatin1String("gs4.json")) {
        return r.topic().startsWith(QLatin1String("Case Studies:")) ? d.words == 250 && d.marks == 20
                                                                   : d.words == 150 && d.marks == 10;
    }
    return (d.words == 150 && d.marks == 10) || (d.words == 250 && d.marks == 15);
}

TEST(MainsContent, EveryQuestionStatesTheWordsAndMarksItsPaperSets) {
    for (const Record& r : allRecords()) {
        SCOPED_TRACE(r.where.toStdString());
        const std::optional<Demand> demand = demandOf(r.question());
        ASSERT_TRUE(demand) << "does not end with \"(Answer in N words, M marks)\": "
                            << r.question().toStdString();
        EXPECT_TRUE(paperSets(r, *demand))
            << demand->words << " words for " << demand->marks << " marks is not a question of "
            << r.paperFile.toStdString() << " (" << r.topic().toStdString() << ")";
    }
}

TEST(MainsContent, EveryRecordHasAnAnswerOfTheLengthItsQuestionAsksFor) {
    for (const Record& r : allRecords()) {
        SCOPED_TRACE(r.where.toStdString());
        ASSERT_TRUE(r.hasAnswer()) << "no answer";
        const std::optional<Demand> demand = demandOf(r.question());
        ASSERT_TRUE(demand);
        const int words = wordCount(r.answer());
        EXPECT_GE(words, kFewestWords * demand->words) << "for " << demand->words << " words";
        EXPECT_LE(words, kMostWords * demand->words) << "for " << demand->words << " words";
        // Introduction, body and conclusion, separated by blank lines.
        EXPECT_GE(paragraphCount(r.answer()), 3);
        EXPECT_EQ(r.answer(), r.answer().trimmed());
    }
}

TEST(MainsContent, NoAnswerNamesAnEventAfterItsYear) {
    QStringList problems;
    const std::vector<bank_rules::Event> events =
        bank_rules::loadEvents(QStringLiteral(LUMI_EVENTS_FILE), problems);
    EXPECT_FALSE(events.empty());
    std::vector<bank_rules::MainsRecord> records;
    for (const Record& r : allRecords()) {
        records.push_back({r.where, r.object});
    }
    problems << bank_rules::eventYearProblems(events, records);
    EXPECT_TRUE(problems.isEmpty()) << bank_rules::joined(problems);
}

TEST(MainsContent, StoreIdsAndQuestionsAreUnique) {
    // The helper must agree with the app's hash before the ids mean anything.
    EXPECT_EQ(questionHash(QString()), 1u);
    EXPECT_EQ(questionHash(QStringLiteral("abc")), 756227931u);

    QMap<QString, QString> ids;
    QMap<QString, QString> questions;
    for (const Record& r : allRecords()) {
        const QString id = storeId(r);
        EXPECT_FALSE(ids.contains(id))
            << r.where.toStdString() << " has the id of " << ids.value(id).toStdString();
        ids.insert(id, r.where);
        const QString question = r.question().simplified().toLower();
        EXPECT_FALSE(questions.contains(question))
            << r.where.toStdString() << " repeats " << questions.value(question).toStdString();
        questions.insert(question, r.where);
    }
}

// The decoding cases (UTF-8 against Latin-1, and ids hashed over the decoded question) need
// texts beyond ASCII: the rupee sign, curly quotes and Devanagari, and a question among them.
TEST(MainsContent, HoldsTextsBeyondAscii) {
    const auto anyText = [](auto&& predicate) {
        for (const Record& r : allRecords()) {
            if (predicate(r.question()) || (r.hasAnswer() && predicate(r.answer()))) {
                return true;
            }
        }
        return false;
    };
    const auto hasDevanagari = [](const QString& s) {
        return std::any_of(s.begin(), s.end(), [](QChar c) {
            return c.unicode() >= 0x0900 && c.unicode() <= 0x097F;
        });
    };
    const auto hasCurlyQuote = [](const QString& s) {
        return s.contains(QChar(0x201C)) || s.contains(QChar(0x2018));
    };
    EXPECT_TRUE(anyText([](const QString& s) { return s.contains(QChar(0x20B9)); }));
    EXPECT_TRUE(anyText(hasCurlyQuote));
    EXPECT_TRUE(anyText(hasDevanagari));
    EXPECT_TRUE(std::any_of(allRecords().begin(), allRecords().end(), [&](const Record& r) {
        return hasCurlyQuote(r.question()) || hasDevanagari(r.question());
    }));
}

}  // namespace

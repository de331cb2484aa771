// The syllabus asset's own rules: it loads with the strict reader, holds exactly the 21 tile
// subjects in tile order under the tiles' names, every chapter and section code is unique and
// follows the numbering of its place, names are real text, and there are enough micro-topics.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <set>

#include "syllabu/syllabus_models.h"
#include "syllabu/syllabus_texts.h"

namespace {

// Reads the asset from the path built in as LUMI_SYLLABUS_ASSET; if the file won't open, the
// failure names the path and callers get the empty result of readAll.
QByteArray assetBytes() {
    QFile file(QStringLiteral(LUMI_SYLLABUS_ASSET));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << LUMI_SYLLABUS_ASSET;
    return file.readAll();
}

// A name passes only if it is non-empty, has no space at either end and no two spaces in a row,
// starts with a letter or digit, and has no final full stop: "Preamble" passes, while "(Preamble)"
// and "Preamble." fail.
bool isCleanName(const QString& name) {
    return !name.isEmpty() && name == name.trimmed() && !name.contains(QStringLiteral("  ")) &&
           name.at(0).isLetterOrNumber() && !name.endsWith(QLatin1Char('.'));
}

TEST(SyllabusAsset, LoadsWithTheStrictReaderUnderTheTwentyOneTileSubjects) {
    const lumi::syllabus::SyllabusCollection tree = lumi::syllabus::parseSyllabus(assetBytes());
    // Subjects must match kSubjectTiles in count and, index by index, in code, and each must have
    // chapters.
    ASSERT_EQ(tree.subjects.size(), lumi::syllabus::kSubjectTiles.size());
    for (std::size_t i = 0; i < tree.subjects.size(); ++i) {
        EXPECT_EQ(tree.subjects[i].subjectCode,
                  QLatin1String(lumi::syllabus::kSubjectTiles[i].code));
        EXPECT_FALSE(tree.subjects[i].topics.empty()) << i;
    }
}

TEST(SyllabusAsset, CodesAreUniqueAndNumberedByTheirPlace) {
    // Walks the raw JSON rather than the parsed tree, so it sees the asset's own keys and their
    // order.
    const QJsonObject root = QJsonDocument::fromJson(assetBytes()).object();
    const QJsonArray subjects = root.value("subjects").toArray();
    ASSERT_EQ(subjects.size(), static_cast<qsizetype>(lumi::syllabus::kSubjectTiles.size()));

    // One set serves the whole asset, so no code may repeat across subjects, chapters or sections.
    std::set<QString> codes;
    int sections = 0;
    for (qsizetype s = 0; s < subjects.size(); ++s) {
        const QJsonObject subject = subjects[s].toObject();
        const auto& tile = lumi::syllabus::kSubjectTiles[static_cast<std::size_t>(s)];
        const QString subjectCode = subject.value("subjectCode").toString();
        SCOPED_TRACE(subjectCode.toStdString());
        EXPECT_EQ(subject.value("subject").toString(), QString::fromUtf8(tile.name));
        const QJsonArray chapters = subject.value("topics").toArray();
        int inSubject = 0;
        for (qsizetype c = 0; c < chapters.size(); ++c) {
            const QJsonObject chapter = chapters[c].toObject();
            const QString topicCode = chapter.value("topicCode").toString();
            // A chapter's code is its subject code plus its 1-based place, so the third chapter of
            // subject X must be X3.
            EXPECT_EQ(topicCode, subjectCode + QString::number(c + 1));
            EXPECT_TRUE(codes.insert(topicCode).second) << "repeated " << topicCode.toStdString();
            EXPECT_TRUE(isCleanName(chapter.value("heading").toString()))
                << topicCode.toStdString();
            const QJsonArray list = chapter.value("subTopics").toArray();
            EXPECT_FALSE(list.isEmpty()) << topicCode.toStdString();
            // Names only need to be unique within their chapter, since this set is made anew for
            // each chapter.
            std::set<QString> names;
            for (qsizetype i = 0; i < list.size(); ++i) {
                const QJsonObject section = list[i].toObject();
                const QString code = section.value("code").toString();
                const QString name = section.value("name").toString();
                // A section's code adds a full stop and its 1-based place, so the second section
                // of X3 must be X3.2.
                EXPECT_EQ(code, topicCode + QLatin1Char('.') + QString::number(i + 1));
                EXPECT_TRUE(codes.insert(code).second) << "repeated " << code.toStdString();
                EXPECT_TRUE(isCleanName(name)) << code.toStdString() << ": " << name.toStdString();
                EXPECT_TRUE(names.insert(name).second) << "repeated name " << name.toStdString();
                ++inSubject;
            }
        }
        // Every subject is broken down far enough to be worth tracking.
        EXPECT_GE(inSubject, 12);
        sections += inSubject;
    }
    // Across all subjects the asset must hold at least 400 sections.
    EXPECT_GE(sections, 400);
}

}  // namespace

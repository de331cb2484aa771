// The rules "assets/data.json" keeps: every group that a list, a menu or a tile opens is there
// with files, every group is reachable, and every file name is one the document server serves.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "csatpre.h"
#include "ncert/artandculture.h"
#include "ncert/economics.h"
#include "ncert/geography.h"
#include "ncert/history.h"
#include "ncert/political.h"
#include "ncert/psychology.h"
#include "ncert/science.h"
#include "ncert/sociology.h"
#include "pastpaper.h"
#include "pdfread/data_service.h"
#include "topperanswersheet.h"
#include "toppernotes.h"

namespace {

// The path leads from the fixtures folder to the assets folder. A file that cannot be read gives
// empty bytes, which the first test stops on. The other tests would then see an empty catalogue.
QByteArray catalogueText() {
    QFile file(QStringLiteral(LUMI_FIXTURES_DIR "/../../assets/data.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every group key a screen passes to the group page, with where it comes from.
QList<QPair<QString, QString>> namedGroups() {
    QList<QPair<QString, QString>> named;
    const std::pair<const char*, const QList<lumi::ReadingListEntry>*> lists[] = {
        {"History Books", &lumi::historyBooks()},
        {"Geography Books", &lumi::geographyBooks()},
        {"Political Science Books", &lumi::politicalScienceBooks()},
        {"Economics Books", &lumi::economicsBooks()},
        {"Sociology Books", &lumi::sociologyBooks()},
        {"Science Books", &lumi::scienceBooks()},
        {"Psychology Books", &lumi::psychologyBooks()},
        {"Art & Culture Books", &lumi::artCultureBooks()},
        {"Topper Notes", &lumi::topperNotes()},
        {"CSAT Notes", &lumi::csatNotes()},
        {"Answer Sheets", &lumi::answerSheetCategories()},
        {"Topper Answer Sheets", &lumi::topperAnswerSheets()},
    };
    for (const auto& [list, entries] : lists) {
        for (const lumi::ReadingListEntry& entry : *entries) {
            named.append({QString::fromUtf8(list), entry.code});
        }
    }
    for (const lumi::PastPaperEntry& entry : lumi::pastPaperMenu()) {
        if (entry.type == QLatin1String("pdf")) {
            named.append({QStringLiteral("Past Papers"), entry.title});
        }
        for (const QString& paper : entry.items) {
            named.append({entry.title, paper});
        }
    }
    named.append({QStringLiteral("the Interview tile"), QStringLiteral("Interview Transcripts")});
    return named;
}

TEST(CatalogueContent, LoadsWholeWithPlainPdfNamesAndTitles) {
    const QByteArray text = catalogueText();
    ASSERT_FALSE(text.isEmpty());
    const QJsonArray elements = QJsonDocument::fromJson(text).array();
    lumi::Catalogue catalogue;
    ASSERT_NO_THROW(catalogue.addFromJson(text));
    // Files are counted across all groups, so the total matches the top-level array only if no
    // element was dropped or merged.
    qsizetype loaded = 0;
    for (const QString& key : catalogue.groupKeys()) {
        SCOPED_TRACE(key.toStdString());
        const QList<lumi::DataModel> files = catalogue.group(key);
        loaded += files.size();
        QSet<QString> names;
        for (const lumi::DataModel& file : files) {
            EXPECT_TRUE(file.save.endsWith(QLatin1String(".pdf"))) << file.save.toStdString();
            EXPECT_FALSE(file.pdf.isEmpty());
            EXPECT_EQ(file.pdf, file.pdf.trimmed());
            // Within one group, a save name may appear only once.
            EXPECT_FALSE(names.contains(file.save))
                << "twice in one group: " << file.save.toStdString();
            names.insert(file.save);
        }
    }
    // Nothing was skipped for its file name.
    EXPECT_EQ(loaded, elements.size());
}

TEST(CatalogueContent, EveryGroupAScreenOpensHasFilesAndEveryGroupIsOpenedSomewhere) {
    lumi::Catalogue catalogue;
    catalogue.addFromJson(catalogueText());
    QSet<QString> opened;
    // Every group a screen opens must have files.
    for (const auto& [where, code] : namedGroups()) {
        EXPECT_FALSE(catalogue.group(code).isEmpty())
            << where.toStdString() << " opens \"" << code.toStdString() << "\", which has no files";
        opened.insert(code);
    }
    // In the other direction, a catalogue group that no screen opens also fails.
    for (const QString& key : catalogue.groupKeys()) {
        EXPECT_TRUE(opened.contains(key)) << "no screen opens \"" << key.toStdString() << "\"";
    }
}

TEST(CatalogueContent, TheLocalServerHasEveryFileAndTheLargeOnesTheTestsNeed) {
    lumi::Catalogue catalogue;
    catalogue.addFromJson(catalogueText());
    for (const QString& key : catalogue.groupKeys()) {
        for (const lumi::DataModel& file : catalogue.group(key)) {
            // Each save name must exist in the build's documents folder, which the local server
            // serves.
            EXPECT_TRUE(QFileInfo::exists(QStringLiteral(LUMI_BUILD_DIR "/documents/") + file.save))
                << file.save.toStdString();
        }
    }
    // This one file must be over 50 MiB, which is 52,428,800 bytes.
    EXPECT_GT(QFileInfo(QStringLiteral(LUMI_BUILD_DIR
                                       "/documents/answer-sheet-sample-candidate-i-2023-complete-"
                                       "scan.pdf"))
                  .size(),
              50 * 1024 * 1024);
}

}  // namespace

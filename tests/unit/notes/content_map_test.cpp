// The content maps: lookup with the not-found text, the manifest reading, and that the texts
// compiled into the program are the files of the notes folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "notes/notes_content.h"

namespace {

using lumi::notes::ContentMap;

// A file that cannot be opened is recorded as a test failure, but the helper still returns, giving
// empty bytes, so the comparisons after it go on.
QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Parent folders are made first. ASSERT_TRUE inside a void helper returns only from the helper,
// not from the test.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(ContentMapTest, LooksUpTopicsAndKeepsOrder) {
    // With "Zeta" given twice, keys keep the order of first appearance and the first text wins.
    // Lookup is case-sensitive, so "alpha" gets the not-found text.
    const ContentMap map({{"Zeta", "<p>z</p>"}, {"Alpha", "<p>a</p>"}, {"Zeta", "<p>again</p>"}});
    EXPECT_EQ(map.keys(), QStringList({"Zeta", "Alpha"}));
    EXPECT_EQ(map.getContent("Zeta"), "<p>z</p>");
    EXPECT_EQ(map.getContent("alpha"), "Content not found for this topic.");
    EXPECT_FALSE(map.contains(""));
}

TEST(ContentMapTest, ReadsOneSubjectOfAManifestAndSkipsWhatItCannotRead) {
    QTemporaryDir dir;
    write(dir.path() + "/manifest.json", R"({"subjects": [
        {"name": "Polity", "topics": [{"title": "Preamble", "file": "p/1.html"}]},
        {"name": "Economics", "topics": [
            {"title": "Inflation", "file": "e/1.html"},
            {"title": "Missing", "file": "e/none.html"},
            {"title": "Agriculture", "file": "e/2.html"}]}]})");
    write(dir.path() + "/p/1.html", "<h1>Preamble</h1>");
    write(dir.path() + "/e/1.html", "<h1>Inflation</h1>");
    write(dir.path() + "/e/2.html", "<h1>Farms</h1>");

    // The manifest's "Missing" topic names a file that does not exist. It is left out without
    // error, and the other topics keep manifest order.
    const ContentMap economics = lumi::notes::readContentMap(dir.path(), "Economics");
    EXPECT_EQ(economics.keys(), QStringList({"Inflation", "Agriculture"}));
    EXPECT_EQ(economics.getContent("Agriculture"), "<h1>Farms</h1>");
    EXPECT_FALSE(economics.contains("Preamble"));
    // An unknown subject and a folder that does not exist both give an empty map rather than a
    // failure.
    EXPECT_EQ(lumi::notes::readContentMap(dir.path(), "Geography").size(), 0);
    EXPECT_EQ(lumi::notes::readContentMap(dir.path() + "/nowhere", "Polity").size(), 0);
}

// The resource must list every file of the manifest: a text left out of it would show as "not
// found" in the program while the source folder looks complete.
TEST(ContentMapTest, CompiledTextsAreTheNotesFiles) {
    const QString source = QStringLiteral(LUMI_NOTES_CONTENT_DIR);
    const QString compiled = lumi::notes::compiledNotesFolder();
    EXPECT_EQ(readAll(compiled + "/manifest.json"), readAll(source + "/manifest.json"));
    int texts = 0;
    for (const char* subject : {lumi::notes::kPolitySubject, lumi::notes::kEconomicsSubject,
                                lumi::notes::kHistorySubject, lumi::notes::kGeographySubject,
                                lumi::notes::kEnvironmentSubject, lumi::notes::kScienceSubject}) {
        const ContentMap fromSource = lumi::notes::readContentMap(source, subject);
        const ContentMap fromProgram = lumi::notes::readContentMap(compiled, subject);
        ASSERT_GT(fromSource.size(), 0) << subject;
        EXPECT_EQ(fromProgram.keys(), fromSource.keys()) << subject;
        for (const QString& topic : fromSource.keys()) {
            EXPECT_EQ(fromProgram.getContent(topic), fromSource.getContent(topic))
                << topic.toStdString();
            ++texts;
        }
    }
    // The total over the six subjects, so adding or removing any topic changes this count.
    EXPECT_EQ(texts, 95);
}

}  // namespace

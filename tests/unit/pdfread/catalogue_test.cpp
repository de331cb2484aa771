// The PDF catalogue: how its text becomes groups, what it refuses, and which file names it lets
// through to the application-support directory.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "encryption_manager.h"
#include "lumi/store/store.h"
#include "pdfread/data_service.h"
#include "qt_test_app.h"

namespace {

using lumi::Catalogue;
using lumi::PdfCatalogueError;
using lumi::DataModel;

// Builds one entry as compact JSON with exactly the members Name, PDF and Save, so cases can join
// several into an array text using commas and brackets.
QByteArray entry(const char* name, const char* pdf, const char* save) {
    const QJsonObject object{{"Name", QString::fromUtf8(name)},
                             {"PDF", QString::fromUtf8(pdf)},
                             {"Save", QString::fromUtf8(save)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TEST(Catalogue, GroupsKeepTheOrderOfTheTextAndTheirKeysExactly) {
    Catalogue catalogue;
    // B comes first, A second and b fourth in the text, so the expected key order is the order of
    // first appearance, not alphabetical, and "B" and "b" stay two separate keys.
    catalogue.addFromJson("[" + entry("B", "one", "1.pdf") + "," + entry("A", "two", "2.pdf") +
                          "," + entry("B", "three", "3.pdf") + "," + entry("b", "four", "4.pdf") +
                          "," + entry("A", "five", "1.pdf") + "]");
    EXPECT_EQ(catalogue.groupKeys(), (QStringList{"B", "A", "b"}));
    // Group B gets the first and third elements in text order, and each DataModel repeats the
    // group name along with the PDF title and file name.
    EXPECT_EQ(catalogue.group("B"),
              (QList<DataModel>{{"B", "one", "1.pdf"}, {"B", "three", "3.pdf"}}));
    EXPECT_EQ(catalogue.group("b"), (QList<DataModel>{{"b", "four", "4.pdf"}}));
    // One file name in two groups: two entries of one local file.
    EXPECT_EQ(catalogue.group("A").last().save, catalogue.group("B").first().save);
    // A key that never appeared gives an empty list rather than an error.
    EXPECT_TRUE(catalogue.group("missing").isEmpty());
}

TEST(Catalogue, ExtraMembersAreIgnoredAndATopLevelThatIsNoArrayAddsNothing) {
    Catalogue catalogue;
    // The extra member Size does not stop the entry from loading.
    catalogue.addFromJson(R"([{"Name":"G","PDF":"t","Save":"f.pdf","Size":12}])");
    EXPECT_EQ(catalogue.group("G").size(), 1);
    Catalogue object;
    // A lone object that is not wrapped in an array adds no group and, unlike the faulty elements
    // below, is expected not to throw.
    object.addFromJson(R"({"Name":"G","PDF":"t","Save":"f.pdf"})");
    EXPECT_TRUE(object.groupKeys().isEmpty());
}

// A faulty element fails the load; what came before it stays.
TEST(Catalogue, AFaultyElementFailsTheLoadAfterTheEntriesBeforeIt) {
    // Each case starts with one valid entry in group G before its faulty part, so the test can
    // check whether that entry survived the failure.
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"not JSON", "[" + entry("G", "ok", "ok.pdf") + ","},
        {"not an object", "[" + entry("G", "ok", "ok.pdf") + ", 7]"},
        {"Save missing", "[" + entry("G", "ok", "ok.pdf") + R"(, {"Name":"G","PDF":"x"}])"},
        {"PDF not a text",
         "[" + entry("G", "ok", "ok.pdf") + R"(, {"Name":"G","PDF":3,"Save":"y.pdf"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Catalogue catalogue;
        EXPECT_THROW(catalogue.addFromJson(c.text), PdfCatalogueError);
        // Only the "not JSON" text fails before any element is read, so G stays empty; in the
        // other three cases the valid first entry was already added when the second element threw.
        const bool parsed = QByteArray(c.name) != "not JSON";
        EXPECT_EQ(catalogue.group("G").size(), parsed ? 1 : 0);
    }
}

TEST(Catalogue, AFileNameThatIsNotPlainIsSkippedAndTheRestLoad) {
    // The refused names cover separators of both kinds, absolute and drive-letter paths, dot
    // names, the empty name, and .box, .lock, .boxc and secure_storage.dat names in any case or
    // with a trailing dot or space.
    const char* const refused[] = {
        "../outside.pdf",
        "sub/dir.pdf",
        "sub\\dir.pdf",
        "/etc/passwd",
        "C:evil.pdf",
        "C:\\Windows\\x.pdf",
        "..",
        ".",
        "",
        "tests-upsc.box",
        "Settings.BOX",
        "x.lock",
        "testresults.boxc",
        "secure_storage.dat",
        "SECURE_STORAGE.DAT",
        "lumiprep-settings.box.",
        "a.box ",
    };
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(lumi::isPlainFileName(QString::fromUtf8(name)));
        Catalogue catalogue;
        // The bad name comes before a good entry in the same group, so only that entry is skipped:
        // the load does not throw and group G holds just good.pdf.
        catalogue.addFromJson("[" + entry("G", "bad", name) + "," + entry("G", "good", "good.pdf") +
                              "]");
        EXPECT_EQ(catalogue.group("G"), (QList<DataModel>{{"G", "good", "good.pdf"}}));
    }
    // Spaces, a .box that is not the last extension and a name with no extension at all are all
    // accepted.
    for (const char* name : {"a b.pdf", "Interview 2023.pdf", "box.pdf", "notes.box.pdf", "x"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(lumi::isPlainFileName(QString::fromUtf8(name)));
    }
}

// The names refused are those of the files the store and the keys really make.
TEST(Catalogue, TheStoresOwnFilesAreNeverPlainNames) {
    lumi_test::application("pdfread_unit_test");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    lumi::store::Store store;
    store.setHome(home.path().toStdString());
    auto opening = store.openBox("lumiprep-settings");
    lumi::store::Box* box = nullptr;
    // openBox returns a coroutine task; this lambda is itself a coroutine that awaits the task and
    // writes the box out, so the test can start it and then spin the event loop instead of
    // awaiting.
    [](QCoro::Task<lumi::store::Box*> task, lumi::store::Box** out) -> QCoro::Task<void> {
        *out = co_await std::move(task);
    }(std::move(opening), &box);
    // ASSERT ends the test if the box never arrives, because the checks below need the store's
    // files on disk.
    ASSERT_TRUE(lumi_test::spinUntil([&] { return box != nullptr; }));
    const QStringList files = QDir(home.path()).entryList(QDir::Files);
    // An empty listing would let the loop below pass without checking anything.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        EXPECT_FALSE(lumi::isPlainFileName(name)) << name.toStdString();
    }
    // Set before SecureStorage is asked for its location, so any lookup that follows XDG_DATA_HOME
    // points into the temporary directory.
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    // Only the last path component is checked, because a catalogue Save name is a single
    // component.
    const QString keys = QFileInfo(lumi::SecureStorage::inApplicationSupport().path()).fileName();
    EXPECT_FALSE(lumi::isPlainFileName(keys)) << keys.toStdString();
}

}  // namespace

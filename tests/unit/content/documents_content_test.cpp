// The local document server's files are generated samples; whoever opens one must see first that
// it is a sample and what it stands in for. Every file the catalogue names is read back with Qt
// PDF, as the viewer reads it, and its first page must be the generator's title page.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <map>

#include "qt_test_app.h"

namespace {

struct Expected {
    QString title;  // the first title the catalogue gives the file, as the generator takes it
    QString group;
};

// File name -> what its title page must say.
std::map<QString, Expected> catalogueFiles() {
    QFile file(QStringLiteral(LUMI_SOURCE_DIR "/assets/data.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
        return {};
    }
    std::map<QString, Expected> files;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject entry = value.toObject();
        files.emplace(entry.value(QStringLiteral("Save")).toString(),
                      Expected{entry.value(QStringLiteral("PDF")).toString(),
                               entry.value(QStringLiteral("Name")).toString()});
    }
    return files;
}

QString firstPageText(const QString& path, QString& failure) {
    QPdfDocument pdf;
    const QPdfDocument::Error error = pdf.load(path);
    if (error != QPdfDocument::Error::None) {
        failure = QStringLiteral("cannot be read as a PDF (error %1)").arg(int(error));
        return {};
    }
    if (pdf.pageCount() < 1) {
        failure = QStringLiteral("has no pages");
        return {};
    }
    return pdf.getAllText(0).text();
}

// Lines wrap between words and inside long file names at their hyphens, and come back with the
// breaks, so texts are compared without any blanks.
QString withoutBlanks(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s+"))); }

TEST(GeneratedDocuments, EveryFileOpensWithTheSampleTitlePage) {
    lumi_test::application("documents_content_test");
    const std::map<QString, Expected> files = catalogueFiles();
    ASSERT_FALSE(files.empty());
    const QDir folder(QStringLiteral(LUMI_BUILD_DIR "/documents"));
    QStringList problems;
    for (const auto& [name, expected] : files) {
        QString failure;
        const QString text = firstPageText(folder.filePath(name), failure);
        if (!failure.isEmpty()) {
            problems << name + ": " + failure;
            continue;
        }
        const QStringList wanted = {
            QStringLiteral("Lumiprep sample document"),
            QStringLiteral("This file stands in for \"%1\"").arg(expected.title),
            QStringLiteral("Catalogue group: %1").arg(expected.group),
            QStringLiteral("File name: %1").arg(name),
        };
        for (const QString& line : wanted) {
            if (!withoutBlanks(text).contains(withoutBlanks(line))) {
                problems << QStringLiteral("%1: first page lacks \"%2\"; it reads: %3")
                                .arg(name, line, text.simplified().left(200));
            }
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.mid(0, 20).join('\n').toStdString()
                                    << (problems.size() > 20 ? "\n..." : "");
}

}  // namespace

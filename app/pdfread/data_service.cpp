/*
 * Reads the bundled PDF catalogue JSON into one process-wide Catalogue grouped by name. loadData
 * awaits the asset and hands its bytes to addFromJson, which throws PdfCatalogueError for invalid
 * JSON or a malformed element, and skips with a warning any entry whose save name isPlainFileName
 * refuses. Groups keep the order in which their names first appear; getDataForCustomValue returns
 * one group's entries.
 */
#include "pdfread/data_service.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "engine/binding.h"

namespace lumi {
namespace {

// The files the application keeps beside the downloads in the application-support directory:
// the store's box, lock and compaction files, and the secure-storage file with the box keys.
constexpr const char* kStoreSuffixes[] = {".box", ".lock", ".boxc"};
constexpr const char* kSecureStorageFile = "secure_storage.dat";

// Throws with the element's index and whether the key is missing or holds another type, e.g.
// catalogue element 3: "Save" is not a text.
QString textMember(const QJsonObject& object, const char* key, qsizetype index) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) {
        throw PdfCatalogueError(QStringLiteral("catalogue element %1: \"%2\" is %3")
                                 .arg(index)
                                 .arg(QLatin1String(key), value.isUndefined()
                                                              ? QStringLiteral("missing")
                                                              : QStringLiteral("not a text"))
                                 .toStdString());
    }
    return value.toString();
}

}  // namespace

bool isPlainFileName(const QString& name) {
    // Empty, "." and any name containing ".." are refused outright, so "a..b" is refused too.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String(".."))) {
        return false;
    }
    // Separators of either system, a drive ("C:") or stream name, and NUL all make the name
    // mean something other than one file in the folder.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c == QChar(0)) {
            return false;
        }
    }
    // Windows ignores trailing dots and blanks, so "x.box." is the box file "x.box" there.
    QString effective = name;
    while (!effective.isEmpty() &&
           (effective.endsWith(QLatin1Char('.')) || effective.endsWith(QLatin1Char(' ')))) {
        effective.chop(1);
    }
    // A name of only dots and blanks, such as ". .", strips to nothing and is refused.
    if (effective.isEmpty()) {
        return false;
    }
    // Compared case-insensitively after stripping: "Notes.BOX" and "notes.box " are both refused,
    // as is the secure-storage file name in any case.
    for (const char* suffix : kStoreSuffixes) {
        if (effective.endsWith(QLatin1String(suffix), Qt::CaseInsensitive)) {
            return false;
        }
    }
    return effective.compare(QLatin1String(kSecureStorageFile), Qt::CaseInsensitive) != 0;
}

void Catalogue::addFromJson(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Invalid JSON throws with the parser's message and byte offset before anything is added.
    if (error.error != QJsonParseError::NoError) {
        throw PdfCatalogueError(QStringLiteral("the catalogue is not valid JSON: %1 at offset %2")
                                 .arg(error.errorString())
                                 .arg(error.offset)
                                 .toStdString());
    }
    // A valid document that is not an array, such as an object, adds nothing and raises no error.
    if (!document.isArray()) {
        return;
    }
    const QJsonArray elements = document.array();
    // An error part way through throws after the earlier elements of this text were already added.
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const QJsonValue element = elements.at(i);
        if (!element.isObject()) {
            throw PdfCatalogueError(
                QStringLiteral("catalogue element %1 is not an object").arg(i).toStdString());
        }
        const QJsonObject object = element.toObject();
        DataModel entry{textMember(object, "Name", i), textMember(object, "PDF", i),
                        textMember(object, "Save", i)};
        if (!isPlainFileName(entry.save)) {
            qWarning().noquote() << QStringLiteral(
                                        "Catalogue entry \"%1\" of \"%2\" skipped: \"%3\" is not "
                                        "a plain file name.")
                                        .arg(entry.pdf, entry.name, entry.save);
            continue;
        }
        // A name's first entry appends it to order_; later entries with the same name join that
        // group in document order.
        auto found = groups_.find(entry.name);
        if (found == groups_.end()) {
            order_.append(entry.name);
            found = groups_.insert(entry.name, {});
        }
        found->append(std::move(entry));
    }
}

QList<DataModel> Catalogue::group(const QString& code) const {
    // An unknown code yields an empty list; the match is exact, case included.
    return groups_.value(code);
}

Catalogue& DataService::catalogue() {
    // One catalogue per process. addFromJson only appends, so a second loadData would add every
    // entry again.
    static Catalogue catalogue;
    return catalogue;
}

QCoro::Task<void> DataService::loadData() {
    const QString key = QString::fromLatin1(kCatalogueAsset);
    auto load = engine::Binding::ensureInitialized().loadAsset(key);
    // The catalogue stays empty until the asset arrives; an exception from addFromJson propagates
    // to whoever awaits this task.
    const QByteArray text = co_await std::move(load);
    catalogue().addFromJson(text);
}

QList<DataModel> DataService::getDataForCustomValue(const QString& code) {
    return catalogue().group(code);
}

}  // namespace lumi

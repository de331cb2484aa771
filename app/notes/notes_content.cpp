/*
 * Loads revision notes from a folder with a manifest into ContentMap objects. readContentMap reads
 * manifest.json and picks the named subject. It reads each topic's file as UTF-8 into an ordered
 * list that ContentMap indexes by title, and it logs and skips failures. compiledNotesFolder
 * registers the compiled-in resource once before handing out its path, so that path must come from
 * it before the folder is read.
 */
#include "notes/notes_content.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

// Outside any namespace: the resource's registration function is a global symbol.
static void registerNotesResource() {
    Q_INIT_RESOURCE(notes);
}

namespace lumi::notes {
namespace {

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

}  // namespace

ContentMap::ContentMap(std::vector<Entry> entries) {
    // index_ maps a title to its position in entries_, so lookups are hashed while keys() keeps
    // the list order.
    entries_.reserve(entries.size());
    for (Entry& entry : entries) {
        // Later duplicates are skipped: entries (A,x), (B,y), (A,z) keep A at index 0 with x and B
        // at index 1 with y.
        if (index_.contains(entry.first)) {
            continue;
        }
        index_.insert(entry.first, static_cast<int>(entries_.size()));
        entries_.push_back(std::move(entry));
    }
}

QStringList ContentMap::keys() const {
    QStringList names;
    names.reserve(size());
    for (const Entry& entry : entries_) {
        names << entry.first;
    }
    return names;
}

QString ContentMap::getContent(const QString& topic) const {
    const auto found = index_.constFind(topic);
    // An unknown topic gets the fixed message text rather than an empty string.
    return found == index_.constEnd() ? QString::fromUtf8(kContentNotFound)
                                      : entries_[*found].second;
}

ContentMap readContentMap(const QString& folder, const QString& subject) {
    const QString manifestPath = folder + QStringLiteral("/manifest.json");
    const std::optional<QByteArray> manifest = readFile(manifestPath);
    if (!manifest) {
        qWarning().noquote() << "Notes: cannot read" << manifestPath;
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*manifest, &error);
    // Any parse error gives an empty map; a valid document that is not an object yields no
    // subjects and ends at the no-subject warning below.
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "Notes: bad manifest:" << error.errorString();
        return {};
    }
    for (const QJsonValue& entry : document.object().value(QStringLiteral("subjects")).toArray()) {
        const QJsonObject subjectEntry = entry.toObject();
        // Subject names must match exactly, case included, and only the first matching subject is
        // read.
        if (subjectEntry.value(QStringLiteral("name")).toString() != subject) {
            continue;
        }
        std::vector<ContentMap::Entry> topics;
        for (const QJsonValue& topicValue :
             subjectEntry.value(QStringLiteral("topics")).toArray()) {
            const QJsonObject topic = topicValue.toObject();
            const QString title = topic.value(QStringLiteral("title")).toString();
            const QString path = folder + '/' + topic.value(QStringLiteral("file")).toString();
            const std::optional<QByteArray> text = readFile(path);
            // A topic without a title is skipped even when its file can be read.
            if (title.isEmpty() || !text) {
                qWarning().noquote() << "Notes: cannot read the text of" << title << "at" << path;
                continue;
            }
            topics.emplace_back(title, QString::fromUtf8(*text));
        }
        return ContentMap(std::move(topics));
    }
    qWarning().noquote() << "Notes: the manifest has no subject" << subject;
    return {};
}

QString compiledNotesFolder() {
    // A function-local static runs the lambda once, and thread-safely, so the resource is
    // registered only once however often this is called.
    static const bool registered = [] {
        registerNotesResource();
        return true;
    }();
    (void)registered;
    return QStringLiteral(":/notes/content");
}

}  // namespace lumi::notes

// The PDF catalogue: "assets/data.json" read once at start-up into a map from group key to the
// group's files in catalogue order. Nothing writes it afterwards.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

#include <QCoro/QCoroTask>

#include "pdfread/data_model.h"

namespace lumi {

inline constexpr const char* kCatalogueAsset = "assets/data.json";

// A catalogue file that cannot be used as it stands.
class PdfCatalogueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// True for a name that can only mean a file directly inside the application-support directory
// and is not one of the store's own files there: no separator, no "..", no drive, no NUL, and
// not a box, lock or compaction file or the secure-storage file.
bool isPlainFileName(const QString& name);

// The map itself, so that it can be filled and inspected apart from the process-wide one.
class Catalogue {
  public:
    // Parses the catalogue text and appends its entries, group by group, in text order. An
    // entry whose file name is not plain is skipped with a console line. Throws PdfCatalogueError
    // when the text is not JSON, or at the first element that is not an object with the three
    // texts; the entries before it stay. A top level that is not an array adds nothing.
    void addFromJson(const QByteArray& text);

    // The group's entries in catalogue order; empty for an unknown key.
    QList<DataModel> group(const QString& code) const;
    // Group keys in order of their first appearance.
    const QStringList& groupKeys() const { return order_; }

  private:
    QHash<QString, QList<DataModel>> groups_;
    QStringList order_;
};

class DataService {
  public:
    DataService() = delete;

    // Reads the catalogue asset into the process's catalogue; the failures of addFromJson, and
    // "Unable to load asset" when it cannot be read. Called once by the start-up sequence.
    static QCoro::Task<void> loadData();

    // The group's entries in catalogue order, or an empty list for a key the catalogue lacks.
    static QList<DataModel> getDataForCustomValue(const QString& code);

    // The process's catalogue (what loadData filled).
    static Catalogue& catalogue();
};

}  // namespace lumi

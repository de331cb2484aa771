// One Mains question with its model answer, its store id, and the Mains store "pyq_lumiprep"
// that keeps them (encrypted, under the key entry "ulx_yds78").
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

#include <QCoro/QCoroTask>

#include "lumi/store/value.h"

namespace lumi {
class SecureStorage;
namespace store {
class Box;
class Store;
}  // namespace store
}  // namespace lumi

namespace lumi::mains {

inline constexpr const char* kPyqBoxName = "pyq_lumiprep";

// A plain stored value: unlike the tied records of the other boxes it may be kept anywhere and
// stored again under any key.
class PYQModel : public store::RecordObject {
  public:
    static constexpr int kTypeId = 2;

    PYQModel() = default;
    PYQModel(QString topic, std::int64_t year, QString question, std::optional<QString> explanation,
             QString id, std::optional<QString> paperType)
        : topic(std::move(topic)),
          year(year),
          question(std::move(question)),
          explanation(std::move(explanation)),
          id(std::move(id)),
          paperType(std::move(paperType)) {}

    int typeId() const override { return kTypeId; }

    QString topic;
    std::int64_t year = 0;
    QString question;
    std::optional<QString> explanation;  // the model answer; the server may send none
    QString id;                          // also the record's key in the store
    std::optional<QString> paperType;    // "Paper 1" .. "Paper 4" or "Unknown"
};

// The 30-bit one-at-a-time hash over the UTF-16 code units of text; never 0.
std::uint32_t stringHash(QStringView text);

// topic, year and the question's hash written one after another: the same question of the same
// topic and year always gets the same id, so fetching it again overwrites it.
QString pyqId(const QString& topic, std::int64_t year, const QString& question);

// Makes sure the Mains store is open and returns it: registers the record codec when type 2 is
// still free, gets the key and opens the box. After start-up the box is open already and comes
// back as it was first opened. Throws when the key or the box cannot be had.
QCoro::Task<store::Box*> initBox();
QCoro::Task<store::Box*> initBox(store::Store& store, SecureStorage keys);

}  // namespace lumi::mains

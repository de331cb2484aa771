// The mark of one syllabus section: record type 11, kept in the box "SyllabusProgress" under its
// section code.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "lumi/store/value.h"

namespace lumi::syllabus {

class SyllabusProgress : public store::BoxedRecord {
  public:
    static constexpr int kTypeId = 11;

    SyllabusProgress(QString sectionCode, bool isSelected, std::int64_t localLastUpdated,
                     bool isSynced)
        : sectionCode(std::move(sectionCode)),
          isSelected(isSelected),
          localLastUpdated(localLastUpdated),
          isSynced(isSynced) {}

    int typeId() const override { return kTypeId; }

    // A new, unstored record with the same fields; edits are made on a copy and put in place of
    // the stored one, so a write that fails leaves the stored record as it was.
    std::shared_ptr<SyllabusProgress> copy() const {
        return std::make_shared<SyllabusProgress>(sectionCode, isSelected, localLastUpdated,
                                                  isSynced);
    }

    // Field 0; equal to the record's key in the box.
    QString sectionCode;
    // Field 1: the section is marked done.
    bool isSelected;
    // Field 2: microseconds since the Unix epoch of the last local change (by this client's
    // clock), or the server's value for a record received from it. The sync's conflict key.
    std::int64_t localLastUpdated;
    // Field 3: false after every local change; true once the server has the record.
    bool isSynced;
};

using ProgressPtr = std::shared_ptr<SyllabusProgress>;

}  // namespace lumi::syllabus

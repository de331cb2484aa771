// One downloadable PDF file of the catalogue.
#pragma once

#include <QString>

namespace lumi {

struct DataModel {
    QString name;  // the group key that screens name; compared exactly, case included
    QString pdf;   // the title shown to the candidate
    QString save;  // the file name on the document server and on disk; keys every per-file state

    bool operator==(const DataModel&) const = default;
};

}  // namespace lumi

// The four General Studies papers of the Mains and their topics. The names are the content
// server's topic values: they are sent in "/PYQ.php" and "/PYQmore.php" and compared with the
// stored records' topics, so they must stay exactly as written.
#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace lumi::mains {

const QStringList& paper1Topics();
const QStringList& paper2Topics();
const QStringList& paper3Topics();
const QStringList& paper4Topics();

// The four lists joined in paper order (59 names).
const QStringList& allTopics();

struct GSPaper {
    const char* title;  // "General Studies Paper 1"
    const char* icon;   // icon name in the bundled icon set
    const QStringList& (*topics)();
};

// The papers in the order the Mains home shows them.
const std::array<GSPaper, 4>& gsPapers();

}  // namespace lumi::mains

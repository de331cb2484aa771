// "Past Papers": the Prelims, the four General Studies papers and the Essay open their group
// page at once; the optional subjects and the compulsory languages open a list of papers first.
// Every paper's group code is its own title.
#pragma once

#include <QStringList>

#include "pdfread/reading_list_screen.h"

namespace lumi {

struct PastPaperEntry {
    QString title;
    QString type;       // "pdf": one paper; "list": a list of papers
    QStringList items;  // the papers of a "list" entry
};

const QList<PastPaperEntry>& pastPaperMenu();

// The menu's row icon for a title; a graduation cap for any other.
QString pastPaperIcon(const QString& title);
// A paper's row icon: by its exact name, then the translation sign for a compulsory language,
// else a closed book.
QString pastPaperSubjectIcon(const QString& name);

// The list of one "list" entry, on the menu's settings store.
class SubjectListScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    SubjectListScreen(QString title, QStringList names, QCoro::Task<store::Box*> settingsBoxFuture,
                      QWidget* parent = nullptr);
};

class MainMenuScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    explicit MainMenuScreen(QWidget* parent = nullptr);

    // What a tap on the entry at index does.
    void _handleItemTap(int index);

  protected:
    void openEntry(int index, const ReadingListEntry& entry) override;
};

}  // namespace lumi

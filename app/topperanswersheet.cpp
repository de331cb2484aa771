/*
 * Builds the "Answer Sheets" page on the shared reading-list screen, which shows one list at a
 * time: the five categories followed by a switch row, or the fifteen topper answer sheets. The
 * single flag topperView_ decides which; setTopperView swaps the list and title through
 * showEntries, openEntry turns a tap on the switch row into that swap, and the back handler undoes
 * it before the page may close. Both lists are built once on first use and then shared.
 */
#include "topperanswersheet.h"

namespace lumi {
namespace {

const QString kCategoryTitle = QStringLiteral("Answer Sheets");
const QString kSwitchTitle = QStringLiteral("Topper Answer Sheets");

// The second field is the title with "-1" appended, so "GS1 Answer Sheets" yields "GS1 Answer
// Sheets-1".
ReadingListEntry category(const char* title, const char* icon) {
    const QString text = QString::fromUtf8(title);
    return {text, text + QStringLiteral("-1"), QString::fromLatin1(icon), {}};
}

// The categories and, last, the switch row.
QList<ReadingListEntry> categoryView() {
    // The switch row goes after the categories, so its index equals
    // answerSheetCategories().size(), 5 here, which openEntry relies on.
    QList<ReadingListEntry> rows = answerSheetCategories();
    rows.append({kSwitchTitle, QString(), QStringLiteral("person"), {}, 20});
    return rows;
}

}  // namespace

const QList<ReadingListEntry>& answerSheetCategories() {
    static const QList<ReadingListEntry> entries = {
        category("Essay Answer Sheets", "edit"),     category("GS1 Answer Sheets", "history"),
        category("GS2 Answer Sheets", "policy"),     category("GS3 Answer Sheets", "science"),
        category("GS4 Answer Sheets", "psychology"),
    };
    return entries;
}

const QList<ReadingListEntry>& topperAnswerSheets() {
    // Newest year first, best rank first within a year; title and code are the same. The names are
    // invented samples, the same as the topper notes' where rank and year agree.
    static const QList<ReadingListEntry> entries = [] {
        const char* const titles[] = {
            "Sample Candidate I AIR 1 2023",
            "Sample Candidate J AIR 2 2023",
            "Sample Candidate K AIR 3 2023",
            "Sample Candidate L AIR 4 2023",
            "Sample Candidate M AIR 5 2023",
            "Sample Candidate H AIR 1 2022",
            "Sample Candidate N AIR 2 2022",
            "Sample Candidate O AIR 3 2022",
            "Sample Candidate P AIR 4 2022",
            "Sample Candidate Q AIR 5 2022",
            "Sample Candidate R AIR 6 2022",
            "Sample Candidate S AIR 7 2022",
            "Sample Candidate T AIR 8 2022",
            "Sample Candidate U AIR 9 2022",
            "Sample Candidate V AIR 10 2022",
        };
        QList<ReadingListEntry> list;
        for (const char* title : titles) {
            list.append(
                {QString::fromUtf8(title), QString::fromUtf8(title), QStringLiteral("person"), {}});
        }
        return list;
    }();
    return entries;
}

TopperAnswerSheetScreen::TopperAnswerSheetScreen(QWidget* parent)
    : ReadingListScreen(kCategoryTitle, categoryView(),
                        ReadingListStyle{QStringLiteral("book"), 19, false}, parent) {
    setObjectName(QStringLiteral("TopperAnswerSheetScreen"));
    // Returning false lets the page close as usual; returning true means the back action was used
    // up by going back to the categories.
    setBackHandler([this] {
        if (!topperView_) {
            return false;  // the categories close the page
        }
        setTopperView(false);
        return true;
    });
}

void TopperAnswerSheetScreen::setTopperView(bool topperView) {
    // A call with the current state does nothing, so showEntries only runs on a real change.
    if (topperView == topperView_) {
        return;
    }
    topperView_ = topperView;
    const ReadingListStyle style{QStringLiteral("book"), 19, false};
    if (topperView_) {
        showEntries(kSwitchTitle, topperAnswerSheets(), style);
    } else {
        showEntries(kCategoryTitle, categoryView(), style);
    }
}

void TopperAnswerSheetScreen::openEntry(int index, const ReadingListEntry& entry) {
    // Only in the category view is index 5 the switch row; in the topper view every index, 0 to
    // 14, is an answer sheet and goes to the base class.
    if (!topperView_ && index == answerSheetCategories().size()) {
        setTopperView(true);
        return;
    }
    ReadingListScreen::openEntry(index, entry);
}

}  // namespace lumi

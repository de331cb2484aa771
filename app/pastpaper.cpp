/*
 * Builds the Past Papers menu and its subject lists as reading-list screens. pastPaperMenu is a
 * fixed table; menuRows and paperRows turn its titles and items into rows whose two text fields
 * are both the name, with icons from pastPaperIcon and pastPaperSubjectIcon. A tap on the menu
 * goes through openEntry to _handleItemTap, which pushes a PDFPage for a "pdf" entry or a
 * SubjectListScreen of the entry's items for a "list" entry. The subject list is handed the menu's
 * opened settings box.
 */
#include "pastpaper.h"

#include <map>

#include "engine/navigator.h"
#include "pdfread/pdf_page.h"

namespace lumi {
namespace {

// Rows follow the menu's order, so a row's index is its index in pastPaperMenu, which
// _handleItemTap relies on.
QList<ReadingListEntry> menuRows() {
    QList<ReadingListEntry> rows;
    for (const PastPaperEntry& entry : pastPaperMenu()) {
        rows.append({entry.title, entry.title, pastPaperIcon(entry.title), {}});
    }
    return rows;
}

// Rows keep the order of names; each name fills both text fields of its row.
QList<ReadingListEntry> paperRows(const QStringList& names) {
    QList<ReadingListEntry> rows;
    for (const QString& name : names) {
        rows.append({name, name, pastPaperSubjectIcon(name), {}});
    }
    return rows;
}

}  // namespace

// Built once on first call and returned by reference; there are 8 entries, and only the two "list"
// entries carry items.
const QList<PastPaperEntry>& pastPaperMenu() {
    static const QList<PastPaperEntry> menu = {
        {QStringLiteral("Prelims"), QStringLiteral("pdf"), {}},
        {QStringLiteral("General Studies Paper - I"), QStringLiteral("pdf"), {}},
        {QStringLiteral("General Studies Paper - II"), QStringLiteral("pdf"), {}},
        {QStringLiteral("General Studies Paper - III"), QStringLiteral("pdf"), {}},
        {QStringLiteral("General Studies Paper - IV"), QStringLiteral("pdf"), {}},
        {QStringLiteral("Essay"), QStringLiteral("pdf"), {}},
        {QStringLiteral("Optional Subjects"),
         QStringLiteral("list"),
         {"Agriculture",
          "Animal Husbandary & Veterinary Science",
          "Anthropology",
          "Assamese",
          "Bengali",
          "Bodo",
          "Botany",
          "Chemistry",
          "Civil Engineering",
          "Commerce and Accountancy",
          "Economics",
          "Electrical Engineering",
          "English",
          "Geography",
          "Geology",
          "Gujarati",
          "Hindi",
          "History",
          "Kannada",
          "Law",
          "Maithili",
          "Malayalam",
          "Management",
          "Manipuri",
          "Marathi",
          "Mathematics",
          "Mechanical Engineering",
          "Medical Science",
          "Nepali",
          "Odia",
          "Philosophy",
          "Physics",
          "Political Science & International Relations",
          "Psychology",
          "Public Administration",
          "Sanskrit",
          "Santhali",
          "Sociology",
          "Statistics",
          "Tamil",
          "Telugu",
          "Urdu",
          "Zoology"}},
        {QStringLiteral("Compulsory Language"),
         QStringLiteral("list"),
         {"Assamese Compulsory", "Bengali Compulsory", "Bodo Compulsory", "English Compulsory",
          "Gujarati Compulsory", "Hindi Compulsory", "Kannada Compulsory", "Maithili Compulsory",
          "Malayalam Compulsory", "Marathi Compulsory", "Nepali Compulsory", "Odia Compulsory",
          "Punjabi Compulsory", "Sanskrit Compulsory", "Sindhi Compulsory", "Tamil Compulsory",
          "Telugu Compulsory", "Urdu Compulsory"}},
    };
    return menu;
}

// Looked up by exact title, case included; any title not in the map gets "school".
QString pastPaperIcon(const QString& title) {
    static const std::map<QString, QString> icons = {
        {QStringLiteral("Prelims"), QStringLiteral("quiz")},
        {QStringLiteral("General Studies Paper - I"), QStringLiteral("public")},
        {QStringLiteral("General Studies Paper - II"), QStringLiteral("gavel")},
        {QStringLiteral("General Studies Paper - III"), QStringLiteral("trending_up")},
        {QStringLiteral("General Studies Paper - IV"), QStringLiteral("balance")},
        {QStringLiteral("Essay"), QStringLiteral("edit")},
        {QStringLiteral("Optional Subjects"), QStringLiteral("menu_book")},
        {QStringLiteral("Compulsory Language"), QStringLiteral("translate")},
    };
    const auto found = icons.find(title);
    return found == icons.end() ? QStringLiteral("school") : found->second;
}

QString pastPaperSubjectIcon(const QString& name) {
    // Built once by turning the icon groups into a name-to-icon map; emplace keeps the first icon
    // should a name appear in two groups.
    static const std::map<QString, QString> icons = [] {
        const std::pair<const char*, QStringList> groups[] = {
            {"agriculture", {"Agriculture"}},
            {"pets", {"Animal Husbandary & Veterinary Science", "Zoology"}},
            {"people", {"Anthropology"}},
            {"translate",
             {"Assamese", "Bengali", "Bodo", "English", "Gujarati", "Hindi", "Kannada", "Maithili",
              "Malayalam", "Manipuri", "Marathi", "Nepali", "Odia", "Sanskrit", "Santhali", "Tamil",
              "Telugu", "Urdu"}},
            {"eco", {"Botany"}},
            {"science", {"Chemistry"}},
            {"engineering",
             {"Civil Engineering", "Electrical Engineering", "Mechanical Engineering"}},
            {"account_balance", {"Commerce and Accountancy", "Public Administration"}},
            {"attach_money", {"Economics"}},
            {"public", {"Geography"}},
            {"terrain", {"Geology"}},
            {"history", {"History"}},
            {"gavel", {"Law"}},
            {"business", {"Management"}},
            {"functions", {"Mathematics"}},
            {"local_hospital", {"Medical Science"}},
            {"psychology", {"Philosophy", "Psychology"}},
            {"speed", {"Physics"}},
            {"policy", {"Political Science & International Relations"}},
            {"groups", {"Sociology"}},
            {"bar_chart", {"Statistics"}},
        };
        std::map<QString, QString> byName;
        for (const auto& [icon, names] : groups) {
            for (const QString& subject : names) {
                byName.emplace(subject, QString::fromLatin1(icon));
            }
        }
        return byName;
    }();
    // Exact names first. The compulsory papers are not in the map, so "Hindi Compulsory" falls
    // through and, containing "Compulsory", gets "translate"; any other unknown name gets "book".
    const auto found = icons.find(name);
    if (found != icons.end()) {
        return found->second;
    }
    return name.contains(QLatin1String("Compulsory")) ? QStringLiteral("translate")
                                                      : QStringLiteral("book");
}

// Rows come from paperRows in the given order, with "book" as the list's style icon; the settings
// task is moved in unchanged.
SubjectListScreen::SubjectListScreen(QString title, QStringList names,
                                     QCoro::Task<store::Box*> settingsBoxFuture, QWidget* parent)
    : ReadingListScreen(std::move(title), paperRows(names), std::move(settingsBoxFuture),
                        ReadingListStyle{QStringLiteral("book"), 19, false}, parent) {
    setObjectName(QStringLiteral("SubjectListScreen"));
}

// Uses the ReadingListScreen constructor without a settings task, with "school" as its style icon.
MainMenuScreen::MainMenuScreen(QWidget* parent)
    : ReadingListScreen(QStringLiteral("Past Papers"), menuRows(),
                        ReadingListStyle{QStringLiteral("school"), 19, false}, parent) {
    setObjectName(QStringLiteral("MainMenuScreen"));
}

// The entry is ignored; the index alone picks the menu entry.
void MainMenuScreen::openEntry(int index, const ReadingListEntry&) {
    _handleItemTap(index);
}

void MainMenuScreen::_handleItemTap(int index) {
    // Indices outside the table do nothing: with 8 entries, -1 and 8 are both refused.
    if (index < 0 || index >= pastPaperMenu().size()) {
        return;
    }
    const PastPaperEntry& entry = pastPaperMenu()[index];
    // Without a navigator above this widget the tap does nothing.
    auto* navigator = engine::Navigator::of(this);
    if (!navigator) {
        return;
    }
    // An entry of any type other than "pdf" or "list" does nothing.
    if (entry.type == QLatin1String("pdf")) {
        // Both arguments are the entry's title.
        navigator->push(new PDFPage(entry.title, entry.title));
    } else if (entry.type == QLatin1String("list")) {
        // The menu's opener has finished, or no row could have been tapped.
        navigator->push(
            new SubjectListScreen(entry.title, entry.items, openedSettings(settingsBox())));
    }
}

}  // namespace lumi

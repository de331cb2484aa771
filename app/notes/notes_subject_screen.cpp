/*
 * Builds the "Revision Notes" subject menu. The constructor fills six entries, and a SettingsView
 * calls build with a theme to turn them into MenuRows on a menu page. A tapped row calls open with
 * its entry, which pushes a newly made topic-list screen onto the nearest Navigator. The rows
 * exist only inside what the SettingsView built, so rows() reads them back from its content.
 */
#include "notes/notes_subject_screen.h"

#include <QVBoxLayout>

#include "engine/navigator.h"
#include "notes/notes_texts.h"
#include "notes/subject_notes.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "widgets/menu_page.h"
#include "widgets/menu_row.h"

namespace lumi::notes {

NotesSubjectScreen::NotesSubjectScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NotesSubjectScreen"));
    // Filled before view_ is made, so build finds all six entries whenever the SettingsView calls
    // it. Each factory lambda makes a new screen on every call.
    entries_ = {
        {QStringLiteral("Polity"), QStringLiteral("gavel"),
         [] { return new ConstitutionTopicsScreen; }},
        {QStringLiteral("Economics"), QStringLiteral("attach_money"),
         [] { return new EconomicsTopicsScreen; }},
        {QStringLiteral("Indian History"), QStringLiteral("history"),
         [] { return new IndianHistoryTopicsScreen; }},
        {QStringLiteral("Geography"), QStringLiteral("public"),
         [] { return new GeographyTopicsScreen; }},
        {QStringLiteral("Environment"), QStringLiteral("nature"),
         [] { return new EnvironmentTopicsScreen; }},
        {QStringLiteral("Science & Technology"), QStringLiteral("science"),
         [] { return new ScienceTechTopicsScreen; }},
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    layout->addWidget(view_);
}

std::vector<MenuRow*> NotesSubjectScreen::rows() const {
    return menuRowsIn(view_->content());
}

QWidget* NotesSubjectScreen::build(const ThemeData& theme) {
    std::vector<MenuRow*> rows;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        auto* row = new MenuRow(entries_[i].icon, entries_[i].title, kSubjectRowTitleSize, theme);
        // Captures the index rather than a reference to the entry. This holds because entries_ is
        // never changed after the constructor.
        connect(row, &MenuRow::tapped, this, [this, i] { open(entries_[i]); });
        rows.push_back(row);
    }
    return makeMenuPage(QString::fromUtf8(text::kSubjectMenuTitle), theme, rows);
}

void NotesSubjectScreen::open(const Entry& entry) {
    // When Navigator::of finds no navigator above this widget, the tap does nothing.
    if (engine::Navigator* navigator = engine::Navigator::of(this)) {
        // Calls the factory, so each opening pushes a fresh topic list.
        navigator->push(entry.screen());
    }
}

}  // namespace lumi::notes

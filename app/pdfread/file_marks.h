// What the group page knows about each file of its group, keyed by file name: whether it is on
// disk, its title, and whether it is selected in the delete dialog.
#pragma once

#include <QString>
#include <QStringList>

#include <map>

namespace lumi {

struct FileMarks {
    std::map<QString, bool> downloaded;  // no mark: not downloaded
    QStringList order;                   // file names in the order their mark was first recorded
    std::map<QString, QString> titles;
    std::map<QString, bool> selected;  // no mark: not selected

    bool isDownloaded(const QString& name) const {
        const auto found = downloaded.find(name);
        return found != downloaded.end() && found->second;
    }
    bool isSelected(const QString& name) const {
        const auto found = selected.find(name);
        return found != selected.end() && found->second;
    }
    void setDownloaded(const QString& name, bool onDisk) {
        if (!downloaded.count(name)) {
            order.append(name);
        }
        downloaded[name] = onDisk;
    }
};

// What the delete dialog shows: n selected of m downloaded, "Select All" checked exactly when
// they are equal, and one row per downloaded file in the order of the marks.
struct DeleteDialogView {
    struct Row {
        QString fileName;
        QString label;  // the title, or the file name when none is recorded
        bool checked = false;
    };
    int selected = 0;    // n
    int downloaded = 0;  // m
    bool selectAll = false;
    bool canDelete = false;
    QList<Row> rows;
};

inline DeleteDialogView deleteDialogViewFor(const FileMarks& marks) {
    DeleteDialogView view;
    for (const auto& [name, selected] : marks.selected) {
        view.selected += selected ? 1 : 0;
    }
    for (const QString& name : marks.order) {
        if (!marks.isDownloaded(name)) {
            continue;
        }
        ++view.downloaded;
        const auto title = marks.titles.find(name);
        view.rows.append(
            {name, title == marks.titles.end() ? name : title->second, marks.isSelected(name)});
    }
    view.selectAll = view.selected == view.downloaded;
    view.canDelete = view.selected >= 1;
    return view;
}

}  // namespace lumi

// The sheet of one chapter's sections: a "Select All" / "Unselect All" row with the count of
// marked sections, then one numbered row with a checkbox per section. It rises from the bottom
// of the chapters screen over a barrier; a tap on the barrier or Esc closes it.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include <QCoro/QCoroTask>

#include "syllabu/syllabus_models.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace lumi {
struct ThemeData;
}

namespace lumi::syllabus {

class _SectionsBottomSheetState;

class SectionsBottomSheet : public QWidget {
    Q_OBJECT
  public:
    // onChanged runs after every change of a mark made in the sheet.
    SectionsBottomSheet(std::vector<Section> sections, std::function<void()> onChanged,
                        const ThemeData& theme, QWidget* parent = nullptr);
    _SectionsBottomSheetState* state() const { return state_; }

  private:
    _SectionsBottomSheetState* state_;
};

class _SectionsBottomSheetState : public QWidget {
    Q_OBJECT
  public:
    _SectionsBottomSheetState(std::vector<Section> sections, std::function<void()> onChanged,
                              const ThemeData& theme, QWidget* parent = nullptr);

    const std::vector<bool>& selections() const { return sectionSelections_; }
    bool isLoading() const { return loading_; }

    QWidget* headerRow() const { return header_; }
    QCheckBox* allCheckBox() const { return allBox_; }
    QLabel* allTitle() const { return allTitle_; }
    QLabel* allCount() const { return allCount_; }
    QWidget* sectionRow(int index) const { return rows_.at(index); }
    QCheckBox* sectionCheckBox(int index) const { return boxes_.at(index); }
    QLabel* sectionTitle(int index) const { return titles_.at(index); }

    QCoro::Task<void> _loadSelections();
    // Stores the value the checkbox now shows for the section (every row of the same code
    // follows it), then reports the change.
    QCoro::Task<void> _toggleSelection(int index, bool value);
    QCoro::Task<void> _selectAllSections(bool select);

  signals:
    void selectionsLoaded();

  private:
    QWidget* buildRows(const ThemeData& theme);
    void refresh();
    bool allSelected() const;

    std::vector<Section> sections_;
    std::function<void()> onChanged_;
    std::vector<bool> sectionSelections_;
    bool loading_ = true;

    QWidget* spinner_;
    QWidget* content_;
    QWidget* header_ = nullptr;
    QCheckBox* allBox_ = nullptr;
    QLabel* allTitle_ = nullptr;
    QLabel* allCount_ = nullptr;
    std::vector<QWidget*> rows_;
    std::vector<QCheckBox*> boxes_;
    std::vector<QLabel*> titles_;
};

// Covers `host` with a barrier and holds `sheet` at its bottom edge, at most 9/16 of its height
// (the rows scroll beyond that). Deletes itself, and the sheet, when closed.
class ModalBottomSheet : public QWidget {
    Q_OBJECT
  public:
    ModalBottomSheet(QWidget* host, QWidget* sheet, const ThemeData& theme);

    QWidget* sheet() const { return sheet_; }
    void close();

  signals:
    void closed();

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void place();

    QWidget* host_;
    QWidget* panel_;
    QWidget* sheet_;
    bool closing_ = false;
};

}  // namespace lumi::syllabus

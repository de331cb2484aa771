// The list of Mains questions shown by a topic and by the search: one card per record with the
// question and, in smaller sizes, its year and (in the search) its paper. A model-view list, so
// thousands of results lay out in batches and only the visible cards are drawn.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <memory>

#include "mains/pyq_fetch.h"

namespace lumi {
struct ThemeData;
}

namespace lumi::mains {

// One line of card text: the question, " Year: " and the year, and with the paper a blank and
// the paper type (a record without one shows the paper of its topic).
QString cardText(const PYQModel& record, bool showPaper);

class PyqListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit PyqListModel(bool showPaper, QObject* parent = nullptr);

    void setRecords(PyqList records);
    const PyqList& records() const { return records_; }
    std::shared_ptr<const PYQModel> recordAt(int row) const;
    bool showsPaper() const { return showPaper_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    // The display role is the card's text.
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    PyqList records_;
    bool showPaper_;
};

// Draws a record as a card of the theme; the sizes of the three text parts are fixed here.
class PyqCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    PyqCardDelegate(const ThemeData& theme, QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Heights depend on the width and the record: a new width starts the cache afresh, and a
    // record shown again (as while a query is typed) keeps its height.
    void clearCache() const { heights_.clear(); }

  private:
    // The card's text laid out to width; returns the text's height.
    qreal layOut(QTextLayout& layout, const PYQModel& record, bool showPaper, qreal width) const;

    QListView* view_;
    QColor card_;
    QColor text_;
    QColor focus_;
    QFont question_;
    QFont year_;
    QFont paper_;
    bool dark_;
    struct Height {
        std::shared_ptr<const PYQModel> record;  // held, so that its address is not reused
        int height = 0;
    };
    mutable QHash<const PYQModel*, Height> heights_;
    mutable int cachedWidth_ = -1;
};

class PyqListView : public QListView {
    Q_OBJECT
  public:
    PyqListView(const ThemeData& theme, bool showPaper, QWidget* parent = nullptr);

    void setRecords(PyqList records);
    const PyqList& records() const { return model_->records(); }
    PyqListModel* listModel() const { return model_; }

  signals:
    // A card was clicked or chosen with Enter.
    void recordChosen(std::shared_ptr<const PYQModel> record);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    PyqListModel* model_;
    PyqCardDelegate* delegate_;
};

}  // namespace lumi::mains

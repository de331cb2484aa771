/*
 * Builds a raised card laid out as a row: an optional icon, a column of text and an optional
 * trailing widget. The constructor adds the icon and the title, and setSubtitle appends lines
 * below the title. setTrailing swaps the widget at the end of the row.
 */
#include "widgets/card_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "icons.h"
#include "theme_provider.h"

namespace lumi {

namespace {

// Plain text, so markup characters in titles show as typed; the colour is set through the
// palette's WindowText.
QLabel* textLabel(const QString& text, const QColor& colour) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

CardRow::CardRow(const QString& icon, const QString& title, const ThemeData& theme,
                 const Look& look, QWidget* parent)
    : RaisedCard(theme, look.shape, parent),
      icon_(icon),
      title_(title),
      textColour_(theme.bodyLarge.color),
      row_(new QHBoxLayout(this)),
      texts_(new QVBoxLayout) {
    setAccessibleName(title);
    setTappable(true);
    row_->setContentsMargins(look.margins);
    row_->setSpacing(look.spacing);
    // With an empty icon name no picture is added, and the text starts right at the left margin.
    if (!icon.isEmpty()) {
        auto* picture = new QLabel;
        picture->setObjectName(QStringLiteral("cardIcon"));
        // The icon name is kept as a property on the label.
        picture->setProperty("iconName", icon);
        picture->setPixmap(icons::pixmap(icon, theme.icon, look.iconSize));
        picture->setFixedSize(look.iconSize, look.iconSize);
        row_->addWidget(picture, 0, Qt::AlignVCenter);
    }
    texts_->setSpacing(2);
    titleLabel_ = textLabel(title, textColour_);
    titleLabel_->setObjectName(QStringLiteral("cardTitle"));
    // A positive size uses the theme font at that size; otherwise the label keeps its default size
    // and takes only the family and weight.
    if (look.titleSize > 0) {
        titleLabel_->setFont(themeFont(theme.fontFamily, look.titleSize, look.titleWeight));
    } else {
        // A label without a parent yet has the application's font.
        QFont font = titleLabel_->font();
        font.setFamily(theme.fontFamily);
        // The weight is passed straight through as a QFont weight, where 400 is normal.
        font.setWeight(static_cast<QFont::Weight>(look.titleWeight));
        titleLabel_->setFont(font);
    }
    texts_->addWidget(titleLabel_);
    row_->addLayout(texts_, 1);
}

// Each call adds one more line; earlier ones are not replaced.
void CardRow::setSubtitle(const QString& text) {
    auto* below = textLabel(text, textColour_);
    below->setObjectName(QStringLiteral("cardSubtitle"));
    texts_->addWidget(below);
}

void CardRow::setTrailing(QWidget* widget) {
    if (trailing_) {
        row_->removeWidget(trailing_);
        trailing_->deleteLater();
        trailing_ = nullptr;
    }
    // A null widget leaves the end of the row empty.
    if (widget) {
        trailing_ = widget;
        row_->addWidget(widget, 0, Qt::AlignVCenter);
    }
}

}  // namespace lumi

// One quotation of the quotes browser, and the strict reading of the quotes file: a JSON list of
// objects whose "Author", "Quote" and "Meaning" are all texts.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <stdexcept>

namespace lumi::quotes {

// A quotes text that does not have the required form; the message says where.
class QuoteFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Quote {
    QString author;   // the topic it is listed under: a person's name or a theme
    QString quote;    // the quotation itself
    QString meaning;  // what it means and how an essay can use it

    // Throws QuoteFormatError when a key is missing or its value is not a text. Other keys are
    // not looked at.
    static Quote fromJson(const QJsonObject& map);
    QJsonObject toJson() const;

    // The records of a JSON text whose top level is a list of such objects, in the text's order.
    // Throws QuoteFormatError for anything else; nothing is returned in part.
    static QList<Quote> parseQuotes(const QString& text);

    bool operator==(const Quote&) const = default;
};

}  // namespace lumi::quotes

Q_DECLARE_METATYPE(lumi::quotes::Quote)

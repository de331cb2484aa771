/*
 * Registers the home tile "Quotes", whose factory builds a new QuotesTopicsScreen on each call.
 */
#include "quotes/quotes_module.h"

#include "app_registry.h"
#include "quotes/quote.h"

namespace lumi {

void installQuotes(AppRegistry& registry) {
    registry.addTile(QStringLiteral("Quotes"), [] { return new quotes::QuotesTopicsScreen; });
}

}  // namespace lumi

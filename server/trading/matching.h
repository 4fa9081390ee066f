#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace devserver::trading {

enum class Side { Buy, Sell };
enum class OrderType { Limit, Market };

// An order waiting in the book on the side opposite the incoming one.
struct RestingOrder {
    int64_t id = 0;
    int64_t playerId = 0;
    int64_t price = 0;  // per piece
    int remaining = 0;
};

struct IncomingOrder {
    int64_t playerId = 0;
    Side side = Side::Buy;
    OrderType type = OrderType::Limit;
    int64_t limitPrice = 0;  // ignored for market orders
    int quantity = 0;
    // Market buys only: the most currency the buyer may spend; a market buy has no price to
    // reserve against, so it stops at the first level it cannot afford one piece of.
    int64_t budget = 0;
};

struct Fill {
    int64_t restingId = 0;
    int64_t restingPlayerId = 0;
    int64_t price = 0;  // the resting order's price: the maker sets the price
    int quantity = 0;
    bool operator==(const Fill&) const = default;
};

// Matches an incoming order against `opposite`, which must be in priority order: best price
// first (lowest ask, highest bid), then oldest first. A player's own resting orders are skipped
// rather than traded against. Pure: the caller settles the fills.
std::vector<Fill> Match(const IncomingOrder& order, std::span<const RestingOrder> opposite);

// Pieces of the incoming order left after the fills.
int Remaining(const IncomingOrder& order, std::span<const Fill> fills);

}  // namespace devserver::trading

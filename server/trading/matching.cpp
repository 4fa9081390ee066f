/*
 * Walks the opposite side of the book in priority order and turns an incoming order into a list of
 * fills, without changing the resting orders. The walk ends when the quantity is filled, a price
 * no longer crosses or a market buyer's budget runs out.
 */
#include "server/trading/matching.h"

#include <algorithm>

namespace devserver::trading {

namespace {

// A buy limited to 50 crosses asks of 50 and below; a sell limited to 50 crosses bids of 50 and
// above.
bool Crosses(const IncomingOrder& order, int64_t restingPrice) {
    if (order.type == OrderType::Market) return true;
    return order.side == Side::Buy ? restingPrice <= order.limitPrice
                                   : restingPrice >= order.limitPrice;
}

}  // namespace

std::vector<Fill> Match(const IncomingOrder& order, std::span<const RestingOrder> opposite) {
    std::vector<Fill> fills;
    int left = order.quantity;
    int64_t budget = order.budget;
    const bool marketBuy = order.type == OrderType::Market && order.side == Side::Buy;
    for (const RestingOrder& resting : opposite) {
        if (left <= 0) break;
        if (resting.remaining <= 0 || resting.price <= 0) continue;
        if (resting.playerId == order.playerId) continue;
        // Sorted by price, so the first level that does not cross ends the walk.
        if (!Crosses(order, resting.price)) break;
        int qty = std::min(left, resting.remaining);
        if (marketBuy) {
            // Integer division gives whole pieces: with a budget of 100 and asks at 30, a buy of 5
            // takes 3 and keeps 10, too little for another.
            const int64_t affordable = budget / resting.price;
            if (affordable < qty) qty = static_cast<int>(affordable);
            // Later asks cost at least as much.
            if (qty <= 0) break;
            budget -= resting.price * qty;
        }
        fills.push_back({resting.id, resting.playerId, resting.price, qty});
        left -= qty;
    }
    return fills;
}

int Remaining(const IncomingOrder& order, std::span<const Fill> fills) {
    int left = order.quantity;
    for (const Fill& f : fills) left -= f.quantity;
    return left;
}

}  // namespace devserver::trading

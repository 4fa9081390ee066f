/*
 * Holds the tiles in a list ordered by use, with a map from key to list node so that lookups
 * needn't walk it. The list, the map and the byte total must change together, under the mutex.
 */
#include "server/map/tile_cache.h"

namespace devserver::citymap {

TileCache::Png TileCache::Get(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    // Splicing relinks the node without invalidating its iterator, so index_ stays correct.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
}

void TileCache::Put(const std::string& key, Png png) {
    if (!png || png->size() > maxBytes_ || maxEntries_ == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
        // The replaced tile's bytes come off first, or they would be counted twice.
        bytes_ -= it->second->second->size();
        order_.erase(it->second);
        index_.erase(it);
    }
    bytes_ += png->size();
    order_.emplace_front(key, std::move(png));
    index_[key] = order_.begin();
    EvictLocked();
}

void TileCache::EvictLocked() {
    while (!order_.empty() && (order_.size() > maxEntries_ || bytes_ > maxBytes_)) {
        auto& last = order_.back();
        bytes_ -= last.second->size();
        // Erase from index_ first: the key is a reference into the node that pop_back destroys.
        index_.erase(last.first);
        order_.pop_back();
    }
}

size_t TileCache::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_.size();
}

size_t TileCache::Bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

std::vector<std::string> TileCache::Keys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& entry : order_) out.push_back(entry.first);
    return out;
}

}  // namespace devserver::citymap

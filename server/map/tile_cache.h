#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace devserver::citymap {

// Encoded tiles kept in memory, least recently used first out, bounded both in count and in
// bytes. Shared by the worker threads.
class TileCache {
public:
    using Png = std::shared_ptr<const std::string>;

    TileCache(size_t maxEntries, size_t maxBytes) : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

    // The tile, now the most recently used; null when it is not held.
    Png Get(const std::string& key);
    // Keeps the tile as the most recently used and evicts from the other end while over a bound.
    // A tile larger than the byte bound on its own is not kept.
    void Put(const std::string& key, Png png);

    size_t Size() const;
    size_t Bytes() const;
    // The keys held, the most recently used first.
    std::vector<std::string> Keys() const;

private:
    void EvictLocked();

    const size_t maxEntries_, maxBytes_;
    mutable std::mutex mutex_;
    std::list<std::pair<std::string, Png>> order_;  // front: most recently used
    std::unordered_map<std::string, std::list<std::pair<std::string, Png>>::iterator> index_;
    size_t bytes_ = 0;
};

}  // namespace devserver::citymap

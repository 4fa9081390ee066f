#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/render/sprite.h"
#include "engine/runtime/component.h"
#include "engine/runtime/routine.h"
#include "game/core/remote_image.h"

namespace Vyr::Map {

// Slippy-map tiles for the city map: a memory cache (least recently used), a disk cache under
// "<data>/tiles/<z>/<x>_<y>.png", then the backend's tile folder and, when that fails, the
// fallback tile server. Everything runs on the main thread; callbacks come from Request (a
// memory hit), the fetch step (a failure) or the decode step.
class MapTileLoader : public engine::Component {
public:
    using SpritePtr = std::shared_ptr<engine::render::Sprite>;
    using OnLoaded = std::function<void(SpritePtr)>;
    // Names one waiter; 0 is never one.
    using Ticket = std::uint64_t;

    static constexpr std::string_view UserAgent = "Vyr/0.1 (com.vyr.zimogorsk)";
    static constexpr int MaxConcurrent = 8;
    static constexpr std::size_t MaxCache = 400;
    static constexpr std::size_t TrimTo = 300;
    static constexpr int MaxDecodePerFrame = 6;
    // Disk reads started per frame; they never take a network slot.
    static constexpr int MaxDiskReadsPerFrame = 8;
    static constexpr double RetireSeconds = 2.0;
    // One source's answer must come within this much real time.
    static constexpr double RequestTimeoutSeconds = 10;
    // A key that failed at every source is not asked again for this long.
    static constexpr double FailureHoldSeconds = 30;
    // A tile is a small picture: anything larger is not one.
    static constexpr Core::ImageLimits kTileLimits{.maxBytes = std::size_t{1} << 20,
                                                   .maxPixels = std::int64_t{512} * 512,
                                                   .timeoutSeconds = RequestTimeoutSeconds,
                                                   .maxSide = 512};

    // Address patterns with {0} zoom, {1} column, {2} row. Set for tests; empty uses the settings.
    static std::string TileUrlOverride;
    static std::optional<std::string> FallbackUrlOverride;
    // The backend's tiles: the settings' tileUrl, else the configured server's origin followed by
    // "/tiles/{0}/{1}/{2}.png".
    static std::string TileUrl();
    // The settings' fallbackTileUrl; empty: no fallback.
    static std::string FallbackTileUrl();
    static std::string Address(std::string_view pattern, int zoom, int x, int y);
    static std::string Key(int zoom, int x, int y);

    SpritePtr GetCached(int zoom, int x, int y);
    // A memory hit calls onLoaded before returning (and gives 0). Otherwise onLoaded waits for
    // the tile (a null callback counts as a waiter too) and the returned ticket can withdraw it.
    Ticket Request(int zoom, int x, int y, OnLoaded onLoaded);
    // Withdraws one waiter; a queued key nobody waits for any more is dropped from the queue.
    void Cancel(Ticket ticket);

    // What tests and the benchmark read.
    std::size_t cacheSize() const { return cache_.size(); }
    std::size_t retiredSize() const { return retired_.size(); }
    std::size_t queuedCount() const { return netQueue_.size() + diskQueue_.size(); }
    int active() const { return active_; }
    bool IsCached(const std::string& key) const { return cache_.count(key) > 0; }
    const std::filesystem::path& diskDir() const { return diskDir_; }
    std::filesystem::path PathFor(const std::string& key) const;
    // Inserts a decoded tile as the decode step does (the benchmark fills the cache with it).
    void Insert(const std::string& key, SpritePtr sprite);

protected:
    void Awake() override;
    void Start() override;
    void Update() override;

private:
    struct Waiter {
        Ticket ticket = 0;
        OnLoaded callback;
    };
    struct Cached {
        SpritePtr sprite;
        std::uint64_t lastUse = 0;
    };
    struct Pending {
        std::string bytes;
        bool fromDisk = false;
    };
    // Ordering of the network queue: the latest view's keys first, first in first out within it.
    struct Order {
        std::uint64_t batch = 0;
        std::uint64_t seq = 0;
        bool operator<(const Order& o) const {
            return batch != o.batch ? batch > o.batch : seq < o.seq;
        }
    };

    void Pump();
    void ReadDisk();
    void DecodeThrottled();
    void Notify(const std::string& key, const SpritePtr& sprite);
    void TrimCache(const std::string& justInserted);
    void FlushRetired();
    void QueueNetwork(const std::string& key);
    void Fail(const std::string& key);
    bool Waited(const std::string& key) const;
    engine::Routine Fetch(std::string key);
    // One GET with the tile headers, a deadline and a size cap; the body or nothing.
    engine::Routine HttpGet(std::string url, std::shared_ptr<std::optional<std::string>> out);

    std::unordered_map<std::string, Cached> cache_;
    std::unordered_map<std::string, std::vector<Waiter>> waiters_;
    std::unordered_map<Ticket, std::string> ticketKeys_;
    std::vector<std::string> diskQueue_;
    std::map<Order, std::string> netQueue_;
    std::unordered_map<std::string, Order> netOrder_;
    std::unordered_map<std::string, std::uint64_t> requestBatch_;
    // Keys waiting for the disk, the network queue, a fetch or a decode.
    std::set<std::string> busy_;
    std::vector<std::string> decodeQueue_;
    std::unordered_map<std::string, Pending> pendingBytes_;
    std::vector<std::pair<SpritePtr, double>> retired_;
    std::unordered_map<std::string, double> failedUntil_;
    int active_ = 0;
    Ticket nextTicket_ = 1;
    std::uint64_t useClock_ = 0;
    std::uint64_t seq_ = 0;
    std::filesystem::path diskDir_;
    bool started_ = false;
};

}  // namespace Vyr::Map

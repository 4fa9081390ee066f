/*
 * Serves map tiles by key through stages that each keep their own queue: Request answers from
 * memory or a recent failure, otherwise parks the caller as a waiter and queues the key for disk.
 * Each Update moves keys on: a disk miss joins the network queue, fetched or read bytes join the
 * decode queue, and a decoded tile enters the cache before its waiters are told. busy_ holds a key
 * from its first queueing until it is decoded, failed or dropped from a queue, so repeated
 * requests share one load.
 */
#include "game/map/map_tile_loader.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "engine/net/http.h"
#include "engine/net/service.h"
#include "engine/net/url.h"
#include "engine/render/texture.h"
#include "engine/runtime/time.h"
#include "engine/storage/data_path.h"
#include "engine/storage/files.h"
#include "game/core/download.h"
#include "game/core/http_client.h"
#include "game/core/vyr_settings.h"

namespace Vyr::Map {

namespace fs = std::filesystem;

std::string MapTileLoader::TileUrlOverride;
std::optional<std::string> MapTileLoader::FallbackUrlOverride;

namespace {

// Splits "16_5_7" into 16, 5 and 7. A missing part, a number that overflows int or anything after
// the last digit makes it false, and outputs parsed by then keep their new values.
bool ParseKey(const std::string& key, int& z, int& x, int& y) {
    const char* p = key.data();
    const char* end = key.data() + key.size();
    auto one = [&](int& v) {
        auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc()) return false;
        p = r.ptr;
        return true;
    };
    if (!one(z) || p == end || *p++ != '_' || !one(x) || p == end || *p++ != '_' || !one(y))
        return false;
    return p == end;
}

}  // namespace

std::string MapTileLoader::TileUrl() {
    if (!TileUrlOverride.empty()) return TileUrlOverride;
    if (auto settings = Core::VyrSettings::Load(); settings && !settings->tileUrl.empty())
        return settings->tileUrl;
    // The backend's host, as the model bundles' folder: the configured server's origin.
    auto url = engine::net::ParseUrl(Core::HttpClient::ServerUrl());
    if (!url) return "http://127.0.0.1:8787/tiles/{0}/{1}/{2}.png";
    std::string origin = url->scheme + "://" + url->host;
    // A negative port means the address named none, so none is written.
    if (url->port >= 0) origin += ":" + std::to_string(url->port);
    return origin + "/tiles/{0}/{1}/{2}.png";
}

std::string MapTileLoader::FallbackTileUrl() {
    if (FallbackUrlOverride) return *FallbackUrlOverride;
    auto settings = Core::VyrSettings::Load();
    return settings ? settings->fallbackTileUrl
                    : std::string(Core::VyrSettings::kDefaultFallbackTileUrl);
}

std::string MapTileLoader::Address(std::string_view pattern, int zoom, int x, int y) {
    std::string out;
    out.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A placeholder is exactly three characters, so i moves two further here and the loop adds
        // the third. Any other brace is copied as it stands: "{0}/{3}" at zoom 16 gives "16/{3}".
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
            pattern[i + 1] >= '0' && pattern[i + 1] <= '2') {
            const int which = pattern[i + 1] - '0';
            out += std::to_string(which == 0 ? zoom : which == 1 ? x : y);
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string MapTileLoader::Key(int zoom, int x, int y) {
    return std::to_string(zoom) + "_" + std::to_string(x) + "_" + std::to_string(y);
}

fs::path MapTileLoader::PathFor(const std::string& key) const {
    int z = 0, x = 0, y = 0;
    // An empty path means no disk copy, either before Awake has set the folder or for a key that
    // does not parse. Callers test for it before reading or writing.
    if (diskDir_.empty() || !ParseKey(key, z, x, y)) return {};
    return diskDir_ / std::to_string(z) / (std::to_string(x) + "_" + std::to_string(y) + ".png");
}

void MapTileLoader::Awake() {
    diskDir_ = engine::storage::PersistentDataPath() / "tiles";
}

void MapTileLoader::Start() {
    started_ = true;
}

void MapTileLoader::Update() {
    if (!started_) return;
    // In this order a tile can pass several stages in one frame: a disk hit can be decoded at
    // once, and a disk miss can start its fetch.
    ReadDisk();
    Pump();
    DecodeThrottled();
    FlushRetired();
}

MapTileLoader::SpritePtr MapTileLoader::GetCached(int zoom, int x, int y) {
    auto it = cache_.find(Key(zoom, x, y));
    if (it == cache_.end()) return nullptr;
    // Looking a tile up counts as using it, which moves it away from the next trim.
    it->second.lastUse = ++useClock_;
    return it->second.sprite;
}

MapTileLoader::Ticket MapTileLoader::Request(int zoom, int x, int y, OnLoaded onLoaded) {
    const std::string key = Key(zoom, x, y);
    if (auto it = cache_.find(key); it != cache_.end()) {
        it->second.lastUse = ++useClock_;
        SpritePtr sprite = it->second.sprite;
        if (onLoaded) onLoaded(sprite);
        return 0;
    }
    if (auto f = failedUntil_.find(key); f != failedUntil_.end()) {
        // A key on hold gets its null at once, with no ticket. One that failed at second 100 is
        // refused until 130; the first request from then on clears the hold and loads again.
        if (engine::Time::realtimeSinceStartup() < f->second) {
            if (onLoaded) onLoaded(nullptr);
            return 0;
        }
        failedUntil_.erase(f);
    }
    const Ticket ticket = nextTicket_++;
    waiters_[key].push_back(Waiter{ticket, std::move(onLoaded)});
    ticketKeys_[ticket] = key;
    // Requests of one frame form one view; a newer view's keys are fetched first.
    requestBatch_[key] = engine::Time::frameCount();
    if (busy_.insert(key).second) {
        // A new key looks on disk first, outside the network queue.
        diskQueue_.push_back(key);
    } else if (auto o = netOrder_.find(key); o != netOrder_.end()) {
        // Asked for again by a newer view: it moves ahead of the keys that left the view.
        const auto frame = engine::Time::frameCount();
        if (o->second.batch != frame) {
            // The queue is sorted by Order, so the entry must be removed under its old value
            // before a new one is stored. Keys already queued for this frame keep their place.
            netQueue_.erase(o->second);
            o->second = Order{frame, seq_++};
            netQueue_.emplace(o->second, key);
        }
    }
    return ticket;
}

void MapTileLoader::Cancel(Ticket ticket) {
    auto t = ticketKeys_.find(ticket);
    // Ticket 0, and one already answered or withdrawn, is not in the table, so cancelling it does
    // nothing.
    if (t == ticketKeys_.end()) return;
    const std::string key = t->second;
    ticketKeys_.erase(t);
    auto w = waiters_.find(key);
    if (w == waiters_.end()) return;
    std::erase_if(w->second, [ticket](const Waiter& x) { return x.ticket == ticket; });
    if (!w->second.empty()) return;
    waiters_.erase(w);
    // Nobody waits: a key still queued is dropped; one being fetched or decoded finishes.
    if (auto o = netOrder_.find(key); o != netOrder_.end()) {
        // Both network tables and busy_ must be cleared together. A key left in busy_ would never
        // be queued again, and later requests for it would wait forever.
        netQueue_.erase(o->second);
        netOrder_.erase(o);
        busy_.erase(key);
        requestBatch_.erase(key);
    } else if (auto d = std::find(diskQueue_.begin(), diskQueue_.end(), key);
               d != diskQueue_.end()) {
        diskQueue_.erase(d);
        busy_.erase(key);
        requestBatch_.erase(key);
    }
}

bool MapTileLoader::Waited(const std::string& key) const {
    auto w = waiters_.find(key);
    return w != waiters_.end() && !w->second.empty();
}

void MapTileLoader::QueueNetwork(const std::string& key) {
    auto b = requestBatch_.find(key);
    // The batch is the frame of the latest request, so a key asked for again while it waited for
    // the disk still queues with the newer view. seq_ makes each Order unique, so no two keys
    // collide in the map.
    Order o{b != requestBatch_.end() ? b->second : engine::Time::frameCount(), seq_++};
    netOrder_[key] = o;
    netQueue_.emplace(o, key);
}

void MapTileLoader::ReadDisk() {
    int reads = 0;
    // Misses count towards the limit as well as hits. An absent or empty file sends the key to the
    // network.
    while (!diskQueue_.empty() && reads < MaxDiskReadsPerFrame) {
        std::string key = diskQueue_.front();
        diskQueue_.erase(diskQueue_.begin());
        ++reads;
        const fs::path path = PathFor(key);
        std::optional<std::string> bytes;
        std::error_code ec;
        if (!path.empty() && fs::is_regular_file(path, ec))
            bytes = engine::storage::ReadFile(path, kTileLimits.maxBytes);
        if (bytes && !bytes->empty()) {
            pendingBytes_[key] = Pending{std::move(*bytes), true};
            decodeQueue_.push_back(key);
        } else {
            QueueNetwork(key);
        }
    }
}

void MapTileLoader::Pump() {
    // Starts at most one fetch per call, so filling all eight slots takes eight frames. The slot
    // is counted here and given back by Fetch.
    if (active_ >= MaxConcurrent || netQueue_.empty()) return;
    auto first = netQueue_.begin();
    std::string key = first->second;
    netQueue_.erase(first);
    netOrder_.erase(key);
    ++active_;
    StartRoutine(Fetch(std::move(key)));
}

engine::Routine MapTileLoader::HttpGet(std::string url,
                                       std::shared_ptr<std::optional<std::string>> out) {
    // The one place a tile goes over the network: the game's download, with no token, a
    // deadline and a size cap.
    if (url.empty()) co_return;
    Core::DownloadRequest request;
    request.request = engine::net::Request("GET", std::move(url));
    request.request.headers.emplace_back("User-Agent", std::string(UserAgent));
    request.timeoutSeconds = RequestTimeoutSeconds;
    request.maxBytes = kTileLimits.maxBytes;
    auto result = std::make_shared<Core::DownloadResult>();
    engine::Routine download = Core::Download(std::move(request), result);
    co_await download;
    if (!result->ok() || result->response.body.empty()) co_return;
    // Checked before it is kept: a picture whose header the decoder will check against the caps.
    const std::string_view b = result->response.body;
    // 24 bytes reach just past the width and height in a PNG header: 8 of signature, 4 of length,
    // 4 of chunk type and 4 for each side.
    const bool png = b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n";
    const bool jpeg = b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
                      static_cast<unsigned char>(b[1]) == 0xD8;
    if (!png && !jpeg) co_return;
    *out = std::move(result->response.body);
}

// The key is taken by value because the routine outlives the call that started it. One slot covers
// both sources, so a tile that times out at each can hold it for about 20 seconds.
engine::Routine MapTileLoader::Fetch(std::string key) {
    int z = 0, x = 0, y = 0;
    std::optional<std::string> bytes;
    if (ParseKey(key, z, x, y)) {
        auto primary = std::make_shared<std::optional<std::string>>();
        engine::Routine first = HttpGet(Address(TileUrl(), z, x, y), primary);
        co_await first;
        bytes = std::move(*primary);
        const std::string fallback = FallbackTileUrl();
        if (!bytes && !fallback.empty()) {
            auto second = std::make_shared<std::optional<std::string>>();
            engine::Routine r = HttpGet(Address(fallback, z, x, y), second);
            co_await r;
            bytes = std::move(*second);
        }
    }
    // The slot is free before decoding starts, so tiles waiting for a decode do not hold up the
    // network.
    --active_;
    if (bytes) {
        pendingBytes_[key] = Pending{std::move(*bytes), false};
        decodeQueue_.push_back(key);
    } else {
        Fail(key);
    }
}

void MapTileLoader::Fail(const std::string& key) {
    busy_.erase(key);
    // The hold is set before the waiters are told, so a callback that asks for the same tile again
    // gets null instead of starting another fetch.
    failedUntil_[key] = engine::Time::realtimeSinceStartup() + FailureHoldSeconds;
    Notify(key, nullptr);
}

void MapTileLoader::DecodeThrottled() {
    for (int n = 0; n < MaxDecodePerFrame && !decodeQueue_.empty(); ++n) {
        std::string key = decodeQueue_.front();
        decodeQueue_.erase(decodeQueue_.begin());
        auto p = pendingBytes_.find(key);
        if (p == pendingBytes_.end()) continue;
        Pending pending = std::move(p->second);
        pendingBytes_.erase(p);
        auto texture = Core::DecodeImage(pending.bytes, kTileLimits);
        if (!texture) {
            const fs::path path = PathFor(key);
            if (pending.fromDisk) {
                // A cached file that does not decode is thrown away and the tile fetched anew.
                std::error_code ec;
                fs::remove(path, ec);
                // The key stays in busy_ and its waiters stay attached, so they get the fetched
                // tile. Those bytes are no longer marked as from disk, so a second decode failure
                // ends in Fail rather than another round.
                QueueNetwork(key);
                continue;
            }
            Fail(key);
            continue;
        }
        if (!pending.fromDisk) {
            // Only a tile that decoded is kept, written whole under a temporary name first.
            const fs::path path = PathFor(key);
            if (!path.empty()) {
                std::error_code ec;
                fs::create_directories(path.parent_path(), ec);
                engine::storage::WriteFileAtomic(path, pending.bytes, 0644);
            }
        }
        texture->filterMode = engine::render::FilterMode::Bilinear;
        SpritePtr sprite = engine::render::Sprite::Create(std::move(texture));
        // The key leaves busy_ and enters the cache before the callbacks run, so a callback asking
        // for this tile finds it in memory.
        busy_.erase(key);
        Insert(key, sprite);
        Notify(key, sprite);
    }
}

void MapTileLoader::Insert(const std::string& key, SpritePtr sprite) {
    cache_[key] = Cached{std::move(sprite), ++useClock_};
    // Trimming starts at the 401st tile and aims for 300, so it runs in occasional batches rather
    // than at every insert.
    if (cache_.size() > MaxCache) TrimCache(key);
}

void MapTileLoader::Notify(const std::string& key, const SpritePtr& sprite) {
    requestBatch_.erase(key);
    auto w = waiters_.find(key);
    if (w == waiters_.end()) return;
    // The list and its tickets are taken out before the first callback, because a callback may
    // call Request or Cancel and change these tables. A Cancel made from inside one therefore no
    // longer stops the others in this list.
    std::vector<Waiter> list = std::move(w->second);
    waiters_.erase(w);
    for (const Waiter& waiter : list) ticketKeys_.erase(waiter.ticket);
    for (const Waiter& waiter : list)
        if (waiter.callback) waiter.callback(sprite);
}

void MapTileLoader::TrimCache(const std::string& justInserted) {
    // Least recently used first; never the tile just inserted nor one something else holds (a
    // slot on screen).
    std::vector<std::pair<std::uint64_t, std::string>> candidates;
    candidates.reserve(cache_.size());
    for (const auto& [key, entry] : cache_) {
        // A count of 1 is the cache's own hold; anything higher means the sprite is in use
        // elsewhere.
        if (key == justInserted || entry.sprite.use_count() > 1) continue;
        candidates.emplace_back(entry.lastUse, key);
    }
    std::sort(candidates.begin(), candidates.end());
    const double now = engine::Time::unscaledTime();
    for (const auto& [use, key] : candidates) {
        // Held tiles are not candidates, so the cache can stay above the target when many are in
        // use.
        if (cache_.size() <= TrimTo) break;
        auto it = cache_.find(key);
        // The sprite outlives its cache entry here until FlushRetired lets go of it. A request in
        // the meantime does not find it and starts again from disk.
        retired_.emplace_back(std::move(it->second.sprite), now);
        cache_.erase(it);
    }
}

void MapTileLoader::FlushRetired() {
    if (retired_.empty()) return;
    const double now = engine::Time::unscaledTime();
    // Dropping the loader's hold releases the texture once nothing else holds it.
    std::erase_if(retired_, [now](const auto& r) { return now - r.second >= RetireSeconds; });
}

}  // namespace Vyr::Map

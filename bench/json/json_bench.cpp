// JsonUtils against nlohmann::json and RapidJSON's DOM on the same texts: a spirit list of about
// 1 MiB (2,000 records) and a wide list of 16 MiB of small records, with the peak heap each
// reader takes for it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <rapidjson/document.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "game/core/json_utils.h"

// ---- heap accounting: every operator new and every RapidJSON block ----

namespace {
// Counting is on only for the one pass that measures the peak, so that the timed passes pay
// nothing for it.
std::atomic<bool> gCounting{false};
std::atomic<long long> gLive{0}, gPeak{0};
void Count(long long delta) {
    const long long now = gLive.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
void* Take(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    if (gCounting.load(std::memory_order_relaxed))
        Count(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
void Give(void* p) {
    if (!p) return;
    if (gCounting.load(std::memory_order_relaxed))
        Count(-static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
    return Take(n);
}
void* operator new[](std::size_t n) {
    return Take(n);
}
void operator delete(void* p) noexcept {
    Give(p);
}
void operator delete[](void* p) noexcept {
    Give(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Give(p);
}

namespace {

// RapidJSON's blocks through the same count.
struct CountingAllocator {
    static const bool kNeedFree = true;
    void* Malloc(size_t size) { return size ? Take(size) : nullptr; }
    void* Realloc(void* old, size_t, size_t size) {
        if (size == 0) {
            Give(old);
            return nullptr;
        }
        void* p = Take(size);
        if (old) {
            std::memcpy(p, old, std::min(size, malloc_usable_size(old)));
            Give(old);
        }
        return p;
    }
    static void Free(void* p) { Give(p); }
};
using RapidDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<CountingAllocator>,
                               CountingAllocator>;

const std::string& SpiritList() {
    static const std::string text = [] {
        std::string s = "[";
        for (int i = 0; i < 2000; ++i) {
            if (i) s += ',';
            std::string id = std::to_string(100000 + i);
            s += "{\"id\":" + id + ",\"name\":\"Дух реки №" + id +
                 "\",\"type\":\"WATER\",\"description\":\"Древний дух старого моста. Любит "
                 "\\\"песни\\\" и мёд.\",\"location\":\"Набережная, 12\",\"state\":\"FREE\","
                 "\"story\":\"Он хранил переправу.\\nОн ждёт.\",\"photoUrl\":\"/media/"
                 "spirits/" +
                 id +
                 ".png\",\"heightMeters\":1.75,\"opacity\":0.85,\"glowColor\":\"#66CCFF\","
                 "\"glowIntensity\":2.5,\"modelBundleUrl\":\"https://example.test/downloads/"
                 "spirit_" +
                 id +
                 ".bundle\",\"modelHash\":\"9f86d081884c7d659a2feaa0c55ad015\",\"modelPrefabName\":"
                 "\"Spirit_" +
                 id + "\",\"caught\":false,\"friend\":null}";
        }
        s += "]";
        return s;
    }();
    return text;
}

// 16 MiB of small records, as a long market or trade list arrives.
const std::string& WideList() {
    static const std::string text = [] {
        std::string s = "[";
        for (int i = 0; s.size() < (std::size_t{16} << 20); ++i) {
            if (i) s += ',';
            s += "{\"id\":" + std::to_string(i) + ",\"itemId\":" + std::to_string(i % 97) +
                 ",\"price\":" + std::to_string(100 + i % 1000) +
                 ",\"quantity\":" + std::to_string(1 + i % 9) + "}";
        }
        s += "]";
        return s;
    }();
    return text;
}

const std::string& Text(int which) {
    return which == 0 ? SpiritList() : WideList();
}

// Runs the parse; reports its speed and the peak heap it took, as a multiple of the text.
template <class Parse>
void Measure(benchmark::State& state, Parse parse) {
    const std::string& text = Text(static_cast<int>(state.range(0)));
    // One counted pass first: everything it takes is given back by its end.
    gLive.store(0);
    gPeak.store(0);
    gCounting.store(true);
    parse(text);
    gCounting.store(false);
    const long long peak = gPeak.load();
    for (auto _ : state) parse(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    state.counters["text_MB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["peak_x_text"] = static_cast<double>(peak) / static_cast<double>(text.size());
}

void BM_JsonUtils_ParseObjectArray(benchmark::State& state) {
    Measure(state, [](const std::string& text) {
        auto list = Vyr::Core::JsonUtils::ParseObjectArray(text);
        benchmark::DoNotOptimize(list);
    });
}
BENCHMARK(BM_JsonUtils_ParseObjectArray)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Nlohmann_Parse(benchmark::State& state) {
    Measure(state, [](const std::string& text) {
        auto doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    });
}
BENCHMARK(BM_Nlohmann_Parse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The DOM as a game would keep it: a copy of every text (no in-situ parse of the answer).
void BM_RapidJson_Dom(benchmark::State& state) {
    Measure(state, [](const std::string& text) {
        RapidDocument doc;
        doc.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(doc.IsArray());
    });
}
BENCHMARK(BM_RapidJson_Dom)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

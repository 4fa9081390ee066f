// JsonUtils against nlohmann::json on a spirit list of about 1 MiB (2,000 records).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "game/core/json_utils.h"

namespace {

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

void BM_JsonUtils_ParseObjectArray(benchmark::State& state) {
    const std::string& text = SpiritList();
    for (auto _ : state) {
        auto list = Vyr::Core::JsonUtils::ParseObjectArray(text);
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonUtils_ParseObjectArray)->Unit(benchmark::kMillisecond);

// The size of the input, so the figures can be read against it.
void BM_InputBytes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SpiritList().size());
    state.counters["bytes"] = static_cast<double>(SpiritList().size());
}
BENCHMARK(BM_InputBytes)->Iterations(1);

void BM_Nlohmann_Parse(benchmark::State& state) {
    const std::string& text = SpiritList();
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Nlohmann_Parse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

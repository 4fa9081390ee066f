// Frame cost of the exchange screen with a deep market: a book of 1,000 price levels (500 asks,
// 500 bids) and 200 own orders, on a 540 x 960 screen, answered by a fake transport.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/net/fake_transport.h"
#include "engine/render/renderer.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "game/core/http_client.h"
#include "game/trading/exchange_ui.h"

namespace {

using engine::net::FakeTransport;
using engine::testing::Harness;

constexpr const char* kBase = "https://vyr.bench/api";

std::string Url(const std::string& path) {
    return std::string(kBase) + path;
}

// `shift` moves every price, so that each new book differs from the last.
std::string Book(int levels, int shift) {
    std::string asks, bids;
    for (int i = 0; i < levels / 2; ++i) {
        if (i) {
            asks += ",";
            bids += ",";
        }
        asks += "{\"price\":" + std::to_string(1001 + i + shift) +
                ",\"quantity\":" + std::to_string(1 + (i + shift) % 9) + "}";
        bids += "{\"price\":" + std::to_string(1000 - i + shift) +
                ",\"quantity\":" + std::to_string(2 + (i + shift) % 7) + "}";
    }
    return "{\"itemId\":1,\"itemCode\":\"amber\",\"itemName\":\"Янтарь\",\"lastPrice\":" +
           std::to_string(1000 + shift) + ",\"asks\":[" + asks + "],\"bids\":[" + bids + "]}";
}

std::string Orders(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
        if (i) s += ",";
        s += "{\"id\":" + std::to_string(i + 1) +
             ",\"itemId\":1,\"itemName\":\"Янтарь\",\"side\":\"" + (i % 2 ? "SELL" : "BUY") +
             "\",\"price\":" + std::to_string(900 + i) +
             ",\"quantity\":10,\"filled\":" + std::to_string(i % 10) + ",\"status\":\"PARTIAL\"}";
    }
    return s + "]";
}

struct ExchangeScreen {
    std::unique_ptr<Harness> harness;
    FakeTransport* net = nullptr;
    std::shared_ptr<engine::render::Renderer> renderer;
    Vyr::UI::ExchangeUI* ui = nullptr;
    int shift = 0;

    ExchangeScreen() : harness(std::make_unique<Harness>()) {
        harness->SetScreenSize(540, 960);
        net = &engine::testing::UseFakeTransport(*harness);
        renderer = engine::render::Renderer::Attach(harness->engine(), 540, 960);
        Vyr::Core::HttpClient::AuthToken = "bench-token";
        auto* client = engine::GameObject::Create("Backend")->AddComponent<Vyr::Core::HttpClient>();
        client->baseUrl = kBase;
        net->On("GET", Url("/items"),
                FakeTransport::Reply(200, R"([{"id":1,"code":"amber","name":"Янтарь"},
                                              {"id":2,"code":"bell","name":"Колокольчик"}])"));
        net->On("GET", Url("/wallet"), FakeTransport::Reply(200, R"({"balance":125000})"));
        net->On("GET", Url("/exchange/mine?active=true"), FakeTransport::Reply(200, Orders(200)));
        net->On("GET", Url("/exchange/1/book"), [this](const engine::net::Request&) {
            return FakeTransport::Reply(200, Book(1000, shift));
        });
        net->On("GET", Url("/exchange/1/trades"),
                FakeTransport::Reply(200, R"([{"id":1,"price":1000,"quantity":2,
                    "buyerName":"Анна","sellerName":"Гость 4","createdAt":"2025-03-01T18:45:12Z"}])"));
        ui = Vyr::UI::ExchangeUI::EnsureInstance();
        ui->Show();
        // Warm up: the loads answer, the first frames lay out and shape every text.
        harness->Step(10);
    }
    ~ExchangeScreen() { Vyr::Core::HttpClient::AuthToken.clear(); }

    engine::ui::ScrollRect* BookScroll() const {
        return harness->Find<engine::ui::ScrollRect>("ExchangeCanvas/ExchangePanel/BookArea");
    }
};

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A new book arrives for the shown item: the frame whose answer completes the load (the
// trades), in which the book, the orders and the trades are rebuilt, laid out and drawn. The
// frame before it, in which the book's answer is parsed, is counted as `parse_ms`.
void BM_ExchangeBookArrives(benchmark::State& state) {
    ExchangeScreen s;
    auto* item = s.harness->Find<engine::ui::Button>(
        "ExchangeCanvas/ExchangePanel/ItemArea/Viewport/Content/Item_1");
    double parse = 0;
    const auto drawnBefore = s.renderer->framesDrawn();
    for (auto _ : state) {
        ++s.shift;
        s.net->Hold();
        item->onClick.Invoke();
        s.net->Release();
        auto t0 = std::chrono::steady_clock::now();
        s.harness->Step(1);  // the book's answer
        parse += Ms(std::chrono::steady_clock::now() - t0);
        s.net->Hold(false);
        s.net->ReleaseAll();
        t0 = std::chrono::steady_clock::now();
        s.harness->Step(1);  // the trades' answer and the rebuild
        state.SetIterationTime(Ms(std::chrono::steady_clock::now() - t0) / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["parse_ms"] = benchmark::Counter(parse / n);
    // Two frames per iteration, one of them (the rebuild) drawn.
    state.counters["drawn_per_iteration"] =
        benchmark::Counter(static_cast<double>(s.renderer->framesDrawn() - drawnBefore) / n);
}
BENCHMARK(BM_ExchangeBookArrives)->Unit(benchmark::kMillisecond)->UseManualTime();

// The book scrolled: rows that leave the view are bound to the levels coming in.
void BM_ExchangeBookScrolled(benchmark::State& state) {
    ExchangeScreen s;
    engine::ui::ScrollRect* scroll = s.BookScroll();
    int n = 0;
    const auto drawnBefore = s.renderer->framesDrawn();
    for (auto _ : state) {
        scroll->SetVerticalNormalizedPosition(1.0f - static_cast<float>(n++ % 200) / 200.0f);
        s.harness->Step(1);
    }
    state.counters["drawn_per_frame"] =
        benchmark::Counter(static_cast<double>(s.renderer->framesDrawn() - drawnBefore) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ExchangeBookScrolled)->Unit(benchmark::kMillisecond);

}  // namespace

#pragma once

#include <cstdint>

#include "server/core/api.h"
#include "server/core/db.h"
#include "server/core/options.h"

namespace devserver {

struct SeedContext {
    const Options& opts;
    int64_t adminId = 0;  // the administrator account's player id, 0 when none was configured
};

// Every family exposes the same three entry points; Server calls CreateSchema of all, then Seed
// (only with Options::seed), then RegisterRoutes, each in the order below. A family's schema may
// refer to the tables of the families before it.
#define DEVSERVER_MODULE(ns)                   \
    namespace ns {                             \
    void CreateSchema(Db& db);                 \
    void Seed(Db& db, const SeedContext& ctx); \
    void RegisterRoutes(Api& api);             \
    }

DEVSERVER_MODULE(account)
DEVSERVER_MODULE(spirits)
DEVSERVER_MODULE(geo)
DEVSERVER_MODULE(items)
DEVSERVER_MODULE(trading)
DEVSERVER_MODULE(city)
DEVSERVER_MODULE(citymap)

#undef DEVSERVER_MODULE

}  // namespace devserver

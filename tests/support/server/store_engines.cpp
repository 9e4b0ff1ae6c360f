#include "support/server/store_engines.h"

#include "support/server/test_postgres.h"

std::string engine_name(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
}

std::vector<std::string> fresh_store_arguments(Engine engine) {
    if (engine == Engine::Sqlite) return {};
    TestPostgres& cluster = TestPostgres::instance();
    return {"--data", cluster.uri(cluster.new_database())};
}

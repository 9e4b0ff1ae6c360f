#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The two storage engines a server runs on, for suites that must behave alike on both.
enum class Engine { Sqlite, Postgres };

// "Sqlite" or "Postgres", as the name of a parameterised test.
std::string engine_name(const ::testing::TestParamInfo<Engine>& info);

// What puts a real server on a new, empty store of the engine: nothing for SQLite (the test
// server makes a fresh file), --data with a new database of the test program's own PostgreSQL
// cluster otherwise.
std::vector<std::string> fresh_store_arguments(Engine engine);

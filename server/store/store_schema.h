#pragma once

// The layout of the stored tables, the same on both engines. A store records the version it
// was laid out with; a server refuses a store laid out by a newer server than itself.
constexpr int store_schema_version = 1;

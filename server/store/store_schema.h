#pragma once

// The layout of the stored tables, the same on both engines. A store records the version it
// was laid out with; a server refuses a store laid out by a newer server than itself, and
// brings one of an older layout up to its own when it opens it to serve. Version 2 adds the
// users' index by organisation and the organisations' sizes.
constexpr int store_schema_version = 2;

#pragma once

#include <memory>
#include <string>

#include "support/server/test_pg_node.h"

// A primary and a synchronous standby streaming from it, on two TCP ports of 127.0.0.1, with
// one database "inventory": a commit is acknowledged once the standby holds it. The standby
// takes no synchronous standby of its own, so once promoted it commits by itself.
class TestReplicatedPostgres {
  public:
    TestReplicatedPostgres();

    TestPgNode& primary() { return *primary_; }
    TestPgNode& standby() { return *standby_; }
    // Both hosts, the primary first, as a server takes them.
    std::string uri() const;

  private:
    std::unique_ptr<TestPgNode> primary_;
    std::unique_ptr<TestPgNode> standby_;
};

#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The hosts a PostgreSQL URI names, each with the connection keywords for it alone, so the
// server tries them in an order of its own: hosts in the URI's order, those that missed a
// deadline last until they answer again. The server checks itself that a host takes writes,
// whatever target_session_attrs the URI gives. Safe to use from any thread.
class PgHosts {
  public:
    // Null when the URI cannot be read; the error never holds the URI (it may carry a password).
    static std::unique_ptr<PgHosts> parse(const std::string& uri, std::string& error);

    // The keywords and values for one host, each list ended by a null, as libpq takes them.
    struct Keywords {
        std::vector<std::string> names;
        std::vector<std::string> values;
        std::vector<const char*> name_pointers() const;
        std::vector<const char*> value_pointers() const;
    };

    std::size_t count() const { return hosts_.size(); }
    const Keywords& keywords(std::size_t host) const { return hosts_[host]; }
    // How long a connection attempt to one host may take: the URI's connect_timeout, else 2 s;
    // zero for none.
    std::chrono::milliseconds connect_timeout() const { return connect_timeout_; }

    // Every host, in the order to try them now.
    std::vector<std::size_t> order() const;
    bool is_down(std::size_t host) const;
    // Marks a host that missed a deadline; true when it was not marked before.
    bool mark_down(std::size_t host);
    // A host answered; true when it was marked down before.
    bool mark_up(std::size_t host);
    bool any_up() const;

  private:
    std::vector<Keywords> hosts_;
    std::chrono::milliseconds connect_timeout_{2000};
    mutable std::mutex lock_;
    std::vector<bool> down_;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// The last get_items answer of each organisation, with the version of the items it shows.
// Many clients poll the same organisation; as long as nothing changed they share one text
// instead of each paying for reading and writing thousands of items.
class ItemListCache {
  public:
    explicit ItemListCache(std::size_t byte_limit = 64 * 1024 * 1024) : byte_limit_(byte_limit) {}

    // The text stored for exactly this version, or null.
    std::shared_ptr<const std::string> find(const std::string& organization_id,
                                            std::int64_t version) const;
    // Keeps the text unless a newer version is already kept; over the byte limit the other
    // organisations' texts are dropped first.
    void store(const std::string& organization_id, std::int64_t version,
               std::shared_ptr<const std::string> text);

  private:
    struct Entry {
        std::int64_t version;
        std::shared_ptr<const std::string> text;
    };

    std::size_t byte_limit_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
    std::size_t bytes_ = 0;
};

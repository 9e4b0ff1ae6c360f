#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// The last get_items answer of each organisation, with the version of the items it shows.
// Many clients poll the same organisation; as long as nothing changed they share one text
// instead of each paying for reading and writing thousands of items. What it holds is bounded
// by its byte limit, counting each entry's key and bookkeeping as well as its text, so clients
// asking for ever new organisations cannot grow it.
class ItemListCache {
  public:
    static constexpr std::size_t default_byte_limit = 64 * 1024 * 1024;
    // What one entry costs besides its key and text: the map node, the strings' and the
    // shared text's own blocks.
    static constexpr std::size_t entry_overhead = 160;

    explicit ItemListCache(std::size_t byte_limit = default_byte_limit) : byte_limit_(byte_limit) {}

    // The text stored for exactly this version, or null.
    std::shared_ptr<const std::string> find(const std::string& organization_id,
                                            std::int64_t version) const;
    // Keeps the text unless a newer version is already kept; over the byte limit the other
    // organisations' texts are dropped first. An entry larger than the limit is not kept.
    void store(const std::string& organization_id, std::int64_t version,
               std::shared_ptr<const std::string> text);

    // Drops what is kept for the organisation.
    void forget(const std::string& organization_id);

    // What the entries are charged in all, and how many there are.
    std::size_t charged_bytes() const;
    std::size_t entries() const;

  private:
    struct Entry {
        std::int64_t version;
        std::shared_ptr<const std::string> text;
    };
    static std::size_t charge(const std::string& key, const std::string& text) {
        return key.size() + text.size() + entry_overhead;
    }

    std::size_t byte_limit_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
    std::size_t bytes_ = 0;
};

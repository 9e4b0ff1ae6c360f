#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The member names of one JSON object, found in constant expected time, so that reading an
// object of n members stays linear however the names are chosen. The names themselves stay
// where their owner keeps them; the index holds only their positions and hashes. The hash is
// keyed with a random key per process, so a sender cannot make names collide on purpose.
class JsonNameIndex {
  public:
    // Forgets every name: the index is then empty for the next object (keeps its memory).
    void clear();

    // The position of `name` among the `count` names added so far, which `name_at(position)`
    // returns; when it is not among them, it is added as position `count`, and `count` comes
    // back. Names must be added in position order, each exactly once.
    template <class NameAt>
    std::size_t find_or_add(std::string_view name, std::size_t count, const NameAt& name_at);

  private:
    // Small objects are searched name by name: cheaper than hashing for a handful.
    static constexpr std::size_t kLinearNames = 8;

    static std::uint64_t hash(std::string_view name);
    std::size_t slot_of(std::uint64_t hash) const { return hash & (slots_.size() - 1); }
    void insert(std::size_t position);
    void grow_for(std::size_t count);

    // Per added position, its hash (only once the table is in use).
    std::vector<std::uint64_t> hashes_;
    // Open addressing: position + 1, or 0 for an empty slot; a power of two in size.
    std::vector<std::size_t> slots_;
};

template <class NameAt>
std::size_t JsonNameIndex::find_or_add(std::string_view name, std::size_t count,
                                       const NameAt& name_at) {
    if (count < kLinearNames) {
        for (std::size_t position = 0; position < count; ++position)
            if (name_at(position) == name) return position;
        return count;
    }
    if (hashes_.size() < count) {
        // The first name past the small ones: index all of them at once.
        hashes_.clear();
        for (std::size_t position = 0; position < count; ++position)
            hashes_.push_back(hash(name_at(position)));
        grow_for(count + 1);
    }
    const std::uint64_t wanted = hash(name);
    for (std::size_t slot = slot_of(wanted);; slot = (slot + 1) & (slots_.size() - 1)) {
        const std::size_t entry = slots_[slot];
        if (entry == 0) break;
        if (hashes_[entry - 1] == wanted && name_at(entry - 1) == name) return entry - 1;
    }
    hashes_.push_back(wanted);
    if ((count + 1) * 2 > slots_.size())
        grow_for(count + 1);
    else
        insert(count);
    return count;
}

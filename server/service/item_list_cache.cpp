#include "service/item_list_cache.h"

std::shared_ptr<const std::string> ItemListCache::find(const std::string& organization_id,
                                                       std::int64_t version) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = entries_.find(organization_id);
    if (found == entries_.end() || found->second.version != version) return nullptr;
    return found->second.text;
}

void ItemListCache::store(const std::string& organization_id, std::int64_t version,
                          std::shared_ptr<const std::string> text) {
    const std::size_t cost = charge(organization_id, *text);
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = entries_.find(organization_id);
    if (found != entries_.end()) {
        if (found->second.version > version) return;
        bytes_ -= charge(found->first, *found->second.text);
        entries_.erase(found);
    }
    if (cost > byte_limit_) return;
    if (bytes_ + cost > byte_limit_) {
        entries_.clear();
        bytes_ = 0;
    }
    bytes_ += cost;
    entries_.emplace(organization_id, Entry{version, std::move(text)});
}

void ItemListCache::forget(const std::string& organization_id) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = entries_.find(organization_id);
    if (found == entries_.end()) return;
    bytes_ -= charge(found->first, *found->second.text);
    entries_.erase(found);
}

std::size_t ItemListCache::charged_bytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return bytes_;
}

std::size_t ItemListCache::entries() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
}

#include "store/item_list_cache.h"

std::shared_ptr<const std::string> ItemListCache::find(const std::string& organization_id,
                                                       std::int64_t version) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = entries_.find(organization_id);
    if (found == entries_.end() || found->second.version != version) return nullptr;
    return found->second.text;
}

void ItemListCache::store(const std::string& organization_id, std::int64_t version,
                          std::shared_ptr<const std::string> text) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = entries_.find(organization_id);
    if (found != entries_.end()) {
        if (found->second.version > version) return;
        bytes_ -= found->second.text->size();
        entries_.erase(found);
    }
    if (bytes_ + text->size() > byte_limit_) {
        entries_.clear();
        bytes_ = 0;
    }
    if (text->size() > byte_limit_) return;
    bytes_ += text->size();
    entries_.emplace(organization_id, Entry{version, std::move(text)});
}

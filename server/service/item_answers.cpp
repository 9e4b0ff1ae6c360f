#include "service/item_answers.h"

#include <optional>

#include "metrics/server_figures.h"
#include "service/answer_compression.h"

namespace {

std::size_t index_of(ContentCoding coding) { return static_cast<std::size_t>(coding); }

// A form being written: while any connection holds it, its bytes count in the budget.
class Lease {
  public:
    Lease(AnswerBudget& budget, std::shared_ptr<const std::string> bytes)
        : budget_(budget), bytes_(std::move(bytes)) {}
    ~Lease() { budget_.give_back(bytes_->size()); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    const std::string& bytes() const { return *bytes_; }

  private:
    AnswerBudget& budget_;
    std::shared_ptr<const std::string> bytes_;
};

AnswerOutcome ready(std::shared_ptr<const std::string> bytes, ContentCoding coding) {
    AnswerOutcome outcome;
    outcome.bytes = std::move(bytes);
    outcome.coding = coding;
    return outcome;
}

}  // namespace

struct ItemAnswers::Making {
    // Of the forms made: the version read, or the one the build found.
    std::int64_t version = 0;
    bool keep = true;
    // By coding; the text first, the compressed ones as they are asked for.
    std::array<std::shared_ptr<const std::string>, content_coding_count> forms;
    // Compressions that failed: their requests get the text as it is.
    std::array<bool, content_coding_count> failed{};
    // The outcomes once made: the request making them, and those that waited.
    AnswerOutcome own;
    std::vector<std::pair<Waiter, AnswerOutcome>> waiting;

    bool has(ContentCoding coding) const {
        return forms[index_of(coding)] != nullptr || failed[index_of(coding)];
    }
};

void ItemAnswers::fetch(const std::string& organization_id, std::int64_t version,
                        ContentCoding coding, const Builder& build, const Resume& resume,
                        Done done) {
    std::unique_lock<std::mutex> guard(lock_);
    const auto found = entries_.find(organization_id);
    if (found != entries_.end() && found->second.version == version) {
        Form& form = found->second.forms[index_of(coding)];
        std::shared_ptr<const std::string> written = form.written.lock();
        if (written || form.kept) {
            AnswerOutcome outcome =
                written ? ready(std::move(written), coding) : lease(form.kept, coding, &form);
            guard.unlock();
            ++hits_;
            server_figures::answer_cache_hits().add();
            return done(std::move(outcome));
        }
    }
    ++misses_;
    server_figures::answer_cache_misses().add();
    MakingKey key{organization_id, version};
    const auto making = making_.find(key);
    if (making != making_.end()) {
        making->second.push_back({coding, resume, std::move(done)});
        return;
    }
    making_.emplace(key, std::vector<Waiter>{});
    std::shared_ptr<const std::string> text =
        bytes_at_hand(organization_id, version, ContentCoding::Identity);
    guard.unlock();
    make(key, coding, std::move(text), build, std::move(done));
}

void ItemAnswers::make(const MakingKey& key, ContentCoding coding,
                       std::shared_ptr<const std::string> text, const Builder& build, Done done) {
    Making making;
    making.version = key.second;
    std::optional<StoreError> failure;
    try {
        if (!text) {
            StoreResult<BuiltItems> built = build();
            if (built) {
                making.version = built->version;
                making.keep = built->keep;
                text = std::make_shared<const std::string>(std::move(built->text));
            } else {
                failure = built.error();
            }
        }
        if (text) {
            making.forms[index_of(ContentCoding::Identity)] = std::move(text);
            finish(key, coding, making);
        }
    } catch (const std::exception& e) {
        failure = StoreError::failed(std::string("cannot make the answer: ") + e.what());
    }
    if (failure) return fail_all(key, *failure, done);
    done(std::move(making.own));
    for (auto& [waiter, outcome] : making.waiting) deliver(waiter, std::move(outcome));
}

void ItemAnswers::finish(const MakingKey& key, ContentCoding coding, Making& making) {
    std::vector<ContentCoding> wanted{coding};
    for (;;) {
        // Compressed outside the lock; requests that came meanwhile may want another form.
        for (const ContentCoding form : wanted) {
            if (making.has(form)) continue;
            std::optional<std::string> bytes = compressed_answer(form, *making.forms[0]);
            if (bytes)
                making.forms[index_of(form)] =
                    std::make_shared<const std::string>(std::move(*bytes));
            else
                making.failed[index_of(form)] = true;
        }
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = making_.find(key);
        wanted.clear();
        for (const Waiter& waiter : found->second)
            if (!making.has(waiter.coding)) wanted.push_back(waiter.coding);
        if (!wanted.empty()) continue;
        publish(key.first, making);
        making.own = outcome_for(key.first, making, coding);
        std::vector<AnswerOutcome> outcomes;
        for (const Waiter& waiter : found->second)
            outcomes.push_back(outcome_for(key.first, making, waiter.coding));
        making.waiting.reserve(outcomes.size());
        for (std::size_t i = 0; i < outcomes.size(); ++i)
            making.waiting.emplace_back(std::move(found->second[i]), std::move(outcomes[i]));
        making_.erase(found);
        return;
    }
}

void ItemAnswers::deliver(Waiter& waiter, AnswerOutcome outcome) {
    if (!waiter.resume) return waiter.done(std::move(outcome));
    waiter.resume([done = std::move(waiter.done), outcome = std::move(outcome)] { done(outcome); });
}

void ItemAnswers::fail_all(const MakingKey& key, const StoreError& error, const Done& done) {
    std::vector<Waiter> waiters;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = making_.find(key);
        if (found != making_.end()) {
            waiters = std::move(found->second);
            making_.erase(found);
        }
    }
    AnswerOutcome failed;
    failed.status = AnswerOutcome::Status::StoreFailed;
    failed.error = error;
    done(failed);
    for (Waiter& waiter : waiters) deliver(waiter, failed);
}

std::shared_ptr<const std::string> ItemAnswers::bytes_at_hand(const std::string& organization_id,
                                                              std::int64_t version,
                                                              ContentCoding coding) const {
    const auto found = entries_.find(organization_id);
    if (found == entries_.end() || found->second.version != version) return nullptr;
    const Form& form = found->second.forms[index_of(coding)];
    if (std::shared_ptr<const std::string> written = form.written.lock()) return written;
    return form.kept;
}

void ItemAnswers::publish(const std::string& organization_id, Making& making) {
    const auto found = entries_.find(organization_id);
    if (!making.keep) {
        // The organisation has no items (any more): nothing stays for it.
        if (found != entries_.end() && found->second.version <= making.version) {
            kept_bytes_ -= kept_cost(found->first, found->second);
            entries_.erase(found);
        }
        return;
    }
    if (found == entries_.end() && entries_.size() >= sweep_at_) sweep();
    auto [at, inserted] = entries_.try_emplace(organization_id);
    Entry& entry = at->second;
    // A newer version is there already: the forms made go to their requests only.
    if (!inserted && entry.version > making.version) return;
    if (!inserted && entry.version < making.version) {
        kept_bytes_ -= kept_cost(at->first, entry);
        entry = Entry{};
    }
    entry.version = making.version;
    for (int i = 0; i < content_coding_count; ++i) {
        const auto coding = static_cast<ContentCoding>(i);
        if (making.forms[i] && !entry.forms[i].kept)
            keep(at->first, entry, coding, making.forms[i]);
    }
}

AnswerOutcome ItemAnswers::outcome_for(const std::string& organization_id, const Making& making,
                                       ContentCoding coding) {
    if (!making.forms[index_of(coding)]) coding = ContentCoding::Identity;
    const std::shared_ptr<const std::string>& bytes = making.forms[index_of(coding)];
    Form* form = nullptr;
    const auto found = entries_.find(organization_id);
    if (making.keep && found != entries_.end() && found->second.version == making.version) {
        form = &found->second.forms[index_of(coding)];
        if (std::shared_ptr<const std::string> written = form->written.lock())
            return ready(std::move(written), coding);
    }
    return lease(bytes, coding, form);
}

AnswerOutcome ItemAnswers::lease(std::shared_ptr<const std::string> bytes, ContentCoding coding,
                                 Form* form) {
    if (!budget_.take(bytes->size())) {
        AnswerOutcome refused;
        refused.status = AnswerOutcome::Status::OverBudget;
        refused.size = bytes->size();
        return refused;
    }
    auto held = std::make_shared<const Lease>(budget_, std::move(bytes));
    std::shared_ptr<const std::string> written(held, &held->bytes());
    if (form != nullptr) form->written = written;
    return ready(std::move(written), coding);
}

void ItemAnswers::keep(const std::string& organization_id, Entry& entry, ContentCoding coding,
                       const std::shared_ptr<const std::string>& bytes) {
    const std::size_t before = kept_cost(organization_id, entry);
    const std::size_t cost =
        bytes->size() + (before == 0 ? organization_id.size() + entry_overhead : 0);
    if (before + cost > cache_limit_) return;
    for (auto other = entries_.begin();
         other != entries_.end() && kept_bytes_ + cost > cache_limit_;) {
        if (&other->second == &entry) {
            ++other;
            continue;
        }
        kept_bytes_ -= kept_cost(other->first, other->second);
        for (Form& form : other->second.forms) form.kept.reset();
        other = held(other->second) ? std::next(other) : entries_.erase(other);
    }
    entry.forms[index_of(coding)].kept = bytes;
    kept_bytes_ += cost;
}

bool ItemAnswers::held(const Entry& entry) {
    for (const Form& form : entry.forms)
        if (form.kept || !form.written.expired()) return true;
    return false;
}

std::size_t ItemAnswers::kept_cost(const std::string& key, const Entry& entry) const {
    std::size_t bytes = 0;
    bool any = false;
    for (const Form& form : entry.forms) {
        if (!form.kept) continue;
        any = true;
        bytes += form.kept->size();
    }
    return any ? key.size() + entry_overhead + bytes : 0;
}

void ItemAnswers::sweep() {
    for (auto at = entries_.begin(); at != entries_.end();)
        at = held(at->second) ? std::next(at) : entries_.erase(at);
    sweep_at_ = std::max<std::size_t>(64, 2 * entries_.size());
}

std::size_t ItemAnswers::kept_bytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return kept_bytes_;
}

std::size_t ItemAnswers::entries() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
}

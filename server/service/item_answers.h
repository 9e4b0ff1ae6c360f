#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "service/answer_budget.h"
#include "service/content_coding.h"
#include "store/store_result.h"

// The get_items answer of an organisation, as built from the store: the version of the items
// it shows and its text.
struct BuiltItems {
    std::int64_t version = 0;
    std::string text;
    // False for an organisation without items: nothing is kept for it, since any id a client
    // makes up is one.
    bool keep = true;
};

// What one request gets.
struct AnswerOutcome {
    enum class Status { Ready, StoreFailed, OverBudget };
    Status status = Status::Ready;
    // Ready: the bytes to send, shared with every connection writing them, and their coding
    // (the text as it is when compressing it failed).
    std::shared_ptr<const std::string> bytes;
    ContentCoding coding = ContentCoding::Identity;
    // StoreFailed: why.
    StoreError error;
    // OverBudget: the size of the answer that did not fit.
    std::uint64_t size = 0;
};

// Every organisation's get_items answer, built once per version and shared. Concurrent requests
// for the same organisation and version share one build, and one copy of each form (the text,
// its zstd and gzip compressions) while any connection writes it, however large it is. Those
// copies count against the answer budget, each once; an answer that does not fit is refused.
// Apart from them the last version's forms of each organisation are kept for reuse within the
// cache limit, which counts each entry's key and bookkeeping as well, so clients asking for
// ever new organisations cannot grow it; over the limit the other organisations' forms are
// dropped first, and what alone is larger than the limit is not kept.
class ItemAnswers {
  public:
    static constexpr std::size_t default_cache_bytes = 64 * 1024 * 1024;
    static constexpr std::uint64_t default_budget_bytes = 256 * 1024 * 1024;
    // What an entry costs besides its key and bytes: the map node, the strings' and the shared
    // bytes' own blocks.
    static constexpr std::size_t entry_overhead = 160;

    using Builder = std::function<StoreResult<BuiltItems>()>;
    using Done = std::function<void(AnswerOutcome)>;
    // Runs a step on the thread of the request that waits for it; empty: on any thread.
    using Resume = std::function<void(std::function<void()>)>;

    explicit ItemAnswers(std::size_t cache_bytes = default_cache_bytes,
                         std::uint64_t budget_bytes = default_budget_bytes)
        : cache_limit_(cache_bytes), budget_(budget_bytes) {}
    ItemAnswers(const ItemAnswers&) = delete;
    ItemAnswers& operator=(const ItemAnswers&) = delete;

    // Gives done the organisation's answer of exactly that version (the store's version read
    // for the request) in the coding. Bytes at hand are given at once. Otherwise the request
    // makes them on this thread, building from the store with build (which may read a newer
    // version) before this returns, or, when another request is making them for the same
    // organisation and version, waits for those: then done runs through resume.
    void fetch(const std::string& organization_id, std::int64_t version, ContentCoding coding,
               const Builder& build, const Resume& resume, Done done);

    // What the kept forms are charged in all, and how many organisations have an entry.
    std::size_t kept_bytes() const;
    std::size_t entries() const;
    // Requests answered with bytes already made, and the others.
    std::uint64_t hits() const { return hits_.load(); }
    std::uint64_t misses() const { return misses_.load(); }
    const AnswerBudget& budget() const { return budget_; }

  private:
    struct Form {
        // Kept for reuse, within the cache limit.
        std::shared_ptr<const std::string> kept;
        // While connections write it: an alias of its lease, which holds the budget's share.
        std::weak_ptr<const std::string> written;
    };
    struct Entry {
        std::int64_t version = 0;
        std::array<Form, content_coding_count> forms;
    };
    struct Waiter {
        ContentCoding coding;
        Resume resume;
        Done done;
    };
    using MakingKey = std::pair<std::string, std::int64_t>;
    // The forms one request makes, with what it learnt on the way.
    struct Making;

    void make(const MakingKey& key, ContentCoding coding, std::shared_ptr<const std::string> text,
              const Builder& build, Done done);
    // Makes the forms that the request and those waiting with it want from the text, then
    // publishes them and takes the waiters' outcomes.
    void finish(const MakingKey& key, ContentCoding coding, Making& making);
    void fail_all(const MakingKey& key, const StoreError& error, const Done& done);
    static void deliver(Waiter& waiter, AnswerOutcome outcome);
    // Under the lock: the form's bytes when they are kept or being written.
    std::shared_ptr<const std::string> bytes_at_hand(const std::string& organization_id,
                                                     std::int64_t version,
                                                     ContentCoding coding) const;
    // Under the lock: registers what was made, keeping what fits, and gives the outcome for
    // one request.
    void publish(const std::string& organization_id, Making& making);
    AnswerOutcome outcome_for(const std::string& organization_id, const Making& making,
                              ContentCoding coding);
    AnswerOutcome lease(std::shared_ptr<const std::string> bytes, ContentCoding coding, Form* form);
    void keep(const std::string& organization_id, Entry& entry, ContentCoding coding,
              const std::shared_ptr<const std::string>& bytes);
    std::size_t kept_cost(const std::string& key, const Entry& entry) const;
    // Whether the entry still keeps a form or one is being written.
    static bool held(const Entry& entry);
    // Drops the entries that hold nothing any more.
    void sweep();

    const std::size_t cache_limit_;
    AnswerBudget budget_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
    std::size_t kept_bytes_ = 0;
    std::size_t sweep_at_ = 64;
    std::map<MakingKey, std::vector<Waiter>> making_;
    std::atomic<std::uint64_t> hits_{0};
    std::atomic<std::uint64_t> misses_{0};
};

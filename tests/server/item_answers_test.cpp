#include "service/item_answers.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "server/decoded_body.h"

namespace {

// What a build from the store gives: the text of the version, built anew each time.
struct FakeStore {
    std::int64_t version = 1;
    std::string text = std::string(100, 'x');
    int builds = 0;

    ItemAnswers::Builder builder() {
        return [this]() -> StoreResult<BuiltItems> {
            ++builds;
            return BuiltItems{version, text, true};
        };
    }
};

// The outcome of one fetch that completes on the calling thread.
AnswerOutcome fetched(ItemAnswers& answers, const std::string& organization, std::int64_t version,
                      ContentCoding coding, const ItemAnswers::Builder& build) {
    std::optional<AnswerOutcome> got;
    answers.fetch(organization, version, coding, build, {},
                  [&got](AnswerOutcome outcome) { got = std::move(outcome); });
    if (!got) throw std::runtime_error("the fetch did not complete");
    return *got;
}

TEST(ItemAnswersTest, KeysAndBookkeepingCountAgainstTheCacheLimit) {
    // Clients asking with long, ever new organisation ids: what is kept stays under the limit.
    constexpr std::size_t limit = 256 * 1024;
    ItemAnswers answers(limit);
    FakeStore store;
    store.text = std::string(13, 't');
    for (int i = 0; i < 10000; ++i) {
        fetched(answers, std::string(7 * 1024, 'k') + std::to_string(i), 1, ContentCoding::Identity,
                store.builder());
        ASSERT_LE(answers.kept_bytes(), limit);
    }
    EXPECT_LE(answers.entries(), limit / (7 * 1024 + 13 + ItemAnswers::entry_overhead));
    EXPECT_GT(answers.entries(), 0u);

    ItemAnswers none(0);
    store.builds = 0;
    fetched(none, "o", 1, ContentCoding::Identity, store.builder());
    fetched(none, "o", 1, ContentCoding::Identity, store.builder());
    EXPECT_EQ(none.kept_bytes(), 0u);
    EXPECT_EQ(store.builds, 2);
}

TEST(ItemAnswersTest, EachVersionIsBuiltAndCompressedOnceAndServedForItselfOnly) {
    ItemAnswers answers;
    FakeStore store;
    const AnswerOutcome first = fetched(answers, "o", 1, ContentCoding::Zstd, store.builder());
    EXPECT_EQ(first.coding, ContentCoding::Zstd);
    EXPECT_EQ(decoded_body(*first.bytes, "zstd"), store.text);
    EXPECT_EQ(fetched(answers, "o", 1, ContentCoding::Zstd, store.builder()).bytes, first.bytes);
    const AnswerOutcome gzip = fetched(answers, "o", 1, ContentCoding::Gzip, store.builder());
    EXPECT_EQ(decoded_body(*gzip.bytes, "gzip"), store.text);
    EXPECT_EQ(*fetched(answers, "o", 1, ContentCoding::Identity, store.builder()).bytes,
              store.text);
    EXPECT_EQ(store.builds, 1);
    EXPECT_EQ(answers.hits(), 2u);

    // The next version: its own bytes in every coding, never the last version's.
    store.version = 2;
    store.text = std::string(100, 'y');
    for (const ContentCoding coding : {ContentCoding::Zstd, ContentCoding::Gzip}) {
        const AnswerOutcome next = fetched(answers, "o", 2, coding, store.builder());
        EXPECT_EQ(decoded_body(*next.bytes, coding_name(coding)), store.text);
    }
    EXPECT_EQ(store.builds, 2);
    // An older version read late does not replace the newer one kept.
    store.version = 1;
    store.text = std::string(100, 'z');
    fetched(answers, "o", 1, ContentCoding::Identity, store.builder());
    EXPECT_EQ(*fetched(answers, "o", 2, ContentCoding::Identity, store.builder()).bytes,
              std::string(100, 'y'));
    EXPECT_EQ(store.builds, 3);
}

TEST(ItemAnswersTest, AnswersBeingWrittenAreSharedAndCountOnceAgainstTheBudget) {
    // A cache too small for the answer: only the budget holds it, while it is written.
    ItemAnswers answers(0, 250);
    FakeStore store;
    AnswerOutcome held = fetched(answers, "o", 1, ContentCoding::Identity, store.builder());
    AnswerOutcome again = fetched(answers, "o", 1, ContentCoding::Identity, store.builder());
    EXPECT_EQ(again.bytes, held.bytes);
    EXPECT_EQ(store.builds, 1);
    EXPECT_EQ(answers.budget().in_use(), 100u);

    // Another answer fits beside it; a third does not.
    FakeStore other;
    const AnswerOutcome second = fetched(answers, "p", 1, ContentCoding::Identity, other.builder());
    EXPECT_EQ(second.status, AnswerOutcome::Status::Ready);
    EXPECT_EQ(answers.budget().in_use(), 200u);
    const AnswerOutcome refused =
        fetched(answers, "q", 1, ContentCoding::Identity, other.builder());
    EXPECT_EQ(refused.status, AnswerOutcome::Status::OverBudget);
    EXPECT_EQ(refused.size, 100u);
    EXPECT_EQ(refused.bytes, nullptr);

    // Once written everywhere, its share comes back, and the next request builds it again.
    held = {};
    EXPECT_EQ(answers.budget().in_use(), 200u);
    again = {};
    EXPECT_EQ(answers.budget().in_use(), 100u);
    EXPECT_EQ(fetched(answers, "q", 1, ContentCoding::Identity, other.builder()).status,
              AnswerOutcome::Status::Ready);
    fetched(answers, "o", 1, ContentCoding::Identity, store.builder());
    EXPECT_EQ(store.builds, 2);
}

TEST(ItemAnswersTest, RequestsArrivingDuringABuildWaitForItAndGoOnWhereTheyAsked) {
    ItemAnswers answers(0);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> building;
    int builds = 0;
    const ItemAnswers::Builder slow = [&]() -> StoreResult<BuiltItems> {
        ++builds;
        building.set_value();
        released.wait();
        return BuiltItems{1, std::string(100, 'x'), true};
    };
    std::optional<AnswerOutcome> first;
    std::thread maker([&] {
        answers.fetch("o", 1, ContentCoding::Identity, slow, {},
                      [&first](AnswerOutcome outcome) { first = std::move(outcome); });
    });
    building.get_future().wait();

    // Two more requests, one wanting another coding: both wait, and neither builds.
    std::vector<std::function<void()>> resumed;
    std::vector<AnswerOutcome> waited;
    for (const ContentCoding coding : {ContentCoding::Identity, ContentCoding::Gzip})
        answers.fetch(
            "o", 1, coding, slow,
            [&resumed](std::function<void()> step) { resumed.push_back(step); },
            [&waited](AnswerOutcome outcome) { waited.push_back(std::move(outcome)); });
    release.set_value();
    maker.join();
    EXPECT_TRUE(waited.empty()) << "a waiter went on on the maker's thread";
    ASSERT_EQ(resumed.size(), 2u);
    for (const auto& step : resumed) step();
    ASSERT_EQ(waited.size(), 2u);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(waited[0].bytes, first->bytes);
    EXPECT_EQ(waited[1].coding, ContentCoding::Gzip);
    EXPECT_EQ(decoded_body(*waited[1].bytes, "gzip"), *first->bytes);
}

TEST(ItemAnswersTest, FailedBuildAnswersEveryWaiterAndKeepsNothing) {
    ItemAnswers answers;
    int builds = 0;
    const ItemAnswers::Builder failing = [&]() -> StoreResult<BuiltItems> {
        ++builds;
        return StoreError::unavailable("gone");
    };
    const AnswerOutcome outcome = fetched(answers, "o", 1, ContentCoding::Zstd, failing);
    EXPECT_EQ(outcome.status, AnswerOutcome::Status::StoreFailed);
    EXPECT_EQ(outcome.error.message, "gone");
    fetched(answers, "o", 1, ContentCoding::Zstd, failing);
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(answers.entries(), 0u);
}

}  // namespace

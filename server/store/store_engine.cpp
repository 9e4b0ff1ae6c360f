#include "store/store_engine.h"

#include <boost/asio/post.hpp>

void StoreEngine::read_versions(const std::vector<std::string>& organization_ids,
                                const boost::asio::any_io_executor& executor,
                                const TransactionTime& time, VersionsDone done) {
    StoreResult<std::vector<std::int64_t>> versions =
        [&]() -> StoreResult<std::vector<std::int64_t>> {
        StoreResult<std::unique_ptr<StoreTransaction>> transaction =
            begin_within(TransactionMode::Read, time);
        if (!transaction) return transaction.error();
        return (*transaction)->versions_of(organization_ids);
    }();
    boost::asio::post(executor,
                      [done = std::move(done), versions = std::move(versions)] { done(versions); });
}

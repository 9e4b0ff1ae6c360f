#include "admin/health_probe.h"

HealthProbe::HealthProbe(StoreEngine& store) : store_(store), thread_([this] { run(); }) {}

HealthProbe::~HealthProbe() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void HealthProbe::check(Done done) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        waiting_.push_back(std::move(done));
    }
    wake_.notify_all();
}

void HealthProbe::run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        std::vector<Done> batch = std::move(waiting_);
        waiting_.clear();
        guard.unlock();
        const std::string problem = probe();
        for (const Done& done : batch) done(problem);
        guard.lock();
    }
}

std::string HealthProbe::probe() {
    StoreResult<std::unique_ptr<StoreTransaction>> transaction =
        store_.begin(TransactionMode::Write);
    if (!transaction) return transaction.error().message;
    StoreStatus writable = (*transaction)->check_writable();
    if (!writable) return writable.error().message;
    StoreStatus committed = (*transaction)->commit();
    return committed ? std::string() : committed.error().message;
}

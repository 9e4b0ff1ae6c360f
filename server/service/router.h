#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "access/client_identity.h"
#include "http/json_response.h"
#include "http/request_handler.h"
#include "log/line_budget.h"
#include "metrics/metrics_registry.h"
#include "service/body_limits.h"
#include "service/item_answers.h"
#include "store/item_store.h"
#include "store/user_store.h"

// How get_items answers are kept, bounded and sent.
struct AnswerSettings {
    // Memory for answers kept for reuse (ItemAnswers).
    std::size_t cache_bytes = ItemAnswers::default_cache_bytes;
    // Memory for answers being written at once, each counted once.
    std::uint64_t budget_bytes = ItemAnswers::default_budget_bytes;
    // Whether answers are sent compressed to clients that accept it.
    bool compression = true;
};

// Turns a request for one of the endpoints under the base path into its answer.
class Router : public RequestHandler {
  public:
    // note: where a line about a refusal the operator should know of (a quota, an answer past
    // the answer budget) goes.
    using Note = std::function<void(const std::string&)>;

    Router(std::string base_path, ItemStore& items, UserStore& users, AnswerSettings answers = {},
           Note note = {});

    void handle(ServiceRequest request, Reply reply) const override;

    // The largest body a request may carry, asked once its header is read.
    std::uint64_t body_limit(const std::string& method, const std::string& target) const override;

    std::string endpoint_name(const std::string& path) const override;

    // The get_items answers, kept and being written: hits(), misses(), kept_bytes(), entries()
    // and budget().in_use().
    const ItemAnswers& answers() const { return answers_; }

  private:
    void get_items(const ServiceRequest& request, const std::string& query,
                   const Reply& reply) const;
    JsonResponse items_answer(const AnswerOutcome& outcome, bool varies) const;
    StoreResult<BuiltItems> build_items(const std::string& organization_id) const;
    JsonResponse sync_items(const std::string& body, const ClientIdentity* identity) const;
    JsonResponse get_users(const ClientIdentity* identity) const;
    JsonResponse post_users(const std::string& body, const ClientIdentity* identity) const;
    JsonResponse outcome_response(const StoreOutcome& outcome, const char* endpoint) const;
    void note_refusal(const std::string& line) const;

    std::string base_path_;
    ItemStore& items_;
    UserStore& users_;
    bool compression_;
    Note note_;
    mutable LineBudget refusal_lines_{5};
    mutable ItemAnswers answers_;
    // Last, so the answers outlive every read of their figures.
    MetricsRegistry::GaugeHandle kept_bytes_;
    MetricsRegistry::GaugeHandle kept_entries_;
    MetricsRegistry::GaugeHandle budget_in_use_;
};

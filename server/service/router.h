#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "access/client_identity.h"
#include "http/json_response.h"
#include "http/request_handler.h"
#include "log/line_budget.h"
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
    // Where the lines about refused answers go (a few a second); none when empty.
    std::function<void(const std::string&)> note;
};

// Turns a request for one of the endpoints under the base path into its answer.
class Router : public RequestHandler {
  public:
    Router(std::string base_path, ItemStore& items, UserStore& users, AnswerSettings answers = {});

    void handle(ServiceRequest request, Reply reply) const override;

    // The largest body a request may carry, asked once its header is read.
    std::uint64_t body_limit(const std::string& method, const std::string& target) const override;

    // The get_items answers, kept and being written.
    const ItemAnswers& answers() const { return answers_; }

  private:
    void get_items(const ServiceRequest& request, const std::string& query,
                   const Reply& reply) const;
    JsonResponse items_answer(const AnswerOutcome& outcome, bool varies) const;
    StoreResult<BuiltItems> build_items(const std::string& organization_id) const;
    JsonResponse sync_items(const std::string& body, const ClientIdentity* identity) const;
    JsonResponse get_users(const ClientIdentity* identity) const;
    JsonResponse post_users(const std::string& body, const ClientIdentity* identity) const;
    void note_refusal(const std::string& line) const;

    std::string base_path_;
    ItemStore& items_;
    UserStore& users_;
    bool compression_;
    std::function<void(const std::string&)> note_;
    mutable LineBudget refusal_lines_{5};
    mutable ItemAnswers answers_;
};

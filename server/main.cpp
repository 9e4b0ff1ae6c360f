#include <iostream>
#include <string>
#include <vector>

#include "access/client_trust.h"
#include "http/https_server.h"
#include "http/open_file_limit.h"
#include "http/request_log.h"
#include "server_options.h"
#include "service/router.h"
#include "store/item_store.h"
#include "store/store_copy.h"
#include "store/store_opening.h"
#include "store/user_store.h"

namespace {

std::string url_host(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

int copy_data(const ServerOptions::CopyData& copy) {
    StoreOpening source;
    source.create = false;
    source.connections = 1;
    std::string error;
    const std::unique_ptr<StoreEngine> from = open_store(copy.from, source, error);
    if (!from) {
        std::cerr << "inventory-server: cannot open the source, " << data_label(copy.from) << ": "
                  << error << std::endl;
        return 1;
    }
    StoreOpening target;
    target.connections = 1;
    const std::unique_ptr<StoreEngine> to = open_store(copy.to, target, error);
    if (!to) {
        std::cerr << "inventory-server: cannot open the target, " << data_label(copy.to) << ": "
                  << error << std::endl;
        return 1;
    }
    CopyCounts counts;
    error = copy_store(*from, *to, counts);
    if (!error.empty()) {
        std::cerr << "inventory-server: nothing copied: " << error << std::endl;
        return 1;
    }
    std::cout << "inventory-server: copied " << counts.items << " items of " << counts.organizations
              << " organisations and " << counts.users << " user records" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedOptions parsed =
        parse_server_options(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help) {
        std::cout << server_usage();
        return 0;
    }
    if (!parsed.options) {
        std::cerr << "inventory-server: " << parsed.error << "\n" << server_usage();
        return 2;
    }
    const ServerOptions& options = *parsed.options;
    if (options.copy_data) return copy_data(*options.copy_data);

    std::string error = reserve_descriptors(
        descriptors_needed(options.bounds.max_connections, worker_threads(options)));
    if (!error.empty()) {
        std::cerr << "inventory-server: " << error << std::endl;
        return 1;
    }
    RequestLog log(std::cout);
    StoreOpening opening;
    // Two for each worker: one for its version read under way, which its event loop answers,
    // one for what it reads or writes while it waits.
    opening.connections = 2 * worker_threads(options);
    opening.note = [&log](const std::string& text) { log.note("inventory-server: " + text); };
    const std::unique_ptr<StoreEngine> store = open_store(options.data, opening, error);
    if (!store) {
        std::cerr << "inventory-server: cannot open " << data_label(options.data) << ": " << error
                  << std::endl;
        return 1;
    }
    ItemStore items(*store);
    UserStore users(*store);
    AnswerSettings answers;
    answers.cache_bytes = options.answer_cache_bytes;
    answers.budget_bytes = options.answer_budget_bytes;
    answers.compression = options.compression;
    answers.note = [&log](const std::string& text) { log.note(text); };
    const Router router(options.base_path, items, users, answers);
    std::unique_ptr<ClientTrust> trust;
    if (!options.client_ca_file.empty()) {
        trust = ClientTrust::load({options.client_ca_file, options.client_crl_file}, log, error);
        if (!trust) {
            std::cerr << "inventory-server: " << error << std::endl;
            return 1;
        }
    }
    HttpsServer server(router, log, SessionLimits{}, options.bounds, trust.get());
    error = server.listen(options.host, options.port, options.cert_file, options.key_file);
    if (!error.empty()) {
        std::cerr << "inventory-server: " << error << std::endl;
        return 1;
    }
    if (!trust)
        log.note(
            "warning: no --client-ca: anyone who can reach this server can read and change "
            "every organisation's items and accounts; give --client-ca FILE to admit only "
            "the certificates of your organisations' CA");
    log.note("inventory-server: listening on https://" + url_host(options.host) + ":" +
             std::to_string(server.port()) + options.base_path);
    server.handle_signals();
    server.run(worker_threads(options));
    log.note("inventory-server: stopped");
    return 0;
}

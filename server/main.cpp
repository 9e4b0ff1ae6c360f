#include <iostream>
#include <string>
#include <vector>

#include "access/client_trust.h"
#include "http/https_server.h"
#include "http/open_file_limit.h"
#include "http/request_log.h"
#include "router.h"
#include "server_options.h"
#include "store/sqlite/item_store.h"
#include "store/sqlite/sqlite_pool.h"
#include "store/sqlite/user_store.h"

namespace {

std::string url_host(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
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

    std::string error = reserve_descriptors(
        descriptors_needed(options.bounds.max_connections, worker_threads(options)));
    if (!error.empty()) {
        std::cerr << "inventory-server: " << error << std::endl;
        return 1;
    }
    std::unique_ptr<SqlitePool> pool = SqlitePool::open(options.data_file, error);
    if (!pool) {
        std::cerr << "inventory-server: cannot open the data file " << options.data_file << ": "
                  << error << std::endl;
        return 1;
    }
    ItemStore items(*pool);
    UserStore users(*pool);
    const Router router(options.base_path, items, users);
    RequestLog log(std::cout);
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

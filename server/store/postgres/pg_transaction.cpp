#include "store/postgres/pg_transaction.h"

#include <charconv>
#include <cstring>

namespace {

std::string text_at(const PgResult& result, int row, int column) {
    return std::string(PQgetvalue(result.get(), row, column),
                       PQgetlength(result.get(), row, column));
}

std::int64_t integer_at(const PgResult& result, int row, int column) {
    const char* text = PQgetvalue(result.get(), row, column);
    std::int64_t value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

double real_at(const PgResult& result, int row, int column) {
    const char* text = PQgetvalue(result.get(), row, column);
    double value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

bool null_at(const PgResult& result, int row, int column) {
    return PQgetisnull(result.get(), row, column) != 0;
}

std::vector<UserRecord> read_users(const PgResult& result) {
    std::vector<UserRecord> users;
    const int rows = PQntuples(result.get());
    users.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        UserRecord user{text_at(result, row, 0), text_at(result, row, 1), std::nullopt};
        if (!null_at(result, row, 2)) user.organization_id = text_at(result, row, 2);
        users.push_back(std::move(user));
    }
    return users;
}

}  // namespace

StoreResult<std::unique_ptr<StoreTransaction>> PgTransaction::begin(PgPool& pool,
                                                                    TransactionMode mode,
                                                                    const TransactionTime& time) {
    StoreResult<PgPool::Lease> lease = pool.lease(time);
    if (!lease) return lease.error();
    std::unique_ptr<PgTransaction> transaction(new PgTransaction(std::move(*lease), time.deadline));
    if (mode != TransactionMode::Read) {
        StoreResult<PgResult> begun = transaction->lease_->command(
            mode == TransactionMode::Write
                ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                : "BEGIN ISOLATION LEVEL SERIALIZABLE, READ ONLY, DEFERRABLE",
            time.deadline);
        if (!begun) return begun.error();
        transaction->open_ = true;
    }
    return std::unique_ptr<StoreTransaction>(std::move(transaction));
}

PgTransaction::~PgTransaction() {
    if (open_ && !lease_->lost()) lease_->command("ROLLBACK");
}

StoreResult<std::int64_t> PgTransaction::version_of(const std::string& organization_id) {
    StoreResult<PgResult> result =
        run("SELECT version FROM item_versions WHERE organization_id = $1",
            PgParams().text(organization_id));
    if (!result) return result.error();
    return PQntuples(result->get()) > 0 ? integer_at(*result, 0, 0) : std::int64_t{0};
}

StoreResult<ItemSnapshot> PgTransaction::items_of(const std::string& organization_id) {
    // One statement, so the version and the items are of the same commit; one row with no
    // item when the organisation has none.
    StoreResult<PgResult> result =
        run("SELECT v.version, i.id, i.name, i.quantity, i.price FROM"
            " (SELECT coalesce(max(version), 0) AS version FROM item_versions"
            "  WHERE organization_id = $1) AS v"
            " LEFT JOIN items AS i ON i.organization_id = $1 ORDER BY i.id",
            PgParams().text(organization_id));
    if (!result) return result.error();
    ItemSnapshot snapshot;
    const int rows = PQntuples(result->get());
    snapshot.items.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        snapshot.version = integer_at(*result, row, 0);
        if (null_at(*result, row, 1)) continue;
        snapshot.items.push_back({integer_at(*result, row, 1), text_at(*result, row, 2),
                                  integer_at(*result, row, 3), real_at(*result, row, 4),
                                  organization_id});
    }
    return snapshot;
}

StoreResult<std::optional<std::string>> PgTransaction::owner_of(std::int64_t id) {
    StoreResult<PgResult> result =
        run("SELECT organization_id FROM items WHERE id = $1", PgParams().integer(id));
    if (!result) return result.error();
    if (PQntuples(result->get()) == 0) return std::optional<std::string>();
    return std::optional<std::string>(text_at(*result, 0, 0));
}

StoreResult<std::vector<UserRecord>> PgTransaction::users() {
    StoreResult<PgResult> result =
        run("SELECT username, password, organization_id FROM users ORDER BY position");
    if (!result) return result.error();
    return read_users(*result);
}

StoreResult<std::vector<UserRecord>> PgTransaction::users_of(
    const std::vector<std::string>& organizations) {
    StoreResult<PgResult> result = lease_->run(
        "SELECT username, password, organization_id FROM users"
        " WHERE organization_id = ANY($1::text[]) ORDER BY position",
        PgParams().texts(organizations));
    if (!result) return result.error();
    return read_users(*result);
}

StoreResult<std::vector<UserRecord>> PgTransaction::users_named(
    const std::vector<std::string>& names) {
    StoreResult<PgResult> result = lease_->run(
        "SELECT username, password, organization_id FROM users"
        " WHERE username = ANY($1::text[])",
        PgParams().texts(names));
    if (!result) return result.error();
    return read_users(*result);
}

StoreResult<OrganizationSize> PgTransaction::size_of(const std::string& organization_id) {
    StoreResult<PgResult> result = lease_->run(
        "SELECT coalesce((SELECT items FROM item_counts WHERE organization_id = $1), 0),"
        " coalesce((SELECT accounts FROM account_counts WHERE organization_id = $1), 0)",
        PgParams().text(organization_id));
    if (!result) return result.error();
    return OrganizationSize{integer_at(*result, 0, 0), integer_at(*result, 0, 1)};
}

StoreResult<std::vector<StoredItem>> PgTransaction::items_after(std::int64_t after,
                                                                std::size_t limit) {
    StoreResult<PgResult> result =
        run("SELECT id, name, quantity, price, organization_id FROM items"
            " WHERE id > $1 ORDER BY id LIMIT $2",
            PgParams().integer(after).integer(static_cast<std::int64_t>(limit)));
    if (!result) return result.error();
    std::vector<StoredItem> items;
    const int rows = PQntuples(result->get());
    for (int row = 0; row < rows; ++row)
        items.push_back({integer_at(*result, row, 0), text_at(*result, row, 1),
                         integer_at(*result, row, 2), real_at(*result, row, 3),
                         text_at(*result, row, 4)});
    return items;
}

StoreResult<std::int64_t> PgTransaction::highest_id_given() {
    // The sequence remembers what it gave out, also for items since deleted and for
    // transactions that rolled back.
    StoreResult<PgResult> result =
        run("SELECT greatest(coalesce(pg_sequence_last_value("
            "pg_get_serial_sequence('items', 'id')::regclass), 0),"
            " coalesce((SELECT max(id) FROM items), 0))");
    if (!result) return result.error();
    return integer_at(*result, 0, 0);
}

StoreResult<PgResult> PgTransaction::run(const char* sql, const PgParams& params) {
    return lease_->run(sql, params, deadline_);
}

StoreStatus PgTransaction::write(const char* sql, const PgParams& params) {
    StoreResult<PgResult> result = run(sql, params);
    if (!result) return result.error();
    return store_done();
}

StoreStatus PgTransaction::add_item(const std::string& organization_id, const std::string& name,
                                    std::int64_t quantity, double price) {
    return write(
        "INSERT INTO items (organization_id, name, quantity, price) VALUES ($1, $2, $3, $4)",
        PgParams().text(organization_id).text(name).integer(quantity).real(price));
}

StoreStatus PgTransaction::copy_item(const StoredItem& item) {
    return write(
        "INSERT INTO items (id, organization_id, name, quantity, price)"
        " VALUES ($1, $2, $3, $4, $5)",
        PgParams()
            .integer(item.id)
            .text(item.organization_id)
            .text(item.name)
            .integer(item.quantity)
            .real(item.price));
}

StoreStatus PgTransaction::update_item(std::int64_t id, const std::string& name,
                                       std::int64_t quantity, double price) {
    return write("UPDATE items SET name = $1, quantity = $2, price = $3 WHERE id = $4",
                 PgParams().text(name).integer(quantity).real(price).integer(id));
}

StoreStatus PgTransaction::delete_item(std::int64_t id) {
    return write("DELETE FROM items WHERE id = $1", PgParams().integer(id));
}

StoreStatus PgTransaction::bump_version(const std::string& organization_id) {
    return write(
        "INSERT INTO item_versions (organization_id, version) VALUES ($1, 1)"
        " ON CONFLICT (organization_id) DO UPDATE SET version = item_versions.version + 1",
        PgParams().text(organization_id));
}

StoreStatus PgTransaction::keep_ids_above(std::int64_t id) {
    if (id < 1) return store_done();
    return write(
        "SELECT setval(pg_get_serial_sequence('items', 'id'), greatest($1::bigint,"
        " coalesce(pg_sequence_last_value(pg_get_serial_sequence('items', 'id')::regclass), 0)))",
        PgParams().integer(id));
}

StoreStatus PgTransaction::append_user(const UserRecord& user) {
    return write(
        "INSERT INTO users (username, password, organization_id) VALUES ($1, $2, $3)",
        PgParams().text(user.username).text(user.password).optional_text(user.organization_id));
}

StoreStatus PgTransaction::check_writable() {
    // A database fenced read-only still begins and commits an empty transaction: ask. Taking a
    // transaction id makes the commit a real one, which a synchronous standby must confirm, and
    // which a standby cannot make at all.
    StoreResult<PgResult> limited = lease_->command("SET LOCAL statement_timeout = 1000");
    if (!limited) return limited.error();
    StoreResult<PgResult> result =
        lease_->run("SELECT current_setting('transaction_read_only'), pg_current_xact_id()");
    if (!result) return result.error();
    if (text_at(*result, 0, 0) == "on")
        return StoreError::unavailable("the database takes no writes (read-only)");
    return store_done();
}

StoreResult<bool> PgTransaction::claim_request(const std::string& key) {
    // A key stored by an attempt still committing makes this wait for it; one already
    // committed is a unique violation.
    StoreResult<PgResult> inserted =
        run("INSERT INTO request_keys (request_key) VALUES ($1::uuid)", PgParams().text(key));
    if (inserted) return true;
    if (lease_->last_state() == "23505") return false;
    return inserted.error();
}

StoreStatus PgTransaction::lock_users() {
    // The first statement, so the lock is held before the transaction takes its snapshot:
    // a lock taken by a read would come after it, and the posts would still conflict.
    StoreResult<PgResult> locked =
        lease_->command("LOCK TABLE users IN SHARE ROW EXCLUSIVE MODE", deadline_);
    if (!locked) return locked.error();
    return store_done();
}

StoreStatus PgTransaction::commit() {
    if (!open_) return store_done();
    // Once COMMIT is sent the transaction is over whatever comes back; a lost connection
    // leaves unknown whether it landed, and the error says unavailable, never conflict.
    open_ = false;
    StoreResult<PgResult> committed = lease_->command("COMMIT", deadline_);
    if (!committed) return committed.error();
    return store_done();
}

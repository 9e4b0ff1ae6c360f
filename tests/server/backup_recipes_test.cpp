// The README's backup and restore recipes, run as written against real stores: pg_dump and a
// restore into a new database on a throwaway cluster, and the SQLite server's file copied while
// it takes writes; each copy is then served.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "server/https_exchange.h"
#include "support/core/server_process.h"
#include "support/core/work_dir.h"
#include "support/server/test_postgres.h"

namespace {

std::string sync_body(const std::string& organization, const std::string& records) {
    return R"({"organization_id": ")" + organization + R"(", "items": [)" + records + "]}";
}

std::string add_record(const std::string& name, const std::string& organization) {
    return R"({"name": ")" + name + R"(", "quantity": 3, "price": 1.5, "organization_id": ")" +
           organization + R"("})";
}

// A command line as the administrator types it; its exit status, what it printed in out.
int shell(const WorkDir& dir, const std::string& command, std::string& out) {
    const std::string file = dir.file("shell.txt");
    const int status = std::system(("(" + command + ") >'" + file + "' 2>&1").c_str());
    out = read_bytes(file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

WireAnswer send(const ServerProcess& server, const std::string& method, const std::string& target,
                const std::string& body = {}) {
    return exchange(server.port(), server.ca_file(),
                    request_bytes(method, "/inventory/" + target, body));
}

TEST(BackupRecipesTest, APgDumpRestoredIntoANewDatabaseServesWhatWasStored) {
    WorkDir dir;
    TestPostgres& cluster = TestPostgres::instance();
    const std::string database = cluster.new_database();
    // The role and the password file of the guide; the cluster asks this role for its password.
    cluster.sql("postgres", "CREATE ROLE inventory_pw LOGIN PASSWORD 'restore-pw-5'");
    cluster.sql("postgres", "ALTER DATABASE " + database + " OWNER TO inventory_pw");
    const std::string host = cluster.socket_directory();
    write_bytes(dir.file("pgpass"), host + ":5432:*:inventory_pw:restore-pw-5\n");
    std::filesystem::permissions(dir.file("pgpass"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write);
    const std::string pgpass = "PGPASSFILE='" + dir.file("pgpass") + "' ";
    const std::string superuser = " -h '" + host + "' -U postgres ";

    std::string items;
    std::string users;
    {
        setenv("PGPASSFILE", dir.file("pgpass").c_str(), 1);
        ServerProcess server({"--data", cluster.uri(database, "inventory_pw"), "--threads", "2"});
        unsetenv("PGPASSFILE");
        ASSERT_EQ(send(server, "POST", "sync_items",
                       sync_body("o", add_record("kept", "o") + ", " + add_record("also", "o")))
                      .body,
                  R"({"success": true})");
        ASSERT_EQ(send(server, "POST", "users.json",
                       R"({"u": {"username": "u", "password": ")" + std::string(64, 'a') +
                           R"(", "organization_id": "o"}})")
                      .body,
                  R"({"success": true})");
        items = send(server, "GET", "get_items?organization_id=o").body;
        users = send(server, "GET", "users.json").body;

        // Backup while it serves, as the instances' user; then the restore as the superuser.
        std::string out;
        ASSERT_EQ(shell(dir,
                        pgpass +
                            "pg_dump --format=custom --file inventory.dump "
                            "'" +
                            cluster.uri(database, "inventory_pw") + "'",
                        out),
                  0)
            << out;
    }
    std::string out;
    ASSERT_EQ(shell(dir,
                    "createdb" + superuser +
                        "--owner inventory_pw --encoding UTF8 --template template0 "
                        "inventory_restored",
                    out),
              0)
        << out;
    ASSERT_EQ(shell(dir,
                    "pg_restore" + superuser +
                        "--no-owner --role inventory_pw --dbname inventory_restored "
                        "inventory.dump",
                    out),
              0)
        << out;

    // Served from the new database with the same password file, it answers as before and
    // takes changes (the restored tables and their id sequence belong to the role).
    setenv("PGPASSFILE", dir.file("pgpass").c_str(), 1);
    ServerProcess restored(
        {"--data", cluster.uri("inventory_restored", "inventory_pw"), "--threads", "2"});
    unsetenv("PGPASSFILE");
    EXPECT_EQ(send(restored, "GET", "get_items?organization_id=o").body, items);
    EXPECT_EQ(send(restored, "GET", "users.json").body, users);
    EXPECT_EQ(send(restored, "POST", "sync_items", sync_body("o", add_record("new", "o"))).body,
              R"({"success": true})");
    EXPECT_NE(
        send(restored, "GET", "get_items?organization_id=o").body.find(R"("id": 3, "name": "new")"),
        std::string::npos);
}

TEST(BackupRecipesTest, TheSqliteFileCopiedWhileItTakesWritesIsWholeAndServes) {
    WorkDir dir;
    ServerProcess server({"--threads", "2"});
    std::atomic<bool> writing{true};
    std::atomic<int> acknowledged{0};
    std::thread writer([&] {
        // The shell's end signals this process; its calls must not be cut short by that.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        // A write that fails on the way ends the writing: at most that one is in doubt.
        try {
            for (int i = 0; writing && i < 2000; ++i)
                if (send(server, "POST", "sync_items",
                         sync_body("o", add_record("item " + std::to_string(i), "o")))
                        .body == R"({"success": true})")
                    ++acknowledged;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "a write failed: " << e.what();
        }
        writing = false;
    });
    while (acknowledged < 20 && writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int before = acknowledged;
    std::string out;
    const int status = shell(
        dir, "sqlite3 '" + server.data_file() + "' \".backup '" + dir.file("copy.db") + "'\"", out);
    const int after = acknowledged;
    writing = false;
    writer.join();
    ASSERT_EQ(status, 0) << out;
    ASSERT_EQ(shell(dir, "sqlite3 '" + dir.file("copy.db") + "' 'PRAGMA integrity_check'", out), 0);
    EXPECT_EQ(out, "ok\n");

    // Every change acknowledged before the copy began is in it, none after it ended.
    ServerProcess copy({"--data", dir.file("copy.db"), "--threads", "2"});
    const std::string items = send(copy, "GET", "get_items?organization_id=o").body;
    std::size_t count = 0;
    for (std::size_t at = items.find("\"id\": "); at != std::string::npos;
         at = items.find("\"id\": ", at + 1))
        ++count;
    EXPECT_GE(count, static_cast<std::size_t>(before));
    EXPECT_LE(count, static_cast<std::size_t>(after + 1));
    EXPECT_EQ(send(copy, "POST", "sync_items", sync_body("o", add_record("later", "o"))).body,
              R"({"success": true})");
}

}  // namespace

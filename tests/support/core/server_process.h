#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/core/test_certificates.h"

// The real inventory-server binary, started for one test in a directory of its own: a test CA
// and a certificate for 127.0.0.1, a fresh data file, a port the system picked. The
// constructor returns once the server accepts TLS connections; the destructor stops it and
// removes the directory. It needs no client certificate to see the server ready, so extra_args
// may ask for client certificates (--client-ca). The server also stops when the thread that
// started it ends (so a killed test leaves no server behind): start it on the test's own thread.
// Started with --proxy-protocol-from (which must take in 127.0.0.1), its readiness check sends
// the LOCAL header a balancer's own check would.
// What a server printed, each line without its leading time stamp and the start-up line that
// sums up the options left out: the lines a test compares exactly.
std::string log_after_start(const std::string& log);

class ServerProcess {
  public:
    // extra_args are appended to the command line (e.g. {"--threads", "1"}; a second --data
    // takes the place of the fresh file). Servers meant to stand in for each other share
    // certificates: pass another server's.
    explicit ServerProcess(std::vector<std::string> extra_args = {},
                           const TestCertificates* certificates = nullptr);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    // The administration listener's port (started with --admin-listen 127.0.0.1:0); 0 without.
    int admin_port() const { return admin_port_; }
    pid_t pid() const { return pid_; }
    // "https://127.0.0.1:PORT/inventory/"
    const std::string& base_url() const { return base_url_; }
    // "https://127.0.0.1:PORT" followed by path (which starts with "/").
    std::string url(const std::string& path) const;
    const std::string& ca_file() const { return certificates_.ca_file; }
    const TestCertificates& certificates() const { return certificates_; }
    const std::string& data_file() const { return data_file_; }
    const std::string& directory() const { return directory_; }

    // Everything the server printed so far (its request log and notes).
    std::string log() const;
    // Waits a few seconds at most for text to show up in the log after its first from bytes;
    // false if it never does. The log line of a request is written just after its answer, so
    // it can trail the answer.
    bool wait_for_log(const std::string& text, std::size_t from = 0) const;

    // Sends the signal to the server process (SIGHUP: read the client CA and CRL again).
    void send_signal(int signal_number) const;

    // Stops the server and starts it again on the same data file (on a new port).
    void restart();
    // The same, with these extra arguments from now on.
    void restart(std::vector<std::string> extra_args);
    // Ends the server at once (SIGKILL), as a crash or a lost machine would.
    void kill_now();

  private:
    void start();
    void stop();

    std::vector<std::string> extra_args_;
    std::string directory_;
    std::string data_file_;
    std::string log_file_;
    TestCertificates certificates_;
    pid_t pid_ = -1;
    int port_ = 0;
    int admin_port_ = 0;
    std::string base_url_;
};

// The local https server of the library reader's tests and benchmark: certificates made by
// openssl in a scratch folder, python3's server wrapped in TLS on 127.0.0.1 and a free port,
// serving the scratch folder's "root" and logging connections and requests. Stopped (its own
// process only) when the object goes.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch_files.h"

namespace mervato::testing {

class LocalHttpsServer {
  public:
    /// source_dir: the tree's top folder; scratch: a new empty folder of the caller.
    LocalHttpsServer(const std::string& source_dir, const std::string& scratch)
        : scratch_(scratch) {
        const std::string support = source_dir + "/tests/host/support/";
        mkdir(root().c_str(), 0755);
        const std::string make =
            "sh '" + support + "make_test_certificates.sh' '" + scratch_ + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            const std::string script = support + "https_server.py";
            const std::string cert = scratch_ + "/server.pem";
            const std::string key = scratch_ + "/server.key";
            const std::string log = log_path();
            const std::string errors = scratch_ + "/server_errors.txt";
            std::freopen(errors.c_str(), "w", stderr);
            execlp("python3", "python3", script.c_str(), cert.c_str(), key.c_str(),
                   root().c_str(), log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        // The server prints its port and a line end once it accepts connections.
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&p, 1, 20000) == 1) {
            char chunk[32];
            const ssize_t n = read(out[0], chunk, sizeof chunk);
            if (n <= 0) break;
            line.append(chunk, static_cast<size_t>(n));
        }
        if (line.find('\n') != std::string::npos) port_ = std::atoi(line.c_str());
        close(out[0]);
    }
    ~LocalHttpsServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    /// 0 when the server did not start.
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string root() const { return scratch_ + "/root"; }
    std::string authority() const { return scratch_ + "/ca.pem"; }
    std::string other_authority() const { return scratch_ + "/other_ca.pem"; }
    std::string log() const { return read_whole_file(log_path()); }
    void clear_log() const { write_whole_file(log_path(), ""); }

  private:
    std::string log_path() const { return scratch_ + "/requests.txt"; }

    std::string scratch_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace mervato::testing

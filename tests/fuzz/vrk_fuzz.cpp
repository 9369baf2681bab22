// Fuzz target of the console host: runs vrk on generated programs and reports every run that
// does not end cleanly. A clean end is status 0, or status 1 with at least one line on standard
// error, within the time limit and without a sanitizer report; a checked program must also end
// with status 0 and print exactly the output the generator computed. Each failing program is
// kept as fuzz-<seed>.vrk and is generated again by "--seed <seed> --runs 1".
//
// Usage: vrk_fuzz --vrk <path> [--seconds n] [--runs n] [--seed n] [--large] [--keep dir]
// Exits with 0 when every run ended cleanly, 1 otherwise, 2 for a usage error.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/fuzz/program_generator.h"

extern char** environ;

namespace {

using mervato::fuzz::Program;
using Clock = std::chrono::steady_clock;

// A run may use this much memory and time; a generated program needs far less of both.
constexpr char kMemoryLimit[] = "256M";
constexpr double kRunSeconds = 30.0;

struct Settings {
    std::string vrk;
    std::string keep = ".";
    double seconds = 0;
    long runs = 0;
    uint64_t seed = 0;
    bool seed_given = false;
    bool large = false;
};

struct Outcome {
    int status = -1;  // exit status, or -1 after a signal or the time limit
    int signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
};

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    return static_cast<bool>(f);
}

// Runs vrk on the file with standard input empty and both outputs in files beside it.
Outcome run_vrk(const Settings& s, const std::string& file) {
    Outcome o;
    const std::string out_path = file + ".stdout";
    const std::string err_path = file + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const char* argv[] = {s.vrk.c_str(), "-m", kMemoryLimit, file.c_str(), nullptr};
    pid_t pid = 0;
    const int e =
        posix_spawn(&pid, s.vrk.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) {
        o.err = std::string("cannot start vrk: ") + std::strerror(e);
        return o;
    }
    const auto deadline = Clock::now() + std::chrono::duration<double>(kRunSeconds);
    int wstatus = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            o.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!o.timed_out && WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
    if (!o.timed_out && WIFSIGNALED(wstatus)) o.signal = WTERMSIG(wstatus);
    o.out = read_file(out_path);
    o.err = read_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return o;
}

// Empty when the run ended cleanly, else what was wrong.
std::string judge(const Program& p, const Outcome& o) {
    if (o.timed_out) return "no end within the time limit";
    if (o.signal != 0) return "ended by signal " + std::to_string(o.signal);
    if (o.err.find("Sanitizer") != std::string::npos ||
        o.err.find("runtime error:") != std::string::npos)
        return "sanitizer report";
    if (o.status != 0 && o.status != 1) return "status " + std::to_string(o.status);
    if (o.status == 1 && o.err.empty()) return "status 1 with nothing on standard error";
    if (p.checked) {
        if (p.refusal_allowed && o.status == 1 && o.out.empty()) return "";
        if (o.status != 0) return "checked program failed";
        if (o.out != p.expected_output) return "checked program printed a different output";
    }
    return "";
}

int usage(const char* message) {
    std::fprintf(stderr,
                 "vrk_fuzz: %s\nusage: vrk_fuzz --vrk path [--seconds n] [--runs n] [--seed n] "
                 "[--large] [--keep dir]\n",
                 message);
    return 2;
}

bool parse(int argc, char** argv, Settings* s) {
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--large") {
            s->large = true;
            continue;
        }
        if (k + 1 >= argc) return false;
        const char* value = argv[++k];
        if (arg == "--vrk") {
            s->vrk = value;
        } else if (arg == "--keep") {
            s->keep = value;
        } else if (arg == "--seconds") {
            s->seconds = std::atof(value);
        } else if (arg == "--runs") {
            s->runs = std::atol(value);
        } else if (arg == "--seed") {
            s->seed = std::strtoull(value, nullptr, 10);
            s->seed_given = true;
        } else {
            return false;
        }
    }
    return !s->vrk.empty() && (s->seconds > 0 || s->runs > 0);
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    if (!parse(argc, argv, &s)) return usage("bad arguments");
    if (!s.seed_given)
        s.seed = static_cast<uint64_t>(Clock::now().time_since_epoch().count()) % 1000000000;
    std::printf("vrk_fuzz: first seed %llu\n", static_cast<unsigned long long>(s.seed));
    std::fflush(stdout);

    const auto start = Clock::now();
    const std::string work = s.keep + "/fuzz-run-" + std::to_string(getpid()) + ".vrk";
    long runs = 0;
    long failures = 0;
    long checked = 0;
    for (uint64_t seed = s.seed;; ++seed) {
        if (s.runs > 0 && runs >= s.runs) break;
        if (s.seconds > 0 &&
            std::chrono::duration<double>(Clock::now() - start).count() >= s.seconds)
            break;
        const Program p = mervato::fuzz::generate_program(seed, s.large);
        if (!write_file(work, p.text)) return usage("cannot write into the keep folder");
        const Outcome o = run_vrk(s, work);
        ++runs;
        if (p.checked) ++checked;
        const std::string fault = judge(p, o);
        if (fault.empty()) continue;
        ++failures;
        const std::string kept = s.keep + "/fuzz-" + std::to_string(seed) + ".vrk";
        std::rename(work.c_str(), kept.c_str());
        std::printf("FAIL seed %llu (%s): %s, kept as %s\n", static_cast<unsigned long long>(seed),
                    p.checked ? "checked" : "wild", fault.c_str(), kept.c_str());
        if (p.checked && o.out != p.expected_output)
            std::printf("--- expected output ---\n%s--- actual output ---\n%s",
                        p.expected_output.c_str(), o.out.c_str());
        std::printf("--- standard error (first 400 bytes) ---\n%s\n", o.err.substr(0, 400).c_str());
        std::fflush(stdout);
    }
    std::remove(work.c_str());
    std::printf("vrk_fuzz: %ld runs (%ld checked), %ld failing\n", runs, checked, failures);
    return failures == 0 ? 0 : 1;
}

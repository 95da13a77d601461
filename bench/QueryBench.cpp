// TIME queries against one scripted loopback server, side by side: our client in-process and
// the system's `rdate -p` (one process per query). Prints the median latency of each, the
// ratio rdate/ours of the medians, and our cost per query in microseconds.
//
// rdate always asks port 37, so the server listens on 127.0.0.3:37 when the process may bind
// it (root); otherwise only our client runs, on a free port. KELVARI_BENCH_QUERIES sets the
// number of queries per client (default 200).

#include "IdTime.h"
#include "TimeServerFixture.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::TimeServerFixture;

constexpr const char* kRdate = "/usr/sbin/rdate";
constexpr const char* kRdateAddress = "127.0.0.3";

std::unique_ptr<TimeServerFixture> g_server;
bool g_rdateUsable = false;
std::vector<double> g_oursUs;
std::vector<double> g_rdateUs;

double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void BM_OurQuery(benchmark::State& state) {
    TIdTime idTime;
    idTime.Host = g_server->Address();
    idTime.Port = g_server->Port();
    g_oursUs.clear();
    for (auto _ : state) {
        const auto start = Clock::now();
        const double value = idTime.QueryDateTime();
        g_oursUs.push_back(microseconds(Clock::now() - start));
        if (value <= 0.0) {
            state.SkipWithError("no answer");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.counters["median_us"] = median(g_oursUs);
}

// One `rdate -p 127.0.0.3`, output discarded; true when it succeeded.
bool runRdate() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"rdate", "-p", kRdateAddress, nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, kRdate, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_RdateQuery(benchmark::State& state) {
    if (!g_rdateUsable) {
        state.SkipWithError("rdate needs the server on port 37 (run as root)");
        return;
    }
    g_rdateUs.clear();
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool ok = runRdate();
        g_rdateUs.push_back(microseconds(Clock::now() - start));
        if (!ok) {
            state.SkipWithError("rdate failed");
            break;
        }
    }
    state.counters["median_us"] = median(g_rdateUs);
}

} // namespace

int main(int argc, char** argv) {
    int queries = 200;
    if (const char* text = std::getenv("KELVARI_BENCH_QUERIES"))
        queries = std::max(1, std::atoi(text));

    const std::vector<testsupport::TimeServerStep> script = {TimeServerFixture::SendNow(), TimeServerFixture::Close()};
    if (::geteuid() == 0 && ::access(kRdate, X_OK) == 0) {
        g_server = std::make_unique<TimeServerFixture>(script, kRdateAddress, 37);
        g_rdateUsable = g_server->Listening();
    }
    if (!g_rdateUsable) {
        if (g_server)
            std::fprintf(stderr, "%s:37 not available (%s): rdate is left out\n", kRdateAddress,
                         g_server->Error().c_str());
        g_server = std::make_unique<TimeServerFixture>(script);
    }
    if (!g_server->Listening()) {
        std::fprintf(stderr, "no loopback server: %s\n", g_server->Error().c_str());
        return 1;
    }

    benchmark::RegisterBenchmark("TimeQuery/ours", BM_OurQuery)->Iterations(queries)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("TimeQuery/rdate", BM_RdateQuery)->Iterations(queries)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double ours = median(g_oursUs);
    std::printf("\n%d sequential queries per client against %s:%u\n", queries, g_server->Address().c_str(),
                static_cast<unsigned>(g_server->Port()));
    std::printf("ours:     median %.1f us per query\n", ours);
    if (!g_rdateUs.empty()) {
        const double rdate = median(g_rdateUs);
        std::printf("rdate -p: median %.1f us per query\n", rdate);
        if (ours > 0)
            std::printf("ratio of medians rdate/ours: %.1f\n", rdate / ours);
    }
    g_server.reset();
    return 0;
}

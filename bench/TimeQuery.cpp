// A TIME query as a small command-line program built from our network layer, the counterpart
// of `rdate -p` in the benchmarks (bench/run query):
//   bench_TimeQuery HOST PORT              one query, prints the server's time like rdate -p
//   bench_TimeQuery HOST PORT --repeat N   N queries on one warm client, one line per query
//                                          with its wall time in microseconds
// The query is the program's own: TIdTime::QueryDateTime, connect, four bytes, disconnect.
#include "IdException.h"
#include "IdTime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Kept out of line so that the instruction counter can collect exactly one query.
[[gnu::noinline]] double OneTimeQuery(TIdTime& client) {
    return client.QueryDateTime();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s HOST PORT [--repeat N]\n", argv[0]);
        return 2;
    }
    TIdTime client;
    client.Host = argv[1];
    client.Port = std::atoi(argv[2]);
    int repeat = 0;
    if (argc >= 5 && std::string(argv[3]) == "--repeat")
        repeat = std::atoi(argv[4]);
    try {
        if (repeat == 0) {
            double when = OneTimeQuery(client);
            // Days since 1899-12-30 (local) to a calendar text.
            std::time_t t = static_cast<std::time_t>((when - 25569.0) * 86400.0 + 0.5);
            std::tm local{};
            gmtime_r(&t, &local);
            char text[64];
            std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
            std::printf("[%s]\t%s\n", argv[1], text);
            return when > 0.0 ? 0 : 1;
        }
        for (int i = 0; i < repeat; ++i) {
            auto start = std::chrono::steady_clock::now();
            OneTimeQuery(client);
            auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
            std::printf("%.3f\n", took.count() / 1000.0);
        }
    } catch (const EIdException& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

// Start-up measured from outside: starts a program and waits on the X server ($DISPLAY) for
// its first top-level window to be mapped, then prints the wall time in microseconds and
// ends the program with SIGTERM (an instruction counter wrapping the program then writes its
// figures). With --watch it starts nothing: it prints "ready" once it watches, then the
// monotonic clock (microseconds) of the first top-level window mapped after that, for a caller
// that starts and keeps the program itself.
//   bench_MapWatch PROGRAM [ARGUMENTS...]
//   bench_MapWatch --watch
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long monotonicUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until a top-level window is mapped (or `child`, when > 0, ends); its time, or -1.
long waitForMap(xcb_connection_t* connection, pid_t child) {
    const long limit = monotonicUs() + 120L * 1000 * 1000;
    pollfd p{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (monotonicUs() < limit) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                          !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
            std::free(event);
            if (mapped)
                return monotonicUs();
        }
        if (xcb_connection_has_error(connection) || ::poll(&p, 1, 100) < 0)
            return -1;
        int status = 0;
        if (child > 0 && ::waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "the program ended before it mapped a window\n");
            return -1;
        }
    }
    std::fprintf(stderr, "no window mapped within 120 s\n");
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    const bool watchOnly = argc == 2 && std::strcmp(argv[1], "--watch") == 0;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENTS...] | --watch\n", argv[0]);
        return 2;
    }
    // A loaded X server may turn a connection away for a moment: a few tries.
    xcb_connection_t* connection = nullptr;
    for (int attempt = 0; attempt < 50; ++attempt) {
        connection = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(connection))
            break;
        xcb_disconnect(connection);
        connection = nullptr;
        ::usleep(100 * 1000);
    }
    if (connection == nullptr) {
        std::fprintf(stderr, "no X server at $DISPLAY\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the mask is in force before anything starts.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    if (watchOnly) {
        std::printf("ready\n");
        std::fflush(stdout);
        long mapped = waitForMap(connection, 0);
        xcb_disconnect(connection);
        if (mapped < 0)
            return 1;
        std::printf("%ld\n", mapped);
        return 0;
    }

    const long started = monotonicUs();
    pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[1], argv + 1);
        ::_exit(127);
    }
    long mapped = waitForMap(connection, child);
    xcb_disconnect(connection);
    ::kill(child, mapped < 0 ? SIGKILL : SIGTERM);
    ::waitpid(child, nullptr, 0);
    if (mapped < 0)
        return 1;
    std::printf("%ld\n", mapped - started);
    return 0;
}

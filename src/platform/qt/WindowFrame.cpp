#include "WindowFrame.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <xcb/xcb.h>

namespace {

// Window managers that draw their theme's buttons on every title bar they draw: openbox lets the
// Motif hints remove the whole title bar, never single buttons.
std::vector<std::string> ManagersKeepingButtons = {"Openbox"};
// Managers that a mapped window of this process has shown to keep buttons.
std::vector<std::string> ManagersSeenKeepingButtons;

xcb_connection_t* X11Connection() {
    auto* x11 = qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::optional<QMargins> ReadExtents(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t extents) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::optional<QMargins> result;
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        // left, right, top, bottom
        result =
            QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3]));
    }
    std::free(reply);
    return result;
}

// The first root window of the connection, XCB_WINDOW_NONE without one.
xcb_window_t RootWindow(xcb_connection_t* connection) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem != 0 ? screens.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// The window a WINDOW property names, XCB_WINDOW_NONE when it is not set.
xcb_window_t WindowProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t result = XCB_WINDOW_NONE;
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        result = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return result;
}

// A client message about `window` to the window manager (sent to the root window, as the
// window-manager protocol asks), with up to five 32-bit values.
void TellWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                       std::initializer_list<uint32_t> data = {}) {
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 5), message.data.data32);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

// Motif window-manager hints: flags, functions, decorations, input mode, status.
void SetMotifHints(QWindow* window, bool withTitle) {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr || window == nullptr)
        return;
    const xcb_atom_t hints = Atom(connection, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE)
        return;
    constexpr uint32_t kFlagFunctions = 1, kFlagDecorations = 2;
    constexpr uint32_t kFunctionResize = 2, kFunctionMove = 4;
    constexpr uint32_t kDecorationBorder = 2, kDecorationTitle = 8;
    const uint32_t value[5] = {kFlagFunctions | kFlagDecorations, kFunctionMove | kFunctionResize,
                               kDecorationBorder | (withTitle ? kDecorationTitle : 0u), 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), hints, hints,
                        32, 5, value);
    xcb_flush(connection);
}

} // namespace

std::optional<QMargins> RequestFrameExtents(QWindow* window, int limitMs) {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr || window == nullptr)
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE)
        return std::nullopt;
    if (auto known = ReadExtents(connection, id, extents))
        return known;
    const xcb_window_t root = RootWindow(connection);
    if (root == XCB_WINDOW_NONE)
        return std::nullopt;
    TellWindowManager(connection, root, id, request);
    // A window manager that never answered is not waited for again.
    static bool neverAnswered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(neverAnswered ? 10 : limitMs);
    do {
        if (auto answer = ReadExtents(connection, id, extents)) {
            neverAnswered = false;
            return answer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    neverAnswered = true;
    return std::nullopt;
}

std::optional<QMargins> FrameExtents(QWindow* window) {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr || window == nullptr)
        return std::nullopt;
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    if (extents == XCB_ATOM_NONE)
        return std::nullopt;
    return ReadExtents(connection, static_cast<xcb_window_t>(window->winId()), extents);
}

void SetTitleBarWithoutButtons(QWindow* window) {
    SetMotifHints(window, true);
}

void SetBorderWithoutTitleBar(QWindow* window) {
    SetMotifHints(window, false);
}

void CancelSystemMove(QWindow* window) {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr || window == nullptr)
        return;
    const xcb_atom_t moveResize = Atom(connection, "_NET_WM_MOVERESIZE");
    const xcb_window_t root = RootWindow(connection);
    if (moveResize == XCB_ATOM_NONE || root == XCB_WINDOW_NONE)
        return;
    // x and y of the pointer (unused), the direction "cancel", the button, the source.
    constexpr uint32_t kCancel = 11, kButton1 = 1, kFromApplication = 1;
    TellWindowManager(connection, root, static_cast<xcb_window_t>(window->winId()), moveResize,
                      {0, 0, kCancel, kButton1, kFromApplication});
}

bool KeepsTitleBarButtons(std::string_view managerName, const std::vector<std::string>& allowedActions) {
    if (std::find(ManagersKeepingButtons.begin(), ManagersKeepingButtons.end(), managerName) !=
        ManagersKeepingButtons.end())
        return true;
    return std::any_of(allowedActions.begin(), allowedActions.end(), [](const std::string& action) {
        return action == "_NET_WM_ACTION_CLOSE" || action == "_NET_WM_ACTION_MINIMIZE";
    });
}

std::string WindowManagerName() {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr)
        return {};
    const xcb_window_t root = RootWindow(connection);
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t name = Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    if (root == XCB_WINDOW_NONE || check == XCB_ATOM_NONE || name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return {};
    // The manager's window names itself too; a window left behind by a manager that ended does not.
    const xcb_window_t manager = WindowProperty(connection, root, check);
    if (manager == XCB_WINDOW_NONE || WindowProperty(connection, manager, check) != manager)
        return {};
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, manager, name, utf8, 0, 64), nullptr);
    std::string result;
    if (reply != nullptr && reply->format == 8)
        result.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return result;
}

std::optional<std::vector<std::string>> AllowedActions(QWindow* window) {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr || window == nullptr)
        return std::nullopt;
    const xcb_atom_t allowed = Atom(connection, "_NET_WM_ALLOWED_ACTIONS");
    if (allowed == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->winId()), allowed, XCB_ATOM_ATOM, 0, 64),
        nullptr);
    if (reply == nullptr || reply->format != 32 || reply->type != XCB_ATOM_ATOM) {
        std::free(reply);
        return std::nullopt;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    // All names asked for at once, then the answers read.
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_atom_name(connection, atoms[i]));
    std::free(reply);
    std::vector<std::string> names;
    for (xcb_get_atom_name_cookie_t cookie : cookies) {
        xcb_get_atom_name_reply_t* atomName = xcb_get_atom_name_reply(connection, cookie, nullptr);
        if (atomName != nullptr)
            names.emplace_back(xcb_get_atom_name_name(atomName),
                               static_cast<std::size_t>(xcb_get_atom_name_name_length(atomName)));
        std::free(atomName);
    }
    return names;
}

bool ManagerKeepsButtons() {
    if (X11Connection() == nullptr)
        return false;
    const std::string manager = WindowManagerName();
    return KeepsTitleBarButtons(manager, {}) ||
           std::find(ManagersSeenKeepingButtons.begin(), ManagersSeenKeepingButtons.end(), manager) !=
               ManagersSeenKeepingButtons.end();
}

void RememberManagerKeepsButtons() {
    std::string manager = WindowManagerName();
    if (std::find(ManagersSeenKeepingButtons.begin(), ManagersSeenKeepingButtons.end(), manager) ==
        ManagersSeenKeepingButtons.end())
        ManagersSeenKeepingButtons.push_back(std::move(manager));
}

void SetManagersKeepingButtons(std::vector<std::string> names) {
    ManagersKeepingButtons = std::move(names);
    ManagersSeenKeepingButtons.clear();
}

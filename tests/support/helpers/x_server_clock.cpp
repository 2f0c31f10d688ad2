/*
 * Measures a program's delay in handling X events by relating the server's millisecond stamps to
 * the steady clock. The constructor opens a connection and an unmapped input-only window that
 * listens for property changes. Calibrate times round trips that make the server send a stamped
 * notification, and keeps the stamp and local midpoint of the shortest one. MsFromStampTo converts
 * any later stamp through that pair. Without XCB, construction only records an error and Calibrate
 * returns false.
 */
#include "support/helpers/x_server_clock.h"

#ifdef KORVIDA_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <cstdlib>

namespace kvtest {

#ifdef KORVIDA_HAVE_XCB

struct XServerClock::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
};

XServerClock::XServerClock() : x_(std::make_unique<Connection>()) {
    int screenNumber = 0;
    // xcb_connect returns a connection object even when it fails, so the error state is checked as
    // well as null.
    x_->c = xcb_connect(nullptr, &screenNumber);
    if (!x_->c || xcb_connection_has_error(x_->c)) {
        error_ = std::string("cannot connect to the display ") +
                 (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(DISPLAY is not set)");
        // Dropping the connection makes Calibrate return false; the Connection destructor
        // disconnects.
        x_.reset();
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x_->c));
    // If the setup lists fewer screens than requested, rem reaches zero here.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        error_ = "the display has no screen " + std::to_string(screenNumber);
        x_.reset();
        return;
    }
    // Never mapped: only its property notifications are wanted.
    x_->window = xcb_generate_id(x_->c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(x_->c, XCB_COPY_FROM_PARENT, x_->window, it.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x_->c);
}

XServerClock::~XServerClock() = default;

bool XServerClock::Calibrate(int trips) {
    if (!x_) return false;
    Clock::duration shortest = Clock::duration::max();
    for (int i = 0; i < trips; ++i) {
        const Clock::time_point sent = Clock::now();
        // Appending nothing changes nothing but still notifies, with the server's time.
        xcb_change_property(x_->c, XCB_PROP_MODE_APPEND, x_->window, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(x_->c);
        std::uint32_t stamp = 0;
        bool got = false;
        while (!got) {
            xcb_generic_event_t* e = xcb_wait_for_event(x_->c);
            if (!e) {
                error_ = "the display closed the connection";
                return false;
            }
            // The high bit only marks events sent by another client, so it is masked off; events
            // of other types are discarded.
            if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                stamp = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
                got = true;
            }
            std::free(e);
        }
        const Clock::time_point back = Clock::now();
        if (back - sent < shortest) {
            shortest = back - sent;
            serverAt_ = stamp;
            // The server is assumed to stamp halfway through the trip: sent at 100 ms and back at
            // 104 ms gives 102 ms.
            localAt_ = sent + (back - sent) / 2;
        }
    }
    // Both stamps, the calibration's and the event's, count whole milliseconds, so
    // their difference is off by less than one.
    uncertaintyMs_ = std::chrono::duration<double, std::milli>(shortest).count() / 2 + 1;
    return true;
}

#else

struct XServerClock::Connection {};

XServerClock::XServerClock() { error_ = "built without the XCB library (libxcb1-dev)"; }
XServerClock::~XServerClock() = default;
bool XServerClock::Calibrate(int) { return false; }

#endif

double XServerClock::MsFromStampTo(std::uint32_t stamp, Clock::time_point at) const {
    // The server's clock wraps every 49.7 days; the difference of two nearby stamps
    // is right across the wrap.
    const auto serverMs = static_cast<std::int32_t>(serverAt_ - stamp);
    return serverMs + std::chrono::duration<double, std::milli>(at - localAt_).count();
}

}  // namespace kvtest

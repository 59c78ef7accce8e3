/*
 * Implements the update library's C functions by appending each call to one in-process list, which
 * tests read and clear. The URL and key are also run through the checks in update_values, and the
 * outcome is stored with the call.
 */
#include "update/winsparkle_standin.h"

#include <mutex>

#include "update/update_values.h"
#include "update/winsparkle_api.h"

namespace riduridiz::update {

namespace {

// Guards the list; calls() hands out a bare reference, so its callers hold this lock while they
// use it.
std::mutex calls_mutex;
std::vector<StandinCall>& calls() {
    // Built on first use, so it does not depend on the initialization order of other globals.
    static std::vector<StandinCall> list;
    return list;
}

void record(StandinCall call) {
    const std::lock_guard lock(calls_mutex);
    calls().push_back(std::move(call));
}

}  // namespace

std::vector<StandinCall> standin_calls() {
    const std::lock_guard lock(calls_mutex);
    // The copy is made before the lock is released, so later calls cannot change the caller's
    // snapshot.
    return calls();
}

void clear_standin_calls() {
    const std::lock_guard lock(calls_mutex);
    calls().clear();
}

}  // namespace riduridiz::update

using riduridiz::update::record;

extern "C" {

void win_sparkle_set_appcast_url(const char* url) {
    // A null pointer is recorded as empty text, which fails the URL check and so gets value 0.
    const std::string text = url ? url : "";
    record({"win_sparkle_set_appcast_url", text, riduridiz::update::is_https_url(text) ? 1 : 0});
}

int win_sparkle_set_eddsa_public_key(const char* pubkey) {
    const std::string text = pubkey ? pubkey : "";
    const int accepted = riduridiz::update::is_eddsa_public_key(text) ? 1 : 0;
    record({"win_sparkle_set_eddsa_public_key", text, accepted});
    return accepted;
}

void win_sparkle_set_automatic_check_for_updates(int state) {
    record({"win_sparkle_set_automatic_check_for_updates", {}, state});
}

void win_sparkle_set_update_check_interval(int interval) {
    record({"win_sparkle_set_update_check_interval", {}, interval});
}

void win_sparkle_init() { record({"win_sparkle_init", {}, 0}); }

}  // extern "C"

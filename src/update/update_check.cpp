/*
 * Builds the update settings from build-time values, hands them to the update library and then
 * starts it.
 */
#include "update/update_check.h"

#include "riduridiz/build_settings.h"
#include "update/sparkle.h"
#include "update/winsparkle_api.h"

namespace riduridiz::update {

// Checked while compiling: 32 bytes make 43 Base64 digits and one fill character. The digits
// themselves are not examined here.
static_assert(std::string_view(build::EDDSA_PUBLIC_KEY).size() == 44 &&
                  std::string_view(build::EDDSA_PUBLIC_KEY).back() == '=',
              "RIDURIDIZ_EDDSA_PUBLIC_KEY must be the 44-character Base64 text of a 32-byte key");
static_assert(!std::string_view(build::UPDATE_HOST).empty(), "RIDURIDIZ_UPDATE_HOST must be set");

std::string appcast_url() {
    std::string url = "https://";
    url += build::UPDATE_HOST;
    url += APPCAST_PATH;
    return url;
}

std::string_view eddsa_public_key() { return build::EDDSA_PUBLIC_KEY; }

void start_update_check() {
    // Init stays last because WinSparkle expects its configuration before it starts. The temporary
    // URL string outlives this call, which is all the wrapper needs.
    sparkle::set_appcast_url(appcast_url());
    (void)sparkle::set_eddsa_public_key(eddsa_public_key());
    win_sparkle_set_automatic_check_for_updates(1);
    win_sparkle_set_update_check_interval(CHECK_INTERVAL_SECONDS);
    win_sparkle_init();
}

}  // namespace riduridiz::update

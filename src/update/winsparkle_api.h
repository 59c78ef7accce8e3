// The five functions of the WinSparkle update library that the program
// uses, as WinSparkle.dll exports them. On Windows the executable imports
// them from the DLL at load time; elsewhere a stand-in provides them.
#pragma once

#ifdef _WIN32
#define RIDURIDIZ_WINSPARKLE_API __declspec(dllimport)
#define RIDURIDIZ_WINSPARKLE_CALL __cdecl
#else
#define RIDURIDIZ_WINSPARKLE_API
#define RIDURIDIZ_WINSPARKLE_CALL
#endif

extern "C" {
RIDURIDIZ_WINSPARKLE_API void RIDURIDIZ_WINSPARKLE_CALL win_sparkle_set_appcast_url(const char* url);
RIDURIDIZ_WINSPARKLE_API int RIDURIDIZ_WINSPARKLE_CALL win_sparkle_set_eddsa_public_key(const char* pubkey);
RIDURIDIZ_WINSPARKLE_API void RIDURIDIZ_WINSPARKLE_CALL win_sparkle_set_automatic_check_for_updates(int state);
RIDURIDIZ_WINSPARKLE_API void RIDURIDIZ_WINSPARKLE_CALL win_sparkle_set_update_check_interval(int interval);
RIDURIDIZ_WINSPARKLE_API void RIDURIDIZ_WINSPARKLE_CALL win_sparkle_init();
}

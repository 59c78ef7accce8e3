// Seeds and dictionary tokens for the settings reader fuzz target.
#include <string>
#include <vector>

// The extern is needed because a const at namespace scope is otherwise local to its file. The
// replay driver starts from element 0 and picks by remainder of the size, so the list must not be
// empty.
extern const std::vector<std::string> FUZZ_SEEDS = {
    "{\n  \"device_name\": \"Stereo48 [Speaker]\",\n  \"channel_mask\": 3,\n  \"zentrel_code\": \"abc\",\n"
    "  \"gain\": 0.5\n}",
    "{\"device_name\": null, \"channel_mask\": 18446744073709551615, \"zentrel_code\": \"q\\\"\\\\\\u0001\", "
    "\"gain\": 1e-7}",
    "{\"x\": [1, {\"gain\": 2}, [\"a\", null, true]], \"gain\": null, \"y\": {\"z\": {}}}",
    "{\"gain\": 1e39, \"zentrel_code\": \"\\ud83d\\ude00\\u00e9\"}",
    "{\"gain\": -0.0, \"device_name\": \"K\xc3\xb6pfh\xc3\xb6rer \xf0\x9f\x8e\xa7\"}",
    "{}",
    " \t\r\n{ \"channel_mask\" : 0 } \n",
};

// Tokens are inserted whole at random positions, malformed ones included; this list must not be
// empty either.
extern const std::vector<std::string> FUZZ_DICTIONARY = {
    "\"device_name\"", "\"channel_mask\"", "\"zentrel_code\"", "\"gain\"", ":", ",", "{", "}", "[", "]",
    "null", "true", "false", "-", "0", "1.5", "1e308", "1e-400", "18446744073709551616", "\"\\u0000\"",
    "\"\\ud800\"", "\xEF\xBB\xBF", "\xC3\x28", "\xF4\x90\x80\x80", "\\", "\"", " ", "\n",
};

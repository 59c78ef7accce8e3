#include "settings/settings_reader.h"

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "settings/utf8.h"

namespace riduridiz::settings {

namespace {

enum class Field { None, DeviceName, ChannelMask, ZentrelCode, Gain };

Field field_for(const std::string& key) {
    if (key == "device_name") return Field::DeviceName;
    if (key == "channel_mask") return Field::ChannelMask;
    if (key == "zentrel_code") return Field::ZentrelCode;
    if (key == "gain") return Field::Gain;
    return Field::None;
}

// Sees the events in document order, so that a repeated key or a value of
// the wrong type is caught where it occurs. Returning false stops the
// parse, which then reports failure.
class SettingsSax final : public nlohmann::json::json_sax_t {
public:
    explicit SettingsSax(Settings& out) : out_(out) {}

    bool null() override {
        if (depth_ == 0) return false;  // the top level must be an object
        if (!at_member_value()) return true;
        switch (take_field()) {
            case Field::DeviceName: out_.device_name.reset(); return true;
            // A gain that was not finite is written as null: it loads as
            // the default gain, so that every written file loads again.
            case Field::Gain: out_.gain = 1.0f; return true;
            case Field::ChannelMask:
            case Field::ZentrelCode: return false;
            case Field::None: return true;
        }
        return false;
    }
    bool boolean(bool) override { return scalar_of_wrong_type(); }
    bool number_integer(number_integer_t value) override {
        if (depth_ == 0) return false;  // the top level must be an object
        if (!at_member_value()) return true;
        switch (take_field()) {
            case Field::Gain: out_.gain = static_cast<float>(value); return true;
            case Field::None: return true;
            default: return false;  // negative channel_mask included
        }
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (depth_ == 0) return false;  // the top level must be an object
        if (!at_member_value()) return true;
        switch (take_field()) {
            case Field::ChannelMask: out_.channel_mask = value; return true;
            case Field::Gain: out_.gain = static_cast<float>(value); return true;
            case Field::None: return true;
            default: return false;
        }
    }
    bool number_float(number_float_t value, const string_t&) override {
        if (depth_ == 0) return false;  // the top level must be an object
        if (!at_member_value()) return true;
        switch (take_field()) {
            case Field::Gain: out_.gain = static_cast<float>(value); return true;
            case Field::None: return true;
            default: return false;  // a fraction or exponent form as channel_mask
        }
    }
    bool string(string_t& value) override {
        if (depth_ == 0) return false;  // the top level must be an object
        if (!at_member_value()) return true;
        switch (take_field()) {
            case Field::DeviceName: out_.device_name = std::move(value); return true;
            case Field::ZentrelCode: out_.zentrel_code = std::move(value); return true;
            case Field::None: return true;
            default: return false;
        }
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        return open_container();
    }
    bool key(string_t& key) override {
        if (depth_ != 1) return true;  // inside a skipped value
        const Field field = field_for(key);
        if (field != Field::None) {
            const auto bit = 1u << static_cast<unsigned>(field);
            if (seen_ & bit) return false;  // repeated key
            seen_ |= bit;
        }
        current_ = field;
        expecting_value_ = true;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return false;  // the top level must be an object
        return open_container();
    }
    bool end_array() override {
        --depth_;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }

private:
    bool at_member_value() const { return depth_ == 1 && expecting_value_; }

    Field take_field() {
        expecting_value_ = false;
        return current_;
    }

    // An object or array as a member's value: only an unknown key may hold one.
    bool open_container() {
        if (at_member_value() && take_field() != Field::None) return false;
        ++depth_;
        return true;
    }

    bool scalar_of_wrong_type() {
        if (depth_ == 0) return false;  // a scalar top level
        if (!at_member_value()) return true;
        return take_field() == Field::None;
    }

    Settings& out_;
    int depth_ = 0;
    unsigned seen_ = 0;
    Field current_ = Field::None;
    bool expecting_value_ = false;
};

}  // namespace

std::optional<Settings> parse_settings(std::string_view text) {
    if (first_invalid_utf8(text)) return std::nullopt;
    // The JSON reader would skip a byte-order mark silently; the file must not have one.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;

    Settings result;
    SettingsSax sax(result);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) return std::nullopt;
    return result;
}

}  // namespace riduridiz::settings

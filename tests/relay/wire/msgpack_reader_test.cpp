// The pull reader on its own: marker names, headers, skipping.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hex_bytes.h"
#include "relay/wire/msgpack_reader.h"

namespace riduridiz::wire::msgpack {
namespace {

using test::hex;

// Runs the pull reader on hand-written bytes, without a record decoder above it. One test pins the
// names used for markers, one reads number headers in a row from a single reader, and one skips
// nested values. The last two also check where the reader stands afterwards, since a wrong byte
// count in one value would make the next read start in the wrong place.
TEST(MsgpackReader, MarkerNamesAreDescriptiveAndDistinctPerFamily) {
    const struct {
        std::uint8_t marker;
        const char* name;
    } cases[] = {
        {0x05, "positive fixint (0x05)"}, {0x85, "fixmap (0x85)"},    {0x93, "fixarray (0x93)"},
        {0xa5, "fixstr (0xa5)"},          {0xc0, "nil (0xc0)"},       {0xc1, "reserved (0xc1)"},
        {0xc4, "bin 8 (0xc4)"},           {0xc9, "ext 32 (0xc9)"},    {0xca, "float 32 (0xca)"},
        {0xcf, "uint 64 (0xcf)"},         {0xd0, "int 8 (0xd0)"},     {0xd8, "fixext 16 (0xd8)"},
        {0xdb, "str 32 (0xdb)"},          {0xdc, "array 16 (0xdc)"},  {0xdf, "map 32 (0xdf)"},
        {0xe0, "negative fixint (0xe0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(marker_name(c.marker), c.name);
    std::set<std::string> names;
    for (int m = 0; m < 256; ++m) names.insert(marker_name(static_cast<std::uint8_t>(m)));
    // A set drops duplicates, so 256 entries prove the names distinct. Without the hex suffix,
    // 0x80 to 0x8f would all be "fixmap".
    EXPECT_EQ(names.size(), 256u);
}

TEST(MsgpackReader, HeadersOfNumbers) {
    const auto bytes = hex("d0 ff d1 80 00 d2 ff ff ff fe cf ff ff ff ff ff ff ff ff ca bf 80 00 00 e0");
    Reader r(bytes);
    Header h;
    const std::int64_t ints[] = {-1, -32768, -2};
    for (const auto v : ints) {
        // A failed read ends the test here, because later checks would look at a stale header.
        ASSERT_EQ(r.read_header(h), ReadError::None);
        EXPECT_EQ(h.kind, Kind::Int);
        EXPECT_EQ(h.int_value, v);
    }
    ASSERT_EQ(r.read_header(h), ReadError::None);
    EXPECT_EQ(h.kind, Kind::UInt);
    EXPECT_EQ(h.uint_value, 18446744073709551615ull);
    ASSERT_EQ(r.read_header(h), ReadError::None);
    EXPECT_EQ(h.kind, Kind::Float32);
    EXPECT_EQ(h.float_value, -1.0);
    ASSERT_EQ(r.read_header(h), ReadError::None);
    // 0xe0 is its own value as a signed byte: 224 - 256 = -32.
    EXPECT_EQ(h.int_value, -32);
    EXPECT_EQ(r.read_header(h), ReadError::MarkerEof);
}

TEST(MsgpackReader, SkipsWholeValuesAndStopsAtTheirEnd) {
    // [ {"a": [1, ext]}, bin, str 16, nil ] then a marker that is not read.
    const auto bytes = hex("94 81 a1 61 92 01 c7 02 05 aa bb c4 01 ff da 00 02 68 69 c0 c1");
    Reader r(bytes);
    ASSERT_EQ(r.skip_value(1), ReadError::None);
    // The array takes 20 of the 21 bytes, leaving the reader on the final c1.
    EXPECT_EQ(r.position(), bytes.size() - 1);
    EXPECT_EQ(r.skip_value(1), ReadError::WrongMarker);
    EXPECT_EQ(r.fault_marker(), 0xc1);

    // An empty container at the deepest allowed level, one level too deep.
    std::vector<std::uint8_t> deep(MAX_DEPTH - 1, 0x91);
    // MAX_DEPTH - 1 one-element arrays around an empty one make exactly MAX_DEPTH nested
    // containers.
    deep.push_back(0x90);
    EXPECT_EQ(Reader(deep).skip_value(1), ReadError::None);
    deep.insert(deep.begin(), 0x91);
    EXPECT_EQ(Reader(deep).skip_value(1), ReadError::DepthLimit);
}

}  // namespace
}  // namespace riduridiz::wire::msgpack

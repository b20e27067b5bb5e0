// The descriptor parser over real UPS descriptors and hand-made ones, and reading and writing one field.
#include "devices/hiddescriptorparser.h"
#include "devices/hidreportdescriptor.h"
#include "support/hid_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using hid_fixtures::bytesOf;
using hid_fixtures::loadDescriptor;

// Each usage pairs a page with an id; these name the collections and fields the tests look up.
constexpr HidUsage kUps = hidUsage(0x84, 0x04);
constexpr HidUsage kPowerSummary = hidUsage(0x84, 0x24);
constexpr HidUsage kPresentStatus = hidUsage(0x84, 0x02);
constexpr HidUsage kACPresent = hidUsage(0x85, 0xD0);
constexpr HidUsage kDischarging = hidUsage(0x85, 0x45);
constexpr HidUsage kRemainingCapacity = hidUsage(0x85, 0x66);
constexpr HidUsage kRunTimeToEmpty = hidUsage(0x85, 0x68);
constexpr HidUsage kDelayBeforeShutdown = hidUsage(0x84, 0x57);

// Short names keep each expectation row on one line.
constexpr auto I = HidReportType::Input;
constexpr auto F = HidReportType::Feature;
constexpr auto O = HidReportType::Output;

// Returns the first field matching type, report id and usage, or nullptr when there is none; the
// callers assert on nullptr.
const HidField *find(const HidDescriptor &d, HidReportType type, uint8_t id, HidUsage usage)
{
    for (const HidField &f : d.Fields)
        if (f.Type == type && f.ReportId == id && f.Usage == usage) return &f;
    return nullptr;
}

// Joins the byte vectors in order, so a descriptor can be built from pieces.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// An application collection UPS around the given items.
Bytes ups(const Bytes &items)
{
    // Every field built inside this wrapper has {kUps} as its collection path, as the hand-made
    // rows expect.
    return cat({{0x05, 0x84, 0x09, 0x04, 0xA1, 0x01}, items, {0xC0}});
}

// One expected field: where its bits lie in its report, its logical range, whether it reads signed
// or comes from a constant item, and the usages of the collections around it, outermost first.
struct Expected
{
    HidReportType type;
    uint8_t id;
    HidUsage usage;
    uint32_t offset, size;
    int64_t min, max;
    bool isSigned, constant;
    std::vector<HidUsage> path;
};

// A descriptor fixture by file name, its total field count and a few fields checked in detail.
struct RealRow
{
    const char *file;
    std::size_t fields;
    std::vector<Expected> expected;
};

} // namespace

// Parses each fixture and checks the whole walk: not broken, report ids in use, the UPS
// application usage and the total field count. Each expected field is then checked by type, id and
// usage. The same usage can sit at the same bits in both the Input and the Feature report of one
// id, so every lookup includes the type.
TEST(HidDescriptorParser, FindsTheFieldsOfRealUpsDescriptors)
{
    const std::vector<HidUsage> status = {kUps, kPowerSummary, kPresentStatus};
    const std::vector<HidUsage> summary = {kUps, kPowerSummary};
    const RealRow rows[] = {
        {"apc-back-ups-bk650m2-ch",
         71,
         {// PresentStatus bits, the same layout for Input and Feature of report 0x16
          {I, 0x16, kDischarging, 1, 1, 0, 1, false, false, status},
          {F, 0x16, kACPresent, 2, 1, 0, 1, false, false, status},
          {I, 0x16, hidUsage(0x84, 0x69), 4, 1, 0, 1, false, false, status},
          // a one-byte 25 ff maximum is 255, not -1
          {F, 0x0C, kRemainingCapacity, 0, 8, 0, 255, false, false, summary},
          {F, 0x0F, kRunTimeToEmpty, 0, 16, 0, 65535, false, false, summary},
          // 16 ff ff: a minimum of -1, so the timer reads signed (-1 = idle)
          {F, 0x15, kDelayBeforeShutdown, 0, 16, -1, 32767, true, false, summary},
          {I, 0x13, kACPresent, 0, 8, 0, 1, false, false, summary}}},
        {"apc-back-ups-cs-500",
         35,
         {// a 24-bit charge, then the runtime in the same report
          {F, 0x0C, kRemainingCapacity, 0, 24, 0, 16777214, false, false, summary},
          {I, 0x0C, kRunTimeToEmpty, 24, 16, 0, 65534, false, false, summary}}},
        {"cyberpower-ec850lcd",
         57,
         {// CyberPower puts its status flags in Constant input items
          {I, 0x0B, kACPresent, 0, 1, 0, 1, false, true, status},
          {I, 0x0B, kDischarging, 2, 1, 0, 1, false, true, status},
          {F, 0x0B, kDischarging, 2, 1, 0, 1, false, false, status}}},
        {"eaton-santak-tg-box-850",
         95,
         {{F, 0x01, kACPresent, 0, 1, 0, 1, false, true, status},
          {I, 0x01, kDischarging, 4, 1, 0, 1, false, true, status},
          {I, 0x01, hidUsage(0x84, 0x69), 16, 8, 0, 255, false, true, status},
          {F, 0x06, kRemainingCapacity, 0, 8, 0, 255, false, true, summary},
          {F, 0x06, kRunTimeToEmpty, 8, 32, 0, 2147483647, false, true, summary}}},
    };
    for (const RealRow &row : rows) {
        SCOPED_TRACE(row.file);
        const Bytes bytes = loadDescriptor(row.file);
        ASSERT_FALSE(bytes.empty());
        const HidDescriptor d = parseHidDescriptor(bytes.data(), bytes.size());
        EXPECT_FALSE(d.Broken);
        EXPECT_TRUE(d.UsesReportIds);
        EXPECT_EQ(d.ApplicationUsage(), kUps);
        EXPECT_EQ(d.Fields.size(), row.fields);
        for (const Expected &e : row.expected) {
            SCOPED_TRACE(testing::Message() << "report " << int(e.id) << " usage " << std::hex << e.usage);
            const HidField *f = find(d, e.type, e.id, e.usage);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->BitOffset, e.offset);
            EXPECT_EQ(f->BitSize, e.size);
            EXPECT_EQ(f->LogicalMinimum, e.min);
            EXPECT_EQ(f->LogicalMaximum, e.max);
            EXPECT_EQ(f->Signed, e.isSigned);
            EXPECT_EQ(f->Constant, e.constant);
            EXPECT_EQ(d.CollectionPath(*f), e.path);
        }
        // Every field must carry a nonzero report id and end within the bit length recorded for
        // its type and report.
        for (const HidField &f : d.Fields) {
            EXPECT_NE(f.ReportId, 0);
            EXPECT_LE(f.BitOffset + f.BitSize, d.ReportBits[std::size_t(f.Type)][f.ReportId]);
        }
        // the lengths the device layer uses come from the same walk
        const auto lengths = parseHidReportDescriptor(bytes.data(), bytes.size());
        // The separate length parser must agree that ids are used and must find a feature report
        // longer than one byte.
        ASSERT_TRUE(lengths.has_value());
        EXPECT_TRUE(lengths->UsesReportIds);
        EXPECT_GT(lengths->Feature, 1);
    }
}

// Each answer is the report's bytes after the id, read with the field found in the parsed fixture.
// A field that does not fit entirely in the given bytes reads as nullopt, and bytes past the field
// are ignored. For example, runtime bytes 22 0e read little-endian give 0x0E22 = 3618.
TEST(HidDescriptorParser, ReadsTheReportsRealUnitsAnswered)
{
    const Bytes apc = loadDescriptor("apc-back-ups-bk650m2-ch");
    const HidDescriptor a = parseHidDescriptor(apc.data(), apc.size());
    const Bytes cs = loadDescriptor("apc-back-ups-cs-500");
    const HidDescriptor c = parseHidDescriptor(cs.data(), cs.size());
    const Bytes eaton = loadDescriptor("eaton-santak-tg-box-850");
    const HidDescriptor e = parseHidDescriptor(eaton.data(), eaton.size());
    struct Row
    {
        const char *why;
        const HidDescriptor &d;
        HidReportType type;
        uint8_t id;
        HidUsage usage;
        const char *answer; // the bytes after the id
        // nullopt when the answer ends before the field's last bit.
        std::optional<int64_t> value;
    };
    const Row rows[] = {
        {"APC: ACPresent with Discharging on mains (16 0e 00)", a, F, 0x16, kACPresent, "0e 00", 1},
        {"APC: Discharging", a, F, 0x16, kDischarging, "0e 00", 1},
        {"APC: Charging", a, F, 0x16, hidUsage(0x85, 0x44), "0e 00", 0},
        {"APC: 3 bytes where 5 are declared still hold bit 8", a, F, 0x16, hidUsage(0x85, 0xDB), "0e 01", 1},
        {"APC: runtime 3618 s (0f 22 0e)", a, F, 0x0F, kRunTimeToEmpty, "22 0e", 3618},
        {"APC: runtime cut to one byte is absent", a, F, 0x0F, kRunTimeToEmpty, "22", std::nullopt},
        {"APC: runtime of nothing is absent", a, F, 0x0F, kRunTimeToEmpty, "", std::nullopt},
        {"APC: delay ff ff is -1 (idle)", a, F, 0x15, kDelayBeforeShutdown, "ff ff", -1},
        {"APC: charge ff reads 255, never clamped", a, F, 0x0C, kRemainingCapacity, "ff", 255},
        {"APC CS: 24-bit charge 100", c, I, 0x0C, kRemainingCapacity, "64 00 00 14 0a", 100},
        {"APC CS: runtime 2580 s after it", c, I, 0x0C, kRunTimeToEmpty, "64 00 00 14 0a", 2580},
        {"Eaton: ACPresent from 01 25 00 00", e, F, 0x01, kACPresent, "25 00 00", 1},
        {"Eaton: Discharging", e, F, 0x01, kDischarging, "25 00 00", 0},
        {"Eaton: charge 100", e, F, 0x06, kRemainingCapacity, "64 e0 04 00 00", 100},
        {"Eaton: 32-bit runtime 1248 s", e, F, 0x06, kRunTimeToEmpty, "64 e0 04 00 00", 1248},
        {"Eaton: runtime cut short is absent", e, F, 0x06, kRunTimeToEmpty, "64 e0 04", std::nullopt},
        {"Eaton: a longer answer is read as far as needed", e, F, 0x06, kRunTimeToEmpty,
         "64 e0 04 00 00 77 88", 1248},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        const HidField *f = find(row.d, row.type, row.id, row.usage);
        ASSERT_NE(f, nullptr);
        // Turns the hex text into bytes.
        const Bytes answer = bytesOf(row.answer);
        // an exact-size copy, so ASan sees a read past the answer
        std::unique_ptr<uint8_t[]> exact(new uint8_t[answer.size() + 1]);
        std::copy(answer.begin(), answer.end(), exact.get());
        // Only answer.size() bytes are passed, so the spare byte at the end of the buffer lies
        // outside what the reader is given.
        EXPECT_EQ(readHidField(*f, exact.get(), answer.size()), row.value);
    }
}

// Each descriptor is built from raw items inside ups(). The fields must come out in the listed
// order with every property matching, so the test also fixes the order of listing.
TEST(HidDescriptorParser, HandMadeDescriptors)
{
    struct Row
    {
        const char *why;
        Bytes descriptor;
        // the fields expected, in order: type, id, usage, offset, size, min, max, signed, constant
        std::vector<Expected> fields;
    };
    const Row rows[] = {
        {"Push/Pop restore page, size and range; the usages keep their own page",
         ups({0x75, 0x01, 0x95, 0x01, 0x15, 0x00, 0x25, 0x01, 0xA4, 0x05, 0x85, 0x75, 0x10, 0x27, 0xFF, 0xFF,
              0x00, 0x00, 0x09, 0x68, 0xB1, 0x02, 0xB4, 0x09, 0x69, 0xB1, 0x02}),
         {{F, 0, kRunTimeToEmpty, 0, 16, 0, 65535, false, false, {kUps}},
          {F, 0, hidUsage(0x84, 0x69), 16, 1, 0, 1, false, false, {kUps}}}},
        {"an extended usage carries its own page (APC 0xFF86:0x7D)",
         ups({0x75, 0x08, 0x95, 0x01, 0x0B, 0x7D, 0x00, 0x86, 0xFF, 0x09, 0x57, 0xB1, 0x02}),
         {{F, 0, hidUsage(0xFF86, 0x7D), 0, 8, 0, 0, false, false, {kUps}},
          }},
        {"broken maxima: 25 ff is 255, 26 ff ff is 65535; a negative minimum makes it signed",
         ups({0x05, 0x85, 0x75, 0x08, 0x95, 0x01, 0x15, 0x00, 0x25, 0xFF, 0x09, 0x66, 0x81, 0x02, 0x75, 0x10,
              0x26, 0xFF, 0xFF, 0x09, 0x68, 0x81, 0x02, 0x15, 0xFF, 0x25, 0x7F, 0x75, 0x08, 0x09, 0x2A, 0x81,
              0x02}),
         {{I, 0, kRemainingCapacity, 0, 8, 0, 255, false, false, {kUps}},
          {I, 0, kRunTimeToEmpty, 8, 16, 0, 65535, false, false, {kUps}},
          {I, 0, hidUsage(0x85, 0x2A), 24, 8, -1, 127, true, false, {kUps}}}},
        {"Constant items with a usage are kept; padding without one only takes room",
         ups({0x05, 0x85, 0x75, 0x01, 0x95, 0x01, 0x15, 0x00, 0x25, 0x01, 0x09, 0xD0, 0x81, 0x03, 0x95, 0x07,
              0x81, 0x03, 0x95, 0x01, 0x09, 0x45, 0x81, 0x23}),
         {{I, 0, kACPresent, 0, 1, 0, 1, false, true, {kUps}},
          {I, 0, kDischarging, 8, 1, 0, 1, false, true, {kUps}}}},
        {"a usage range gives one field per element; a count past the usages repeats none",
         ups({0x05, 0x85, 0x75, 0x01, 0x95, 0x05, 0x25, 0x01, 0x19, 0x44, 0x29, 0x46, 0x81, 0x02}),
         {{I, 0, hidUsage(0x85, 0x44), 0, 1, 0, 1, false, false, {kUps}},
          {I, 0, hidUsage(0x85, 0x45), 1, 1, 0, 1, false, false, {kUps}},
          {I, 0, hidUsage(0x85, 0x46), 2, 1, 0, 1, false, false, {kUps}}}},
        {"fields of 0 and of more than 32 bits take their room and are not listed",
         ups({0x05, 0x85, 0x95, 0x01, 0x75, 0x00, 0x09, 0x66, 0x81, 0x02, 0x75, 0x28, 0x09, 0x66, 0x81, 0x02,
              0x75, 0x08, 0x09, 0x66, 0x81, 0x02}),
         {{I, 0, kRemainingCapacity, 40, 8, 0, 0, false, false, {kUps}}}},
        {"a field before the first report id is left out; ids count per report and type",
         ups({0x05, 0x85, 0x75, 0x08, 0x95, 0x01, 0x09, 0x66, 0x81, 0x02, 0x85, 0x02, 0x09, 0x66, 0x81, 0x02,
              0x09, 0x68, 0xB1, 0x02, 0x09, 0x45, 0x81, 0x02}),
         {{I, 2, kRemainingCapacity, 0, 8, 0, 0, false, false, {kUps}},
          {F, 2, kRunTimeToEmpty, 0, 8, 0, 0, false, false, {kUps}},
          {I, 2, kDischarging, 8, 8, 0, 0, false, false, {kUps}}}},
        {"collections nest; an output item has its own bits",
         ups({0x09, 0x24, 0xA1, 0x00, 0x09, 0x02, 0xA1, 0x02, 0x05, 0x85, 0x75, 0x08, 0x95, 0x01, 0x09, 0xD0,
              0x81, 0x02, 0xC0, 0x05, 0x84, 0x09, 0x57, 0x91, 0x02, 0xC0}),
         {{I, 0, kACPresent, 0, 8, 0, 0, false, false, {kUps, kPowerSummary, kPresentStatus}},
          {O, 0, kDelayBeforeShutdown, 0, 8, 0, 0, false, false, {kUps, kPowerSummary}}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        const HidDescriptor d = parseHidDescriptor(row.descriptor.data(), row.descriptor.size());
        EXPECT_FALSE(d.Broken);
        // The count is asserted first, so indexing d.Fields by i stays within the vector.
        ASSERT_EQ(d.Fields.size(), row.fields.size());
        for (std::size_t i = 0; i < row.fields.size(); ++i) {
            const Expected &e = row.fields[i];
            const HidField &f = d.Fields[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(f.Type, e.type);
            EXPECT_EQ(f.ReportId, e.id);
            EXPECT_EQ(f.Usage, e.usage);
            EXPECT_EQ(f.BitOffset, e.offset);
            EXPECT_EQ(f.BitSize, e.size);
            EXPECT_EQ(f.LogicalMinimum, e.min);
            EXPECT_EQ(f.LogicalMaximum, e.max);
            EXPECT_EQ(f.Signed, e.isSigned);
            EXPECT_EQ(f.Constant, e.constant);
            EXPECT_EQ(d.CollectionPath(f), e.path);
        }
    }
}

// Three groups: every prefix of a real descriptor, three descriptors that must be flagged broken,
// and one large descriptor that must still be sound.
TEST(HidDescriptorParser, BrokenDescriptorsAreReadAsFarAsTheyAreSound)
{
    const Bytes apc = loadDescriptor("apc-back-ups-bk650m2-ch");
    const HidDescriptor full = parseHidDescriptor(apc.data(), apc.size());
    // cut at every length: the walk stops where the bytes end, what it found
    // before is what the whole descriptor says there (ASan watches the reads)
    for (std::size_t n = 0; n < apc.size(); ++n) {
        // Copies exactly n bytes into a fresh buffer, so any read past the cut lands outside the
        // data handed over.
        std::unique_ptr<uint8_t[]> cut(new uint8_t[n + 1]);
        std::copy(apc.begin(), apc.begin() + long(n), cut.get());
        const HidDescriptor d = parseHidDescriptor(cut.get(), n);
        ASSERT_TRUE(d.Broken || n < 6) << n; // the first 6 bytes open no collection yet
        // The fields found before the cut must be a prefix of the full list: the same usages and
        // offsets, in the same order.
        ASSERT_LE(d.Fields.size(), full.Fields.size());
        for (std::size_t i = 0; i < d.Fields.size(); ++i) {
            ASSERT_EQ(d.Fields[i].Usage, full.Fields[i].Usage) << n;
            ASSERT_EQ(d.Fields[i].BitOffset, full.Fields[i].BitOffset) << n;
        }
        // A cut descriptor yields no report lengths at all, so the device layer never gets lengths
        // from partial data.
        EXPECT_FALSE(hidReportLengths(d).has_value());
    }

    struct Row
    {
        const char *why;
        Bytes descriptor;
    };
    // 2000 nested collections, far more than the 64 stored collections the check below allows.
    Bytes deep;
    for (int i = 0; i < 2000; ++i)
        deep.insert(deep.end(), {0x09, 0x04, 0xA1, 0x00});
    Bytes manyUsages = {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x75, 0x01, 0x97, 0xFF, 0xFF, 0x00, 0x00};
    for (int i = 0; i < 1500; ++i)
        manyUsages.insert(manyUsages.end(), {0x1A, 0x00, 0x00, 0x2A, 0xFF, 0xFF});
    manyUsages.insert(manyUsages.end(), {0x81, 0x02, 0x81, 0x02, 0x81, 0x02, 0xC0});
    const Row rows[] = {
        {"collections nested without end", deep},
        {"a report of thousands of bytes past 16-bit lengths",
         ups({0x75, 0x20, 0x97, 0x00, 0x00, 0x01, 0x00, 0x09, 0x66, 0x81, 0x02})},
        {"report id 0", ups({0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x09, 0x66, 0x81, 0x02})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        const HidDescriptor d = parseHidDescriptor(row.descriptor.data(), row.descriptor.size());
        // Each descriptor must be flagged broken, and the collection list must still hold 64
        // entries or fewer.
        EXPECT_TRUE(d.Broken);
        EXPECT_LE(d.Collections.size(), 64u);
    }
    // thousands of usage ranges over three items: sound, and the lists stay bounded
    const HidDescriptor many = parseHidDescriptor(manyUsages.data(), manyUsages.size());
    // The descriptor must count as sound, yet the field list must stay at 8192 entries or fewer.
    EXPECT_FALSE(many.Broken);
    EXPECT_LE(many.Fields.size(), 8192u);
}

// Builds bare fields by hand and checks reading against known bits, then writing. The value read
// is written into the bitwise complement of the report; it must read back the same and change no
// bit outside the field.
TEST(HidDescriptorParser, FieldsReadAndWriteTheirBitsOnly)
{
    struct Row
    {
        const char *why;
        uint32_t offset, size;
        bool isSigned;
        const char *report;
        std::optional<int64_t> value;
    };
    // Bits count upward from the least significant bit of the first byte. For example, 40 23 01
    // read little-endian is 0x012340; shifting right by 4 and keeping 16 bits gives 0x1234. Signed
    // fields extend their top bit, so 0e at offset 1 with size 3 takes bits 111, which is -1.
    // Offset 9 with size 8 needs 17 bits, but two bytes hold only 16, so that read gives nullopt.
    const Row rows[] = {
        {"one bit", 3, 1, false, "08", 1},
        {"a nibble across a byte boundary", 6, 4, false, "c0 02", 0xB},
        {"16 bits unaligned", 4, 16, false, "40 23 01", 0x1234},
        {"signed 8 bits", 0, 8, true, "fe", -2},
        {"signed 3 bits", 1, 3, true, "0e", -1},
        {"32 bits unsigned", 0, 32, false, "ff ff ff ff", 0xFFFFFFFFll},
        {"32 bits signed", 8, 32, true, "00 ff ff ff ff", -1},
        {"the last bit just arrives", 15, 1, false, "00 80", 1},
        {"one bit short", 9, 8, false, "ff ff", std::nullopt},
        {"empty answer", 0, 1, false, "", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        HidField f;
        f.BitOffset = row.offset;
        f.BitSize = row.size;
        f.Signed = row.isSigned;
        const Bytes report = bytesOf(row.report);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[report.size() + 1]);
        std::copy(report.begin(), report.end(), exact.get());
        EXPECT_EQ(readHidField(f, exact.get(), report.size()), row.value);

        // writing the value read back over a report of the opposite bits
        // changes the field alone
        Bytes other(report.size());
        // other holds every bit of the report inverted, so a write that touched an outside bit
        // shows up as a difference from other.
        std::transform(report.begin(), report.end(), other.begin(), [](uint8_t b) { return uint8_t(~b); });
        if (row.value) {
            Bytes written = other;
            ASSERT_TRUE(writeHidField(f, written.data(), written.size(), *row.value));
            EXPECT_EQ(readHidField(f, written.data(), written.size()), row.value);
            for (std::size_t bit = 0; bit < written.size() * 8; ++bit) {
                const bool inField = bit >= row.offset && bit < row.offset + row.size;
                // Outside the field, written must equal other at every bit. Inside it, other is
                // the inverse of report, so every bit must differ from other, which means it
                // matches the original report.
                const bool same = ((written[bit / 8] ^ other[bit / 8]) >> (bit % 8) & 1) == 0;
                EXPECT_EQ(same, !inField || ((report[bit / 8] ^ other[bit / 8]) >> (bit % 8) & 1) == 0) << bit;
            }
        } else {
            // When the report is too short to read the field, writing into it must fail as well.
            EXPECT_FALSE(writeHidField(f, other.data(), other.size(), 0));
        }
    }
    // A field wider than 32 bits reads as nullopt even with enough bytes.
    HidField tooWide;
    tooWide.BitSize = 33;
    const uint8_t bytes[8] = {};
    EXPECT_EQ(readHidField(tooWide, bytes, sizeof bytes), std::nullopt);
}

// Odd rounds change four random bytes of the real descriptor; even rounds use 0 to 95 fully random
// bytes. Whatever the parser makes of it, each listed field must be 1 to 32 bits wide and end
// within its report's recorded length. It must also have a nonzero id when ids are used, and a
// collection path of at most 32 entries.
TEST(HidDescriptorParser, RandomBytesStayWithinTheirReports)
{
    // A fixed seed gives every run the same byte sequences, so a failure repeats.
    std::mt19937 rng(20261213);
    const Bytes apc = loadDescriptor("apc-back-ups-bk650m2-ch");
    for (int round = 0; round < 3000; ++round) {
        // a real descriptor with a few bytes changed, then random bytes
        Bytes bytes = round % 2 ? apc : Bytes(rng() % 96);
        for (int i = 0; i < (round % 2 ? 4 : int(bytes.size())); ++i)
            bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        const HidDescriptor d = parseHidDescriptor(bytes.data(), bytes.size());
        for (const HidField &f : d.Fields) {
            ASSERT_GE(f.BitSize, 1u);
            ASSERT_LE(f.BitSize, 32u);
            // The sum is widened to 64 bits so a large offset cannot wrap past the check.
            ASSERT_LE(uint64_t(f.BitOffset) + f.BitSize, d.ReportBits[std::size_t(f.Type)][f.ReportId]);
            if (d.UsesReportIds) {
                ASSERT_NE(f.ReportId, 0);
            }
            ASSERT_LE(d.CollectionPath(f).size(), 32u);
        }
    }
}

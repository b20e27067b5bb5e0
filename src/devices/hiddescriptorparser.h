// The HID report descriptor parser: every field with its report, bit position, usage and collection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

enum class HidReportType : uint8_t { Input = 0, Output = 1, Feature = 2 };

// A usage with its page in the high 16 bits (0x00850066 is Battery System
// RemainingCapacity).
using HidUsage = uint32_t;
constexpr HidUsage hidUsage(uint16_t page, uint16_t id)
{
    return (static_cast<uint32_t>(page) << 16) | id;
}

// One collection; Parent is the index of the enclosing one, -1 at the top.
struct HidCollection
{
    HidUsage Usage = 0;
    uint8_t Kind = 0; // 0 physical, 1 application, 2 logical, ...
    int Parent = -1;
};

// One value in a report: a variable element with its own usage, or the first
// slot of an array (Usage then names the first usage it can select).
struct HidField
{
    HidReportType Type = HidReportType::Input;
    uint8_t ReportId = 0;
    // Bits counted from the first byte after the report id.
    uint32_t BitOffset = 0;
    uint32_t BitSize = 0; // 1 to 32
    HidUsage Usage = 0;
    int64_t LogicalMinimum = 0;
    int64_t LogicalMaximum = 0;
    // Values are sign-extended (the minimum is negative).
    bool Signed = false;
    bool Constant = false;
    bool Variable = true;
    int Collection = -1; // index into HidDescriptor::Collections
};

struct HidDescriptor
{
    std::vector<HidCollection> Collections;
    std::vector<HidField> Fields;
    // Bits of each report, per type and report id (id 0 on a device without ids).
    std::array<std::array<uint32_t, 256>, 3> ReportBits{};
    bool UsesReportIds = false;
    // At least one Input, Output or Feature item was seen.
    bool HasReportItems = false;
    // The bytes ended with a fault (see parseHidDescriptor); what came before
    // it is kept.
    bool Broken = false;

    // Usages of the collections enclosing a field, outermost first.
    std::vector<HidUsage> CollectionPath(const HidField &field) const;
    // The first top-level application collection's usage, 0 when none.
    HidUsage ApplicationUsage() const;
    // Length of a report in bytes, without its id byte.
    std::size_t ReportBytes(HidReportType type, uint8_t id) const;
};

// Walks the short and long items of a report descriptor; never reads outside
// [data, data + size) and never allocates more than a bounded amount whatever
// the bytes say. A truncated item, Pop without Push, unbalanced collections,
// report id 0 or above 255, a report longer than 16-bit lengths allow, an
// unknown global item or nesting deeper than any device needs mark the
// result Broken and end the walk there. Fields of 0 or more than 32 bits
// take their room in the report but are not listed; a field without a report
// id in a descriptor that has ids is left out (its report cannot be told
// apart on the wire).
HidDescriptor parseHidDescriptor(const uint8_t *data, std::size_t size);

// The value of a field in a report whose bytes after the id are data[0..size):
// nothing when the report is shorter than the field (bits that did not arrive
// are absent), never a read past size. Signed fields are sign-extended, others
// read as unsigned; the value is never clamped to the logical range.
std::optional<int64_t> readHidField(const HidField &field, const uint8_t *data, std::size_t size);

// Writes value into the field's bits of data[0..size); false when the report
// is too short to hold them.
bool writeHidField(const HidField &field, uint8_t *data, std::size_t size, int64_t value);

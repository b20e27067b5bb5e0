// Report descriptor walk: global and local item state, collections, and the fields of every main item.
#include "devices/hiddescriptorparser.h"

#include <algorithm>

namespace {

// Item types of the short-item prefix (bits 2-3).
constexpr int kMain = 0;
constexpr int kGlobal = 1;
constexpr int kLocal = 2;

// Main item tags.
constexpr int kInput = 0x8;
constexpr int kOutput = 0x9;
constexpr int kCollection = 0xA;
constexpr int kFeature = 0xB;
constexpr int kEndCollection = 0xC;

// Global item tags.
constexpr int kUsagePage = 0x0;
constexpr int kLogicalMinimum = 0x1;
constexpr int kLogicalMaximum = 0x2;
constexpr int kReportSize = 0x7;
constexpr int kReportId = 0x8;
constexpr int kReportCount = 0x9;
constexpr int kPush = 0xA;
constexpr int kPop = 0xB;
constexpr int kLastKnownGlobal = kPop;

// Local item tags.
constexpr int kUsage = 0x0;
constexpr int kUsageMinimum = 0x1;
constexpr int kUsageMaximum = 0x2;

constexpr uint8_t kLongItemPrefix = 0xFE;

// Report lengths are 16-bit on the wire of the layer above, id byte included.
constexpr uint64_t kMaxReportBits = (0xFFFFull - 1) * 8;
// Limits deep enough for any real device and small enough that garbage cannot
// make the walk allocate much: a real UPS has a few hundred fields, depth 3-4.
constexpr std::size_t kMaxPushDepth = 16;
constexpr std::size_t kMaxCollectionDepth = 32;
constexpr std::size_t kMaxCollections = 4096;
constexpr std::size_t kMaxUsagesPerItem = 1024;
constexpr std::size_t kMaxFields = 8192;
constexpr uint32_t kMaxFieldBits = 32;

// An item's data as it stood in the descriptor, so that it can be decoded
// by the rule its use needs (signed or not).
struct RawValue
{
    uint32_t bits = 0;
    std::size_t size = 0;
};

int64_t asSigned(RawValue v)
{
    switch (v.size) {
    case 1:
        return static_cast<int8_t>(v.bits);
    case 2:
        return static_cast<int16_t>(v.bits);
    case 4:
        return static_cast<int32_t>(v.bits);
    default:
        return 0;
    }
}

int64_t asUnsigned(RawValue v)
{
    return v.bits;
}

struct GlobalState
{
    uint16_t usagePage = 0;
    RawValue logicalMinimum;
    RawValue logicalMaximum;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

struct LocalState
{
    std::vector<HidUsage> usages;
    bool haveMinimum = false;
    HidUsage minimum = 0;

    void add(HidUsage usage)
    {
        if (usages.size() < kMaxUsagesPerItem) usages.push_back(usage);
    }
    // A range adds its usages in order, up to what one item can use.
    void addRange(HidUsage last)
    {
        if (!haveMinimum) return;
        haveMinimum = false;
        if (last < minimum || (last >> 16) != (minimum >> 16)) return;
        for (HidUsage u = minimum; u <= last && usages.size() < kMaxUsagesPerItem; ++u)
            usages.push_back(u);
    }
};

// A local usage of one or two bytes is on the current page; four bytes carry
// their own page (an extended usage).
HidUsage usageOf(RawValue v, uint16_t page)
{
    return v.size == 4 ? v.bits : hidUsage(page, static_cast<uint16_t>(v.bits));
}

class Walker
{
public:
    explicit Walker(HidDescriptor &out) : m_out(out) {}

    // false: the descriptor is broken at this item
    bool item(int type, int tag, RawValue value);
    bool finish();

private:
    bool mainItem(int tag, uint32_t flags);
    bool globalItem(int tag, RawValue value);
    void localItem(int tag, RawValue value);
    bool reportItem(HidReportType type, uint32_t flags);

    HidDescriptor &m_out;
    GlobalState m_global;
    std::vector<GlobalState> m_stack;
    LocalState m_local;
    int m_collection = -1;
    std::size_t m_depth = 0;
};

bool Walker::item(int type, int tag, RawValue value)
{
    switch (type) {
    case kMain:
        return mainItem(tag, value.bits);
    case kGlobal:
        return globalItem(tag, value);
    case kLocal:
        localItem(tag, value);
        return true;
    default:
        return true; // reserved short items carry nothing we use
    }
}

bool Walker::mainItem(int tag, uint32_t flags)
{
    bool ok = true;
    switch (tag) {
    case kInput:
        ok = reportItem(HidReportType::Input, flags);
        break;
    case kOutput:
        ok = reportItem(HidReportType::Output, flags);
        break;
    case kFeature:
        ok = reportItem(HidReportType::Feature, flags);
        break;
    case kCollection:
        if (m_depth >= kMaxCollectionDepth || m_out.Collections.size() >= kMaxCollections) return false;
        m_out.Collections.push_back(
            {m_local.usages.empty() ? 0 : m_local.usages.front(), static_cast<uint8_t>(flags), m_collection});
        m_collection = static_cast<int>(m_out.Collections.size()) - 1;
        ++m_depth;
        break;
    case kEndCollection:
        if (m_depth == 0) return false;
        --m_depth;
        m_collection = m_out.Collections[static_cast<std::size_t>(m_collection)].Parent;
        break;
    default:
        break; // unknown main items carry no report data
    }
    m_local = LocalState();
    return ok;
}

bool Walker::reportItem(HidReportType type, uint32_t flags)
{
    m_out.HasReportItems = true;
    const uint64_t itemBits = static_cast<uint64_t>(m_global.reportSize) * m_global.reportCount;
    uint32_t &sum = m_out.ReportBits[static_cast<std::size_t>(type)][m_global.reportId];
    if (itemBits > kMaxReportBits || sum + itemBits > kMaxReportBits) return false;
    const uint32_t start = sum;
    sum += static_cast<uint32_t>(itemBits);

    const uint32_t size = m_global.reportSize;
    if (size == 0 || size > kMaxFieldBits || m_local.usages.empty()) return true; // room, no readable value

    HidField field;
    field.Type = type;
    field.ReportId = static_cast<uint8_t>(m_global.reportId);
    field.BitSize = size;
    field.Constant = (flags & 0x01) != 0;
    field.Variable = (flags & 0x02) != 0;
    field.Collection = m_collection;
    // The minimum's sign says how values read; a maximum below the minimum
    // is a mis-encoded unsigned one (a one-byte ff meant 255, not -1).
    field.LogicalMinimum = asSigned(m_global.logicalMinimum);
    field.LogicalMaximum = asSigned(m_global.logicalMaximum);
    if (field.LogicalMaximum < field.LogicalMinimum) field.LogicalMaximum = asUnsigned(m_global.logicalMaximum);
    field.Signed = field.LogicalMinimum < 0;

    // An array lists its choices as usages and fills its slots with them:
    // one field for the first slot. A variable item gives each element its
    // usage; elements past the last usage repeat it and are left out, so
    // each usage is read from one place in a report.
    const std::size_t elements =
        field.Variable ? std::min<std::size_t>(m_global.reportCount, m_local.usages.size())
                       : std::min<std::size_t>(m_global.reportCount, 1);
    for (std::size_t i = 0; i < elements && m_out.Fields.size() < kMaxFields; ++i) {
        field.Usage = m_local.usages[i];
        field.BitOffset = start + static_cast<uint32_t>(i) * size;
        m_out.Fields.push_back(field);
    }
    return true;
}

bool Walker::globalItem(int tag, RawValue value)
{
    switch (tag) {
    case kUsagePage:
        m_global.usagePage = static_cast<uint16_t>(value.bits);
        break;
    case kLogicalMinimum:
        m_global.logicalMinimum = value;
        break;
    case kLogicalMaximum:
        m_global.logicalMaximum = value;
        break;
    case kReportSize:
        m_global.reportSize = value.bits;
        break;
    case kReportCount:
        m_global.reportCount = value.bits;
        break;
    case kReportId:
        if (value.bits == 0 || value.bits > 255) return false;
        m_global.reportId = value.bits;
        m_out.UsesReportIds = true;
        break;
    case kPush:
        if (m_stack.size() >= kMaxPushDepth) return false;
        m_stack.push_back(m_global);
        break;
    case kPop:
        if (m_stack.empty()) return false;
        m_global = m_stack.back();
        m_stack.pop_back();
        break;
    default:
        // physical range, unit exponent and unit are known and unused
        return tag <= kLastKnownGlobal;
    }
    return true;
}

void Walker::localItem(int tag, RawValue value)
{
    switch (tag) {
    case kUsage:
        m_local.add(usageOf(value, m_global.usagePage));
        break;
    case kUsageMinimum:
        m_local.haveMinimum = true;
        m_local.minimum = usageOf(value, m_global.usagePage);
        break;
    case kUsageMaximum:
        m_local.addRange(usageOf(value, m_global.usagePage));
        break;
    default:
        break; // designators, strings, delimiters: nothing we read
    }
}

bool Walker::finish()
{
    if (m_out.UsesReportIds) {
        // a field before the first report id cannot be told apart on the wire
        std::erase_if(m_out.Fields, [](const HidField &f) { return f.ReportId == 0; });
    }
    return m_depth == 0;
}

} // namespace

HidDescriptor parseHidDescriptor(const uint8_t *data, std::size_t size)
{
    HidDescriptor out;
    if (data == nullptr && size != 0) {
        out.Broken = true;
        return out;
    }
    Walker walker(out);
    std::size_t pos = 0;
    while (pos < size) {
        const uint8_t prefix = data[pos];
        if (prefix == kLongItemPrefix) {
            // 0xFE, data size, long tag, then the data: no meaning for reports
            if (size - pos < 3 || size - pos - 3 < data[pos + 1]) {
                out.Broken = true;
                break;
            }
            pos += 3 + std::size_t(data[pos + 1]);
            continue;
        }
        RawValue value;
        value.size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (size - pos - 1 < value.size) {
            out.Broken = true;
            break;
        }
        for (std::size_t i = 0; i < value.size; ++i)
            value.bits |= static_cast<uint32_t>(data[pos + 1 + i]) << (8 * i);
        pos += 1 + value.size;
        if (!walker.item((prefix >> 2) & 3, prefix >> 4, value)) {
            out.Broken = true;
            break;
        }
    }
    if (!walker.finish()) out.Broken = true;
    return out;
}

std::vector<HidUsage> HidDescriptor::CollectionPath(const HidField &field) const
{
    std::vector<HidUsage> path;
    // parents always come before their children, so the walk ends
    for (int c = field.Collection; c >= 0 && static_cast<std::size_t>(c) < Collections.size();
         c = Collections[static_cast<std::size_t>(c)].Parent)
        path.push_back(Collections[static_cast<std::size_t>(c)].Usage);
    std::reverse(path.begin(), path.end());
    return path;
}

HidUsage HidDescriptor::ApplicationUsage() const
{
    for (const HidCollection &c : Collections)
        if (c.Parent < 0 && c.Kind == 1) return c.Usage;
    return 0;
}

std::size_t HidDescriptor::ReportBytes(HidReportType type, uint8_t id) const
{
    return (ReportBits[static_cast<std::size_t>(type)][id] + 7) / 8;
}

std::optional<int64_t> readHidField(const HidField &field, const uint8_t *data, std::size_t size)
{
    if (field.BitSize == 0 || field.BitSize > kMaxFieldBits || data == nullptr) return std::nullopt;
    const uint64_t end = uint64_t(field.BitOffset) + field.BitSize;
    if (end > uint64_t(size) * 8) return std::nullopt;
    uint64_t raw = 0;
    for (uint32_t i = 0; i < field.BitSize; ++i) {
        const uint64_t bit = uint64_t(field.BitOffset) + i;
        raw |= uint64_t((data[bit / 8] >> (bit % 8)) & 1) << i;
    }
    if (field.Signed && field.BitSize < 64 && (raw >> (field.BitSize - 1)) != 0)
        return static_cast<int64_t>(raw) - (int64_t(1) << field.BitSize);
    return static_cast<int64_t>(raw);
}

bool writeHidField(const HidField &field, uint8_t *data, std::size_t size, int64_t value)
{
    if (field.BitSize == 0 || field.BitSize > kMaxFieldBits || data == nullptr) return false;
    if (uint64_t(field.BitOffset) + field.BitSize > uint64_t(size) * 8) return false;
    const uint64_t raw = static_cast<uint64_t>(value);
    for (uint32_t i = 0; i < field.BitSize; ++i) {
        const uint64_t bit = uint64_t(field.BitOffset) + i;
        const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
        if ((raw >> i) & 1)
            data[bit / 8] |= mask;
        else
            data[bit / 8] &= static_cast<uint8_t>(~mask);
    }
    return true;
}

// Report lengths from the descriptor parser's report sizes.
#include "devices/hidreportdescriptor.h"

#include "devices/hiddescriptorparser.h"

namespace {

// Takes the largest bit count over all 256 report ids, rounds it up to whole bytes and adds one
// byte for the report id; for example, a longest report of 12 bits gives (12 + 7) / 8 = 2, plus 1,
// which is 3.
int lengthOf(const std::array<uint32_t, 256> &bits)
{
    uint32_t longest = 0;
    for (uint32_t b : bits)
        if (b > longest) longest = b;
    return longest == 0 ? 0 : static_cast<int>((longest + 7) / 8) + 1;
}

} // namespace

std::optional<HidReportLengths> hidReportLengths(const HidDescriptor &descriptor)
{
    // A broken descriptor, or one with no report item, gives no lengths at all rather than lengths
    // of zero.
    if (descriptor.Broken || !descriptor.HasReportItems) return std::nullopt;
    HidReportLengths lengths;
    lengths.Input = lengthOf(descriptor.ReportBits[0]);
    lengths.Output = lengthOf(descriptor.ReportBits[1]);
    lengths.Feature = lengthOf(descriptor.ReportBits[2]);
    lengths.UsesReportIds = descriptor.UsesReportIds;
    return lengths;
}

std::optional<HidReportLengths> parseHidReportDescriptor(const uint8_t *data, std::size_t size)
{
    return hidReportLengths(parseHidDescriptor(data, size));
}

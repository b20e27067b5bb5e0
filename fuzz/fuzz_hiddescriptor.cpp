// The descriptor parser and the field reader over arbitrary bytes: fields inside their reports, reads inside the answer.
#include "devices/hiddescriptorparser.h"
#include "devices/hidreportdescriptor.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::size_t descriptorSize = in.ConsumeIntegralInRange<std::size_t>(0, in.remaining_bytes());
    // exact-size copies, so a read past either end is seen
    const std::vector<uint8_t> descriptor = in.ConsumeBytes<uint8_t>(descriptorSize);
    const std::vector<uint8_t> answer = in.ConsumeRemainingBytes<uint8_t>();

    const HidDescriptor d = parseHidDescriptor(descriptor.data(), descriptor.size());
    FUZZ_CHECK(d.Fields.size() <= 8192 && d.Collections.size() <= 4096);
    const auto lengths = hidReportLengths(d);
    FUZZ_CHECK(lengths.has_value() == (!d.Broken && d.HasReportItems));

    for (const HidField &f : d.Fields) {
        FUZZ_CHECK(f.BitSize >= 1 && f.BitSize <= 32);
        const uint64_t end = uint64_t(f.BitOffset) + f.BitSize;
        FUZZ_CHECK(end <= d.ReportBits[std::size_t(f.Type)][f.ReportId]);
        FUZZ_CHECK(!d.UsesReportIds || f.ReportId != 0);
        FUZZ_CHECK(f.Signed == (f.LogicalMinimum < 0));
        FUZZ_CHECK(f.LogicalMaximum >= f.LogicalMinimum || f.LogicalMaximum >= 0);
        FUZZ_CHECK(d.CollectionPath(f).size() <= 32);
        if (lengths) {
            const int declared = f.Type == HidReportType::Input    ? lengths->Input
                                 : f.Type == HidReportType::Output ? lengths->Output
                                                                   : lengths->Feature;
            FUZZ_CHECK(uint64_t(declared - 1) * 8 >= end);
        }

        // the answer is whatever the device sent: a value only when its bits arrived
        const std::optional<int64_t> value = readHidField(f, answer.data(), answer.size());
        FUZZ_CHECK(value.has_value() == (end <= uint64_t(answer.size()) * 8));
        if (!value) continue;
        if (f.Signed) {
            FUZZ_CHECK(*value >= -(int64_t(1) << (f.BitSize - 1)) && *value < (int64_t(1) << (f.BitSize - 1)));
        } else {
            FUZZ_CHECK(*value >= 0 && *value < (int64_t(1) << f.BitSize));
        }
        // writing the value back changes nothing; writing another changes only the field
        std::vector<uint8_t> copy = answer;
        FUZZ_CHECK(writeHidField(f, copy.data(), copy.size(), *value));
        FUZZ_CHECK(copy == answer);
        FUZZ_CHECK(writeHidField(f, copy.data(), copy.size(), ~*value));
        FUZZ_CHECK(readHidField(f, copy.data(), copy.size()) != value);
        FUZZ_CHECK(writeHidField(f, copy.data(), copy.size(), *value));
        FUZZ_CHECK(copy == answer);
    }
    return 0;
}

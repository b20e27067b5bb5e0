// Reading the hex files of real report descriptors.
#include "support/hid_fixtures.h"

#include <fstream>
#include <sstream>

namespace hid_fixtures {

const std::vector<std::string> &realUpsNames()
{
    // Built once, on the first call, and shared by every later call.
    static const std::vector<std::string> names = {"apc-back-ups-bk650m2-ch", "apc-back-ups-cs-500",
                                                   "cyberpower-ec850lcd", "eaton-santak-tg-box-850"};
    return names;
}

std::vector<uint8_t> bytesOf(const std::string &hex)
{
    std::vector<uint8_t> bytes;
    std::istringstream in(hex);
    std::string pair;
    // Words are split on any whitespace and each is read as base 16, so "16 0e 00" gives the bytes
    // 0x16, 0x0e, 0x00; std::stoul throws on a word that is not hex.
    while (in >> pair)
        bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    return bytes;
}

std::vector<uint8_t> loadDescriptor(const std::string &stem)
{
    return loadDescriptorFile(std::string(KESTRAVA_TEST_DATA) + "/hid/" + stem + ".hex");
}

std::vector<uint8_t> loadDescriptorFile(const std::string &path)
{
    // A file that does not open yields no lines, so the result is empty.
    std::ifstream file(path);
    std::vector<uint8_t> bytes;
    std::string line;
    while (std::getline(file, line)) {
        // Only the first character is checked, so only whole lines starting with '#' are skipped.
        if (line.empty() || line[0] == '#') continue;
        const std::vector<uint8_t> part = bytesOf(line);
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

} // namespace hid_fixtures

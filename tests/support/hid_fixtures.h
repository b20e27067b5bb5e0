// The report descriptors of real UPS models kept in tests/data/hid, read from their hex files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hid_fixtures {

// The four real descriptors, by file stem (apc-back-ups-bk650m2-ch, ...).
const std::vector<std::string> &realUpsNames();

// The bytes of tests/data/hid/<stem>.hex: hex pairs, '#' lines are comments.
// Empty when the file cannot be read.
std::vector<uint8_t> loadDescriptor(const std::string &stem);

// The same for a file anywhere; empty when it cannot be read. Throws
// std::invalid_argument on a word that is not hex.
std::vector<uint8_t> loadDescriptorFile(const std::string &path);

// Hex pairs separated by blanks ("16 0e 00") as bytes.
std::vector<uint8_t> bytesOf(const std::string &hex);

} // namespace hid_fixtures

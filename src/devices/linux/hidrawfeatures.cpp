// HIDIOCGFEATURE and HIDIOCSFEATURE on a hidraw node (report id in byte 0, the answer's length returned).
#include "devices/linux/hidrawfeatures.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

std::unique_ptr<THidFeatureChannel> THidFeatureChannel::Open(const QByteArray &node)
{
    int fd;
    do {
        fd = ::open(node.constData(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    return std::unique_ptr<THidFeatureChannel>(new THidFeatureChannel(fd));
}

THidFeatureChannel::~THidFeatureChannel()
{
    ::close(m_fd);
}

int THidFeatureChannel::GetFeature(uint8_t *buffer, std::size_t capacity)
{
    // the ioctl's size field has 14 bits
    if (buffer == nullptr || capacity == 0 || capacity > 0x3FFF) return -1;
    int n;
    do {
        n = ::ioctl(m_fd, HIDIOCGFEATURE(capacity), buffer);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool THidFeatureChannel::SetFeature(const uint8_t *report, std::size_t size)
{
    if (report == nullptr || size == 0 || size > 0x3FFF) return false;
    int n;
    do {
        // the kernel's macro takes a non-const pointer; the report is only read
        n = ::ioctl(m_fd, HIDIOCSFEATURE(size), const_cast<uint8_t *>(report));
    } while (n < 0 && errno == EINTR);
    return n == static_cast<int>(size);
}

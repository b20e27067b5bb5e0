// Feature reports of a hidraw node: GET_REPORT and SET_REPORT through a descriptor of their own.
#pragma once

#include "devices/hiddevice.h"

#include <QByteArray>

// Owns its own descriptor of the node, so the poll thread's requests never
// wait behind the read thread's or the window's use of the device, and a
// request still hanging when the device is released closes nothing under it.
class THidFeatureChannel final : public HidFeatureChannel
{
public:
    // Nothing when the node cannot be opened for reading and writing.
    static std::unique_ptr<THidFeatureChannel> Open(const QByteArray &node);
    ~THidFeatureChannel() override;

    int GetFeature(uint8_t *buffer, std::size_t capacity) override;
    bool SetFeature(const uint8_t *report, std::size_t size) override;

private:
    explicit THidFeatureChannel(int fd) : m_fd(fd) {}
    int m_fd;
};

#pragma once

#include "base/ComplaintLimiter.h"
#include "base/Crc16.h"
#include "devices/QvLog.h"

#include <cstdint>

// The receive side of the serial device bus. Bytes go in one at a time, in as many reads as
// they arrive; a device frame (start byte 0x3B or 0x3C) whose CRC checks out hands its packet
// (the frame without its first three and last two bytes) to the sink. The transmitter's own
// frames (0x3D, 0x3E) are checked and dropped. The frame is collected in a fixed buffer: the
// length byte is at most 255.
class SerialFrameParser
{
public:
    enum State : uint8_t { IDLE, TYPE, LENGTH, PAYLOAD };

    // Drops counted per cause, and the packets delivered.
    struct Counters
    {
        uint32_t delivered = 0;
        uint32_t masterFrames = 0;
        uint32_t crcErrors = 0;
        uint32_t shortFrames = 0;
        uint32_t unknownTypes = 0;
        uint32_t strayBytes = 0;
    };

    void reset()
    {
        state_ = IDLE;
        size_ = 0;
        remaining_ = 0;
        lengthBytes_ = 0;
        lengthSeen_ = 0;
        master_ = false;
    }

    // The sink is called as sink(packet, length) for every good device frame.
    template <typename Sink>
    void feed(const unsigned char* bytes, int count, Sink&& sink)
    {
        for (int i = 0; i < count; ++i)
            feed(bytes[i], sink);
    }

    template <typename Sink>
    void feed(unsigned char byte, Sink&& sink)
    {
        switch (state_) {
        case IDLE:
            if (byte == 0x3B || byte == 0x3C || byte == 0x3D || byte == 0x3E) {
                master_ = byte >= 0x3D;
                size_ = 0;
                remaining_ = 0;
                frame_[size_++] = byte;
                state_ = TYPE;
            } else {
                ++counters.strayBytes;
            }
            break;
        case TYPE:
            frame_[size_++] = byte;
            lengthBytes_ = byte == 1 || byte == 3 ? 1 : (byte == 2 ? 2 : 0);
            lengthSeen_ = 0;
            remaining_ = 0;
            if (lengthBytes_ == 0) {
                ++counters.unknownTypes;
                state_ = IDLE;
            } else {
                state_ = LENGTH;
            }
            break;
        case LENGTH:
            frame_[size_++] = byte;
            if (lengthSeen_ == 0)
                remaining_ = byte;
            if (++lengthSeen_ < lengthBytes_)
                break;
            if (remaining_ < 8) {
                ++counters.shortFrames;
                remaining_ = 0;
                state_ = IDLE;
            } else {
                remaining_ = static_cast<uint16_t>(remaining_ - 2 - lengthBytes_);
                state_ = PAYLOAD;
            }
            break;
        case PAYLOAD:
            frame_[size_++] = byte;
            if (--remaining_ > 0)
                break;
            state_ = IDLE;
            if (getCrc16Init(frame_, size_, 0) != 0) {
                ++counters.crcErrors;
                // Garbage on the line fails frame after frame: one dump a second at most.
                uint32_t times = 0;
                if (crcComplaints_.allow(&times))
                    printbuffer("CRC Error: ", frame_, static_cast<unsigned char>(size_), times);
            } else if (master_) {
                ++counters.masterFrames;
            } else {
                ++counters.delivered;
                sink(frame_ + 3, static_cast<unsigned char>(size_ - 5));
            }
            break;
        }
    }

    State state() const { return state_; }

    Counters counters;

private:
    // A frame is at most 255 bytes: its length byte counts them all.
    unsigned char frame_[256] = {};
    uint16_t size_ = 0;
    uint16_t remaining_ = 0;
    uint16_t lengthBytes_ = 0;
    uint16_t lengthSeen_ = 0;
    State state_ = IDLE;
    bool master_ = false;
    ComplaintLimiter crcComplaints_;
};

#pragma once

#include <compare>
#include <cstdint>
#include <ostream>

namespace tavvik {

// A number of frames: a length, or the distance between two positions on one
// timeline. Counts compare and move positions; they are not seconds, and
// become them only through a sample rate. A plain value; any thread.
class FrameCount {
public:
    constexpr FrameCount() = default;
    constexpr explicit FrameCount(std::int64_t frames) : frames_(frames) {}

    constexpr std::int64_t count() const { return frames_; }

    friend constexpr auto operator<=>(FrameCount, FrameCount) = default;

private:
    std::int64_t frames_ = 0;
};

// A frame on one timeline (the device's or a player's), counted from that
// timeline's frame 0. A position moves by a count, and two positions differ
// by one; positions never add. A plain value; any thread.
class FramePosition {
public:
    constexpr FramePosition() = default;
    constexpr explicit FramePosition(std::int64_t frame) : frame_(frame) {}

    constexpr std::int64_t frame() const { return frame_; }

    constexpr FramePosition& operator+=(FrameCount count)
    {
        frame_ += count.count();
        return *this;
    }
    friend constexpr FramePosition operator+(FramePosition position, FrameCount count)
    {
        return FramePosition{position.frame_ + count.count()};
    }
    friend constexpr FrameCount operator-(FramePosition a, FramePosition b)
    {
        return FrameCount{a.frame_ - b.frame_};
    }
    friend constexpr auto operator<=>(FramePosition, FramePosition) = default;

    friend std::ostream& operator<<(std::ostream& out, FramePosition position)
    {
        return out << "frame " << position.frame_;
    }

private:
    std::int64_t frame_ = 0;
};

// A frame position with the rate of its timeline. A plain value; any thread.
struct AudioTime {
    FramePosition sampleTime;
    double sampleRate = 44100.0;

    friend bool operator==(const AudioTime&, const AudioTime&) = default;
};

} // namespace tavvik

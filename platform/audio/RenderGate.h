#pragma once

#include "platform/audio/AudioDevice.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

namespace tavvik {

// Where a device's audio thread finds the source it renders, so that the main
// thread can hand one over or take it back without a lock shared with that
// thread. open/close are for the main thread; render is for the audio thread
// and is wait-free.
class RenderGate {
public:
    void open(RenderSource& source) { source_.store(&source, std::memory_order_seq_cst); }

    // After it returns the source is not called again. It waits only for a
    // render already under way (one cycle's mixing, microseconds), never for
    // the sound server.
    void close()
    {
        source_.store(nullptr, std::memory_order_seq_cst);
        while (rendering_.load(std::memory_order_seq_cst)) {
            std::this_thread::yield();
        }
    }

    bool isOpen() const { return source_.load(std::memory_order_acquire) != nullptr; }

    // Renders from the source, or silence while the gate is closed. Returns
    // whether a source was pulled.
    bool render(float* out, std::uint32_t frames) noexcept
    {
        // Marked before the source is read (both sequentially consistent), so
        // a close() that saw no render under way also hides the source here.
        rendering_.store(true, std::memory_order_seq_cst);
        RenderSource* source = source_.load(std::memory_order_seq_cst);
        if (source != nullptr) {
            source->render(out, frames);
        } else {
            std::fill_n(out, frames, 0.0F);
        }
        rendering_.store(false, std::memory_order_release);
        return source != nullptr;
    }

    // Moves the source on by `frames` it will never play (a cycle the server
    // missed), so that later samples keep their frames.
    void skip(std::uint32_t frames) noexcept
    {
        rendering_.store(true, std::memory_order_seq_cst);
        if (RenderSource* source = source_.load(std::memory_order_seq_cst)) {
            source->skip(frames);
        }
        rendering_.store(false, std::memory_order_release);
    }

private:
    std::atomic<RenderSource*> source_{nullptr};
    std::atomic<bool> rendering_{false};
};

} // namespace tavvik

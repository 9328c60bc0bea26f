/*
 * Keeps pending work in one map ordered by due time, then sequence number, and runs it from the
 * front as advance() moves the clock. Tasks and timers queue callbacks through schedule() and keep
 * the returned key to withdraw them. They reach the loop through a weak pointer to a shared cell
 * holding its address, which the destructor nulls, so a handle may outlive the loop.
 */
#include "testing/doubles/VirtualMainLoop.h"

#include <algorithm>
#include <utility>

namespace tavvik {

class VirtualMainLoop::Task final : public MainThreadTask, public std::enable_shared_from_this<Task> {
public:
    explicit Task(std::weak_ptr<VirtualMainLoop*> loop) : loop_(std::move(loop)) {}

    // A negative wait counts as zero, and a wait begun after cancel() is due at once; either way
    // the resume runs from advance(), not inside this call. With the loop gone it is dropped
    // unrun.
    void sleep(Nanoseconds wait, Resume resume) override
    {
        VirtualMainLoop* loop = this->loop();
        if (loop == nullptr) {
            return;
        }
        resume_ = std::move(resume);
        const Nanoseconds due = cancelled_ ? loop->now_ : loop->now_ + std::max(wait, Nanoseconds::zero());
        scheduleResume(*loop, due);
    }

    void cancel() override
    {
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
        VirtualMainLoop* loop = this->loop();
        if (loop != nullptr && pending_) {
            // The wait ends now; the task sees the mark when it resumes.
            loop->unschedule(*pending_);
            // Queued, not called here: a wait due at 10 and cancelled at 2 resumes at 2, on the
            // next advance().
            scheduleResume(*loop, loop->now_);
        }
    }

    bool isCancelled() const override { return cancelled_; }

private:
    VirtualMainLoop* loop() const
    {
        const auto self = loop_.lock();
        return self ? *self : nullptr;
    }

    void scheduleResume(VirtualMainLoop& loop, Nanoseconds due)
    {
        // The captured pointer keeps the task alive while it waits, even if its handle is dropped.
        pending_ = loop.schedule(due, [task = shared_from_this()] {
            // Key and resume are both cleared before the call, because the resume may call sleep()
            // again, which sets them anew.
            task->pending_.reset();
            auto resume = std::exchange(task->resume_, nullptr);
            if (resume) {
                resume(*task);
            }
        });
    }

    std::weak_ptr<VirtualMainLoop*> loop_;
    Resume resume_;
    std::optional<Key> pending_;
    bool cancelled_ = false;
};

class VirtualMainLoop::Timer final : public RepeatingTimer {
public:
    Timer(VirtualMainLoop& loop, Nanoseconds period, Callback tick)
        : state_(std::make_shared<State>(State{loop.self_, period, std::move(tick), {}, true}))
    {
        // The first tick comes a full period after the start: period 10 started at 5 ticks at 15,
        // 25, 35.
        scheduleNext(state_, loop.now_ + period);
    }

    ~Timer() override { invalidate(); }

    void invalidate() override
    {
        if (!state_->active) {
            return;
        }
        state_->active = false;
        if (const auto self = state_->loop.lock(); self && *self) {
            (*self)->unschedule(state_->pending);
        }
    }

private:
    struct State {
        std::weak_ptr<VirtualMainLoop*> loop;
        Nanoseconds period;
        Callback tick;
        Key pending;
        bool active;
    };

    static void scheduleNext(const std::shared_ptr<State>& state, Nanoseconds due)
    {
        const auto self = state->loop.lock();
        if (!self || !*self) {
            return;
        }
        // The next tick is queued before this one runs, so an invalidate() from inside the tick
        // finds its key in `pending` and withdraws it.
        state->pending = (*self)->schedule(due, [state, due] {
            if (!state->active) {
                return;
            }
            // Ticks stay on their grid; a tick never drifts by the work before it.
            scheduleNext(state, due + state->period);
            state->tick();
        });
    }

    // Shared with the queued callback, so a tick may destroy its own timer.
    std::shared_ptr<State> state_;
};

VirtualMainLoop::VirtualMainLoop() : self_(std::make_shared<VirtualMainLoop*>(this)) {}

VirtualMainLoop::~VirtualMainLoop()
{
    *self_ = nullptr;
    // Pending work may own tasks whose destructors must not reach back in.
    auto queue = std::move(queue_);
    queue.clear();
}

std::unique_ptr<RepeatingTimer> VirtualMainLoop::startRepeatingTimer(Nanoseconds period, Nanoseconds,
                                                                     Callback tick)
{
    return std::make_unique<Timer>(*this, period, std::move(tick));
}

TaskHandle VirtualMainLoop::startTask(Nanoseconds wait, MainThreadTask::Resume resume)
{
    auto task = std::make_shared<Task>(self_);
    task->sleep(wait, std::move(resume));
    return task;
}

void VirtualMainLoop::post(Callback work)
{
    schedule(now_, std::move(work));
}

void VirtualMainLoop::advance(Nanoseconds duration)
{
    // The clock never runs backwards.
    const Nanoseconds target = now_ + std::max(duration, Nanoseconds::zero());
    while (!queue_.empty() && queue_.begin()->first.first <= target) {
        // Taken out before it runs, so the callback may schedule or unschedule freely; what it
        // adds up to the target still runs in this call.
        auto item = queue_.extract(queue_.begin());
        now_ = std::max(now_, item.key().first);
        item.mapped()();
    }
    now_ = target;
}

std::optional<Nanoseconds> VirtualMainLoop::nextDueTime() const
{
    if (queue_.empty()) {
        return std::nullopt;
    }
    return queue_.begin()->first.first;
}

VirtualMainLoop::Key VirtualMainLoop::schedule(Nanoseconds due, Callback work)
{
    // The sequence number makes keys unique, so work due at the same time is not displaced.
    const Key key{due, ++sequence_};
    queue_.emplace(key, std::move(work));
    return key;
}

void VirtualMainLoop::unschedule(const Key& key)
{
    queue_.erase(key);
}

} // namespace tavvik

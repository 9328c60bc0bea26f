#include "platform/runtime/qt/QtMainLoop.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <functional>
#include <unordered_map>
#include <utility>

namespace tavvik {

namespace {

// Qt's timers count whole milliseconds; rounding up keeps a wait from ending
// early. A wait below zero ends at once.
std::chrono::milliseconds toTimerInterval(Nanoseconds wait)
{
    return std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, Nanoseconds::zero()));
}

} // namespace

// Owns the loop's timers and runs the tasks' waits on timer ids of its own:
// a wait allocates no timer object and leaves nothing to delete afterwards.
class QtMainLoop::Context final : public QObject {
public:
    using Wake = std::function<void()>;

    int startWait(Nanoseconds wait, Wake wake)
    {
        const int id = startTimer(toTimerInterval(wait), Qt::PreciseTimer);
        if (id != 0) {
            waits_.emplace(id, std::move(wake));
        }
        return id;
    }

    void endWait(int id)
    {
        if (waits_.erase(id) != 0) {
            killTimer(id);
        }
    }

protected:
    void timerEvent(QTimerEvent* event) override
    {
        const auto found = waits_.find(event->timerId());
        if (found == waits_.end()) {
            QObject::timerEvent(event);
            return;
        }
        killTimer(found->first);
        const Wake wake = std::move(found->second);
        waits_.erase(found);
        wake();
    }

private:
    std::unordered_map<int, Wake> waits_;
};

class QtMainLoop::Task final : public MainThreadTask, public std::enable_shared_from_this<Task> {
public:
    explicit Task(Context* context) : context_(context) {}

    void sleep(Nanoseconds wait, Resume resume) override
    {
        if (context_.isNull()) {
            return;
        }
        resume_ = std::move(resume);
        const auto waitId = ++waitId_;
        auto fire = [task = shared_from_this(), waitId] { task->resumeWait(waitId); };
        if (cancelled_) {
            QMetaObject::invokeMethod(context_, std::move(fire), Qt::QueuedConnection);
        } else {
            timerId_ = context_->startWait(wait, std::move(fire));
        }
    }

    void cancel() override
    {
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
        if (resume_ && !context_.isNull()) {
            // End the wait now, and drop its timer so that it wakes nobody later.
            context_->endWait(std::exchange(timerId_, 0));
            const auto waitId = ++waitId_;
            QMetaObject::invokeMethod(
                context_, [task = shared_from_this(), waitId] { task->resumeWait(waitId); },
                Qt::QueuedConnection);
        }
    }

    bool isCancelled() const override { return cancelled_; }

private:
    void resumeWait(std::uint64_t waitId)
    {
        if (waitId != waitId_) {
            return;
        }
        timerId_ = 0;
        auto resume = std::exchange(resume_, nullptr);
        if (resume) {
            resume(*this);
        }
    }

    QPointer<Context> context_;
    Resume resume_;
    std::uint64_t waitId_ = 0;
    int timerId_ = 0;
    bool cancelled_ = false;
};

class QtMainLoop::Timer final : public RepeatingTimer {
public:
    Timer(QObject* context, Nanoseconds period, Callback tick) : timer_(new QTimer(context))
    {
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setInterval(toTimerInterval(period));
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(tick));
        timer_->start();
    }

    ~Timer() override { invalidate(); }

    void invalidate() override
    {
        if (!timer_.isNull()) {
            timer_->stop();
            // Deferred, so a tick may invalidate its own timer.
            timer_->deleteLater();
            timer_.clear();
        }
    }

private:
    QPointer<QTimer> timer_;
};

QtMainLoop::QtMainLoop() : context_(std::make_unique<Context>()) {}

QtMainLoop::~QtMainLoop() = default;

std::unique_ptr<RepeatingTimer> QtMainLoop::startRepeatingTimer(Nanoseconds period, Nanoseconds,
                                                                Callback tick)
{
    // A precise timer keeps within a millisecond, inside any tolerance callers give.
    return std::make_unique<Timer>(context_.get(), period, std::move(tick));
}

TaskHandle QtMainLoop::startTask(Nanoseconds wait, MainThreadTask::Resume resume)
{
    auto task = std::make_shared<Task>(context_.get());
    task->sleep(wait, std::move(resume));
    return task;
}

void QtMainLoop::post(Callback work)
{
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

} // namespace tavvik

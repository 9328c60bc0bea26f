#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tavvik {

// A value-less "about to change" signal. Main thread only.
class ChangeSignal {
public:
    using Observer = std::function<void()>;
    using Connection = std::uint64_t;

    Connection connect(Observer observer)
    {
        observers_.emplace_back(++lastConnection_, std::move(observer));
        return lastConnection_;
    }

    void disconnect(Connection connection)
    {
        std::erase_if(observers_, [&](const auto& entry) { return entry.first == connection; });
    }

    // Observers may connect or disconnect others while being told; those
    // changes apply from the next emit.
    void send() const
    {
        const auto snapshot = observers_;
        for (const auto& [connection, observer] : snapshot) {
            observer();
        }
    }

    std::size_t observerCount() const { return observers_.size(); }

private:
    std::vector<std::pair<Connection, Observer>> observers_;
    Connection lastConnection_ = 0;
};

} // namespace tavvik

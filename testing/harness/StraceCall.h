#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavvik {

// One system call from a trace that `strace -y` wrote: its name, its
// arguments as text, its result, and the paths and descriptors it names.
// Plain data; any thread.
struct StraceCall {
    std::string name;
    std::string arguments;
    long long result = 0; // -1 for any error
    std::string line;

    // One whole line, "name(arguments) = result"; none for anything else
    // (a signal, an exit, a call strace could not finish).
    static std::optional<StraceCall> parse(const std::string& line);

    bool succeeded() const { return result >= 0; }

    // The paths the call names: each quoted string with its escapes
    // undone, joined to the directory that -y shows for a descriptor just
    // before it ("18</dir>, "name"").
    std::vector<std::string> paths() const;

    // The file behind the first argument when it is a descriptor, as -y
    // shows it ("5</path>"); empty if it is none.
    std::string descriptorTarget() const;

    // strace's quoted C string at `at` (on its opening quote), escapes
    // undone; the position after its closing quote goes to `end`.
    static std::string unquote(const std::string& text, std::size_t at, std::size_t& end);
};

} // namespace tavvik

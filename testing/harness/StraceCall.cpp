/*
 * Splits a line of strace output into name, argument text and result, and reads paths and
 * descriptor targets out of that text on demand. parse() stores the arguments with their escapes
 * intact; paths() later walks them with unquote(), which also tells it where to go on.
 * descriptorTarget() searches the same stored text without unquoting.
 */
#include "testing/harness/StraceCall.h"

#include <cstdlib>
#include <regex>

namespace tavvik {

std::string StraceCall::unquote(const std::string& text, std::size_t at, std::size_t& end)
{
    std::string value;
    std::size_t i = at + 1;
    while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            // Up to three octal digits make one byte: \12 is 1 * 8 + 2 = 10, a newline.
            if (next >= '0' && next <= '7') {
                std::size_t digits = 0;
                int code = 0;
                while (digits < 3 && i + 1 + digits < text.size() && text[i + 1 + digits] >= '0' &&
                       text[i + 1 + digits] <= '7') {
                    code = code * 8 + (text[i + 1 + digits] - '0');
                    ++digits;
                }
                value += char(code);
                i += 1 + digits;
                continue;
            }
            value += next == 'n' ? '\n' : next == 't' ? '\t' : next;
            i += 2;
            continue;
        }
        value += text[i++];
    }
    // Without a closing quote this lies past the end of the text, and the next find() in paths()
    // ends its loop.
    end = i + 1;
    return value;
}

std::optional<StraceCall> StraceCall::parse(const std::string& line)
{
    static const std::regex head("^([a-z0-9_]+)\\(");
    std::smatch match;
    if (!std::regex_search(line, match, head)) {
        return std::nullopt;
    }
    // The last match counts, since a quoted argument may hold the same characters.
    const auto equals = line.rfind(") = ");
    if (equals == std::string::npos) {
        return std::nullopt;
    }
    StraceCall call;
    call.name = match[1];
    call.arguments = line.substr(match.length(0), equals - std::size_t(match.length(0)));
    call.line = line;
    const std::string result = line.substr(equals + 4);
    // atoll stops at the first character that is no digit, so "3</tmp/a>" gives 3.
    call.result = result.rfind('-', 0) == 0 ? -1 : std::atoll(result.c_str());
    return call;
}

std::vector<std::string> StraceCall::paths() const
{
    std::vector<std::string> found;
    std::size_t at = 0;
    while ((at = arguments.find('"', at)) != std::string::npos) {
        std::size_t end = 0;
        std::string path = unquote(arguments, at, end);
        if (!path.empty() && path.front() != '/' && at >= 3) {
            const auto close = arguments.rfind(">, ", at);
            const auto open = arguments.rfind('<', close);
            // In 18</dir>, "name" the quote is at 10 and the '>' at 7; 7 + 3 == 10, so the path
            // becomes /dir/name.
            if (close != std::string::npos && open != std::string::npos && close + 3 == at) {
                path = arguments.substr(open + 1, close - open - 1) + "/" + path;
            }
        }
        found.push_back(path);
        at = end;
    }
    return found;
}

std::string StraceCall::descriptorTarget() const
{
    const auto open = arguments.find('<');
    const auto close = arguments.find('>', open);
    // A first '<' further in than this is taken to belong to a later argument.
    if (open == std::string::npos || close == std::string::npos || open > 12) {
        return {};
    }
    return arguments.substr(open + 1, close - open - 1);
}

} // namespace tavvik

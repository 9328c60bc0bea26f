/*
 * Table-driven checks feed single strace output lines to StraceCall::parse and compare the call's
 * name, result, paths and descriptor target with expected values. Lines that are not complete
 * calls must give no value, and the loop goes on to the next case. A second test calls unquote
 * directly, because its end position is not visible through a parsed call.
 */
#include "testing/harness/StraceCall.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavvik {
namespace {

struct LineCase {
    std::string line;
    // Decides which checks run: without a name, parse must return nothing and the remaining fields
    // are not compared.
    std::optional<std::string> name; // none: not a call
    long long result = 0;
    std::vector<std::string> paths;
    // Text expected between the angle brackets after the first argument, such as "pipe:[88]";
    // empty when that argument has none.
    std::string descriptor;
};

TEST(StraceCall, ReadsNamesResultsPathsAndDescriptorsFromStraceLines)
{
    const LineCase cases[] = {
        {R"(openat(AT_FDCWD</home/u>, "/usr/share/tavvik/DSEG7Classic-Bold.ttf", O_RDONLY|O_CLOEXEC) = 7</usr/share/tavvik/DSEG7Classic-Bold.ttf>)",
         "openat",
         7,
         {"/usr/share/tavvik/DSEG7Classic-Bold.ttf"},
         "/home/u"},
        // A relative name is joined to the directory that -y shows for the
        // descriptor in front of it.
        {R"(openat(18</home/u/.config>, "pulse/cookie", O_RDWR|O_CREAT, 0600) = 9</home/u/.config/pulse/cookie>)",
         "openat",
         9,
         {"/home/u/.config/pulse/cookie"},
         "/home/u/.config"},
        // Octal and C escapes are undone.
        {R"(mkdir("/tmp/caf\303\251\n\"x\"", 0700) = -1 EEXIST (File exists))",
         "mkdir",
         -1,
         {"/tmp/café\n\"x\""},
         ""},
        {R"(rename("/a/old", "/a/new") = 0)", "rename", 0, {"/a/old", "/a/new"}, ""},
        {R"(writev(4<pipe:[88]>, [{iov_base=NULL, iov_len=0}], 1) = 0)", "writev", 0, {}, "pipe:[88]"},
        {R"(connect(5<socket:[123]>, {sa_family=AF_UNIX, sun_path="/tmp/.X11-unix/X99"}, 110) = 0)",
         "connect",
         0,
         {"/tmp/.X11-unix/X99"},
         "socket:[123]"},
        // A descriptor far into the arguments is not the first argument's.
        {R"(sendmsg(-1, {msg_name=NULL, msg_iov=[{iov_base="x", iov_len=1}]}<y>, 0) = -1 EBADF (Bad file descriptor))",
         "sendmsg",
         -1,
         {"x"},
         ""},
        {"--- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED} ---", std::nullopt, 0, {}, ""},
        {"+++ exited with 0 +++", std::nullopt, 0, {}, ""},
        {R"(read(3</dev/null>,  <unfinished ...>)", std::nullopt, 0, {}, ""},
        {"", std::nullopt, 0, {}, ""},
    };
    for (const auto& c : cases) {
        const auto call = StraceCall::parse(c.line);
        // Must be an ASSERT, since the lines below dereference both call and c.name.
        ASSERT_EQ(call.has_value(), c.name.has_value()) << c.line;
        if (!call) {
            continue;
        }
        EXPECT_EQ(call->name, *c.name) << c.line;
        EXPECT_EQ(call->result, c.result) << c.line;
        // Zero counts as success, so rename returning 0 succeeds while mkdir returning -1 does
        // not.
        EXPECT_EQ(call->succeeded(), c.result >= 0) << c.line;
        EXPECT_EQ(call->line, c.line);
        EXPECT_EQ(call->paths(), c.paths) << c.line;
        EXPECT_EQ(call->descriptorTarget(), c.descriptor) << c.line;
    }
}

TEST(StraceCall, AnUnterminatedStringEndsAtTheLineEnd)
{
    std::size_t end = 0;
    // The lone backslash has nothing to escape and is kept. The input has five characters, yet end
    // is 6, as if a closing quote stood at index 5, so end can exceed the line's length.
    EXPECT_EQ(StraceCall::unquote(R"("abc\)", 0, end), "abc\\");
    EXPECT_EQ(end, 6u);
    // An octal escape takes at most three digits: \123 is 83, the letter S, and the 4 stays
    // literal. Here end is just past the real closing quote.
    EXPECT_EQ(StraceCall::unquote(R"("\1234")", 0, end), "S4");
    EXPECT_EQ(end, 7u);
}

} // namespace
} // namespace tavvik

// `lock` (40 bytes) and `ans` (8 bytes) placed at the edges of one 64-byte
// line, byte for byte, for the layout check's arithmetic: each LAYOUT puts
// one object's last byte on the line's last byte, which must pass, or one
// byte past it, which must be refused; LOCK_ONLY names no `ans` at all. The
// check reads only names, places and sizes, so plain bytes stand in for the
// mutex and the total, which lets an object start at any byte.

#include <cstddef>

namespace {

struct alignas(64) line_edge {
#if defined(FIXTURE_LOCK_ENDS_LINE)
    unsigned char ans[8];
    unsigned char padding[16];
    unsigned char lock[40];
#elif defined(FIXTURE_LOCK_PAST_LINE)
    unsigned char ans[8];
    unsigned char padding[17];
    unsigned char lock[40];
#elif defined(FIXTURE_ANS_ENDS_LINE)
    unsigned char lock[40];
    unsigned char padding[16];
    unsigned char ans[8];
#elif defined(FIXTURE_ANS_PAST_LINE)
    unsigned char lock[40];
    unsigned char padding[17];
    unsigned char ans[8];
#elif defined(FIXTURE_LOCK_ONLY)
    unsigned char lock[40];
#else
#error "define one FIXTURE_ layout"
#endif
};
line_edge shared_line{};

}  // namespace

auto &lock = shared_line.lock;
#if !defined(FIXTURE_LOCK_ONLY)
auto &ans = shared_line.ans;
#endif

int main()
{
    ++lock[0];
#if !defined(FIXTURE_LOCK_ONLY)
    ++ans[0];
#endif
    return lock[0] - 1;
}

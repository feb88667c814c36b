// LD_PRELOAD interposer for mutex_sum: counts and checks every call the
// program makes into the C library's thread and mutex functions, can make
// chosen calls fail, and writes what it saw to $PROBE_REPORT at exit.
//
//   PROBE_FAIL_MUTEX_INIT=1  pthread_mutex_init fails with ENOMEM
//   PROBE_FAIL_CREATE=k      the k-th pthread_create (from 0) fails with EAGAIN
//   PROBE_FAIL_JOIN=k        the k-th pthread_join (from 0) joins, then reports EDEADLK
//   PROBE_OVERWRITE_INDEX=v  each worker's index entry is set to v right after
//                            that worker's first lock, so a worker that reads
//                            its index more than once adds the wrong slice
//
// The report also lists, in order, what the main thread did: mutex init,
// thread starts, joins, writes of the output and mutex destroy, each run of
// one kind shown once ("init create join write destroy").

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int __vprintf_chk(int flag, const char *format, va_list arguments);

namespace {

constexpr int max_threads = 16;

template <typename F> F next(const char *name)
{
    void *symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "probe: no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

int env_int(const char *name)
{
    const char *value = std::getenv(name);
    return value == nullptr ? -1 : std::atoi(value);
}

struct probe_state {
    pthread_t main_thread;
    const void *mutex = nullptr;  // the mutex passed to the first init
    int init_calls = 0;
    int init_default_attr = 0;
    int destroy_calls = 0;
    int destroy_same_mutex = 0;
    std::atomic<long> locks{0};
    std::atomic<long> unlocks{0};
    std::atomic<long> other_mutex_calls{0};
    std::atomic<long> main_thread_locks{0};
    std::atomic<int> locking_threads{0};
    // pthread_create and pthread_join are only called from the main thread.
    int create_calls = 0;
    int create_default_attr = 0;
    int started = 0;
    pthread_t started_handles[max_threads]{};
    int started_call[max_threads]{};
    const std::int32_t *create_args[max_threads]{};
    std::int32_t create_values[max_threads]{};
    int join_calls = 0;
    int join_order[max_threads]{};
    char main_events[256] = "";
};

probe_state state;
thread_local bool thread_has_locked = false;
// The index entry this thread was started with, or NULL on the main thread.
thread_local std::int32_t *thread_index = nullptr;

bool on_main_thread()
{
    return pthread_equal(pthread_self(), state.main_thread) != 0;
}

// Adds `event` to the main thread's history unless it repeats the last one.
void note_main_event(const char *event)
{
    if (!on_main_thread()) {
        return;
    }
    char *events = state.main_events;
    const char *last = std::strrchr(events, ' ');
    last = last == nullptr ? events : last + 1;
    if (std::strcmp(last, event) == 0) {
        return;
    }
    const std::size_t used = std::strlen(events);
    std::snprintf(events + used, sizeof state.main_events - used, "%s%s", used == 0 ? "" : " ", event);
}

// A write or flush of `stream` is an output event when it is stdout.
void note_write(const FILE *stream)
{
    if (stream == stdout) {
        note_main_event("write");
    }
}

// What pthread_create really starts: records the thread's index entry, then
// runs the program's start function with its own argument.
struct start_request {
    void *(*start)(void *);
    void *arg;
};
start_request start_requests[max_threads];

// pthread_create fixes the start routine's type: its argument cannot be const.
// cppcheck-suppress constParameterCallback
void *start_thread(void *request)
{
    const auto *r = static_cast<const start_request *>(request);
    thread_index = static_cast<std::int32_t *>(r->arg);
    return r->start(r->arg);
}

struct real_functions {
    int (*mutex_init)(pthread_mutex_t *, const pthread_mutexattr_t *);
    int (*mutex_destroy)(pthread_mutex_t *);
    int (*mutex_lock)(pthread_mutex_t *);
    int (*mutex_unlock)(pthread_mutex_t *);
    int (*create)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    int (*join)(pthread_t, void **);
    int (*fflush)(FILE *);
    int (*fputs)(const char *, FILE *);
    std::size_t (*fwrite)(const void *, std::size_t, std::size_t, FILE *);
};

real_functions real;

void note_mutex(const void *mutex)
{
    if (mutex != state.mutex) {
        ++state.other_mutex_calls;
    }
}

__attribute__((constructor)) void probe_start()
{
    state.main_thread = pthread_self();
    real.mutex_init = next<decltype(real.mutex_init)>("pthread_mutex_init");
    real.mutex_destroy = next<decltype(real.mutex_destroy)>("pthread_mutex_destroy");
    real.mutex_lock = next<decltype(real.mutex_lock)>("pthread_mutex_lock");
    real.mutex_unlock = next<decltype(real.mutex_unlock)>("pthread_mutex_unlock");
    real.create = next<decltype(real.create)>("pthread_create");
    real.join = next<decltype(real.join)>("pthread_join");
    real.fflush = next<decltype(real.fflush)>("fflush");
    real.fputs = next<decltype(real.fputs)>("fputs");
    real.fwrite = next<decltype(real.fwrite)>("fwrite");
}

__attribute__((destructor)) void probe_report()
{
    const char *path = std::getenv("PROBE_REPORT");
    FILE *report = path == nullptr ? nullptr : std::fopen(path, "w");
    if (report == nullptr) {
        return;
    }
    std::fprintf(report, "mutex_init %d\nmutex_init_default_attr %d\n", state.init_calls, state.init_default_attr);
    std::fprintf(report, "mutex_destroy %d\nmutex_destroy_same %d\n", state.destroy_calls, state.destroy_same_mutex);
    std::fprintf(report, "lock %ld\nunlock %ld\nother_mutex %ld\n", state.locks.load(), state.unlocks.load(),
                 state.other_mutex_calls.load());
    std::fprintf(report, "main_thread_locks %ld\nlocking_threads %d\n", state.main_thread_locks.load(),
                 state.locking_threads.load());
    std::fprintf(report, "create %d\ncreate_default_attr %d\nstarted %d\n", state.create_calls,
                 state.create_default_attr, state.started);
    std::fprintf(report, "create_values");
    for (int i = 0; i < state.create_calls && i < max_threads; ++i) {
        std::fprintf(report, " %d", state.create_values[i]);
    }
    std::fprintf(report, "\ncreate_arg_offsets");
    for (int i = 0; i < state.create_calls && i < max_threads; ++i) {
        std::fprintf(report, " %td", state.create_args[i] - state.create_args[0]);
    }
    std::fprintf(report, "\njoin_order");
    for (int i = 0; i < state.join_calls && i < max_threads; ++i) {
        std::fprintf(report, " %d", state.join_order[i]);
    }
    std::fprintf(report, "\nmain_events %s\n", state.main_events);
    std::fclose(report);
}

}  // namespace

// The parameter names differ from glibc's, which are reserved identifiers.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr)
{
    note_main_event("init");
    ++state.init_calls;
    state.init_default_attr += attr == nullptr ? 1 : 0;
    if (state.mutex == nullptr) {
        state.mutex = mutex;
    }
    if (env_int("PROBE_FAIL_MUTEX_INIT") == 1) {
        return ENOMEM;
    }
    return real.mutex_init(mutex, attr);
}

int pthread_mutex_destroy(pthread_mutex_t *mutex)
{
    note_main_event("destroy");
    ++state.destroy_calls;
    state.destroy_same_mutex += mutex == state.mutex ? 1 : 0;
    return real.mutex_destroy(mutex);
}

int pthread_mutex_lock(pthread_mutex_t *mutex)
{
    note_mutex(mutex);
    ++state.locks;
    bool first_lock = false;
    if (on_main_thread()) {
        ++state.main_thread_locks;
    } else if (!thread_has_locked) {
        thread_has_locked = true;
        first_lock = true;
        ++state.locking_threads;
    }
    const int result = real.mutex_lock(mutex);
    if (first_lock && thread_index != nullptr && std::getenv("PROBE_OVERWRITE_INDEX") != nullptr) {
        *thread_index = env_int("PROBE_OVERWRITE_INDEX");
    }
    return result;
}

int pthread_mutex_unlock(pthread_mutex_t *mutex)
{
    note_mutex(mutex);
    ++state.unlocks;
    return real.mutex_unlock(mutex);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    note_main_event("create");
    const int call = state.create_calls++;
    state.create_default_attr += attr == nullptr ? 1 : 0;
    if (call < max_threads) {
        state.create_args[call] = static_cast<const std::int32_t *>(arg);
        state.create_values[call] = *static_cast<const std::int32_t *>(arg);
    }
    if (call == env_int("PROBE_FAIL_CREATE")) {
        return EAGAIN;
    }
    if (call >= max_threads) {
        return EAGAIN;  // more threads than the probe can follow
    }
    start_requests[call] = {start, arg};
    const int result = real.create(thread, attr, start_thread, &start_requests[call]);
    if (result == 0 && state.started < max_threads) {
        state.started_handles[state.started] = *thread;
        state.started_call[state.started] = call;
        ++state.started;
    }
    return result;
}

int pthread_join(pthread_t thread, void **value)
{
    note_main_event("join");
    const int call = state.join_calls++;
    if (call < max_threads) {
        state.join_order[call] = -1;
        for (int i = 0; i < state.started; ++i) {
            if (pthread_equal(state.started_handles[i], thread) != 0) {
                state.join_order[call] = state.started_call[i];
            }
        }
    }
    const int result = real.join(thread, value);
    return call == env_int("PROBE_FAIL_JOIN") ? EDEADLK : result;
}

// The output line can reach the stream through any of these.
int printf(const char *format, ...)
{
    note_main_event("write");
    va_list arguments;
    va_start(arguments, format);
    const int result = std::vprintf(format, arguments);
    va_end(arguments);
    return result;
}

int __printf_chk(int flag, const char *format, ...)
{
    note_main_event("write");
    va_list arguments;
    va_start(arguments, format);
    const int result = __vprintf_chk(flag, format, arguments);
    va_end(arguments);
    return result;
}

int fputs(const char *text, FILE *stream)
{
    note_write(stream);
    return real.fputs(text, stream);
}

std::size_t fwrite(const void *data, std::size_t size, std::size_t count, FILE *stream)
{
    note_write(stream);
    return real.fwrite(data, size, count, stream);
}

int fflush(FILE *stream)
{
    note_write(stream);
    return real.fflush(stream);
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

/* The round-trip time of one cache line between two CPUs: two threads, each
 * pinned to one of them, take turns writing a counter in one line. A guest
 * sees one L3 for all its CPUs, whatever the host's caches are; how far
 * apart two virtual CPUs really are shows in this time.
 *   ping_pong CPU_A CPU_B TRIPS   prints the nanoseconds per round trip */
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static _Alignas(64) _Atomic long turn;
/* Set by the answering thread once it runs on its CPU: the clock starts
 * then, so that the thread's start and move are not in the time. */
static _Alignas(64) _Atomic int ready;
static long trips;

static void pin(size_t cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) {
        fprintf(stderr, "ping_pong: cannot run on CPU %zu\n", cpu);
        exit(1);
    }
}

/* Waits for each odd value and answers with the next even one. */
static void *answer(void *arg)
{
    pin(*(const size_t *)arg);
    atomic_store_explicit(&ready, 1, memory_order_release);
    for (long k = 0; k < trips; ++k) {
        while (atomic_load_explicit(&turn, memory_order_acquire) != 2 * k + 1) {
        }
        atomic_store_explicit(&turn, 2 * k + 2, memory_order_release);
    }
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: ping_pong CPU_A CPU_B TRIPS\n");
        return 2;
    }
    size_t a = strtoul(argv[1], NULL, 10);
    size_t b = strtoul(argv[2], NULL, 10);
    trips = strtol(argv[3], NULL, 10);
    pin(a);
    pthread_t other;
    if (pthread_create(&other, NULL, answer, &b) != 0) {
        fprintf(stderr, "ping_pong: cannot start a thread\n");
        return 1;
    }
    while (!atomic_load_explicit(&ready, memory_order_acquire)) {
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long k = 0; k < trips; ++k) {
        atomic_store_explicit(&turn, 2 * k + 1, memory_order_release);
        while (atomic_load_explicit(&turn, memory_order_acquire) != 2 * k + 2) {
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    pthread_join(other, NULL);
    double ns = (double)(end.tv_sec - start.tv_sec) * 1e9 + (double)(end.tv_nsec - start.tv_nsec);
    printf("%.1f\n", ns / (double)trips);
    return 0;
}

/* A stand-in for libglimpse.so with its entry points: each call appends
 * "<entry point> <pid> <duration> <path>" (and, for a dump of windows, their
 * ids) to the file named by GLIMPSE_STAND_IN_LOG and returns -1 for pid 13,
 * else 0. Built WITHOUT_DIAGNOSTICS it has only the whole-process dump. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static int32_t note(const char* entry, const char* path, uint32_t pid, uint64_t duration) {
  const char* log = getenv("GLIMPSE_STAND_IN_LOG");
  if (log) {
    FILE* file = fopen(log, "a");
    if (file) {
      fprintf(file, "%s %u %llu %s\n", entry, pid, (unsigned long long)duration, path);
      fclose(file);
    }
  }
  return pid == 13 ? -1 : 0;
}

int32_t glimpse_dump_for_pid(const char* path, uint32_t pid, uint64_t duration) {
  return note("dump", path, pid, duration);
}

#ifndef WITHOUT_DIAGNOSTICS
int32_t glimpse_dump_for_pid_diagnostics(const char* path, uint32_t pid, uint64_t duration) {
  return note("diagnostics", path, pid, duration);
}

int32_t glimpse_dump_windows_for_pid(const char* path, uint32_t pid, const uint32_t* ids, uint32_t count,
                                     uint64_t duration) {
  char entry[256] = "windows";
  size_t used = 7;
  for (uint32_t i = 0; i < count && used + 12 < sizeof entry; ++i) {
    used += (size_t)snprintf(entry + used, sizeof entry - used, ",%u", ids[i]);
  }
  return note(entry, path, pid, duration);
}
#endif

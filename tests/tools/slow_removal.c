/* Test-only, loaded with LD_PRELOAD into the Linux quorvel: makes the
 * Secret Service slow to answer the removal of an item. When the program
 * sends its first Item.Delete, this stops the provider's process
 * (QUORVEL_TEST_STOP_PID, with SIGSTOP) and creates the file
 * QUORVEL_TEST_MARKER, then lets the call go out: the program waits for the
 * answer of a provider that does not answer, as long as the test wants. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef void* (*CallSync)(void* connection, const char* bus_name, const char* object_path,
                          const char* interface_name, const char* method_name, void* parameters,
                          const void* reply_type, int flags, int timeout_msec, void* cancellable,
                          void** error);

void* g_dbus_connection_call_sync(void* connection, const char* bus_name, const char* object_path,
                                  const char* interface_name, const char* method_name,
                                  void* parameters, const void* reply_type, int flags,
                                  int timeout_msec, void* cancellable, void** error) {
  static int stopped = 0;
  CallSync real;
  /* POSIX's way from dlsym's object pointer to a function pointer. */
  *(void**)(&real) = dlsym(RTLD_NEXT, "g_dbus_connection_call_sync");
  if (!stopped && interface_name != NULL && method_name != NULL &&
      strcmp(interface_name, "org.freedesktop.Secret.Item") == 0 &&
      strcmp(method_name, "Delete") == 0) {
    const char* pid = getenv("QUORVEL_TEST_STOP_PID");
    const char* marker = getenv("QUORVEL_TEST_MARKER");
    stopped = 1;
    if (pid != NULL) kill((pid_t)atoi(pid), SIGSTOP);
    if (marker != NULL) {
      int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) close(fd);
    }
  }
  return real(connection, bus_name, object_path, interface_name, method_name, parameters,
              reply_type, flags, timeout_msec, cancellable, error);
}

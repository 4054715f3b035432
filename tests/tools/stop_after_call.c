/* Test-only, loaded with LD_PRELOAD into a D-Bus client such as the Linux
 * quorvel: makes one point of its run repeatable. It reads the client's bus
 * traffic as it passes through sendmsg and recvmsg (GDBus sends and receives
 * every message with these two) and counts the method calls the client
 * sends, leaving out Hello, AddMatch and RemoveMatch as count_calls.py does.
 * When the answer to the k-th call has arrived, and before the client has
 * acted on it, the process stops itself with SIGSTOP: the provider has done
 * that call, the client has not gone on, and whoever resumes it (SIGCONT)
 * decides what happens in between.
 *
 *   QUORVEL_TEST_STOP_AFTER  k (from 1); unset or 0: never stop, only log
 *   QUORVEL_TEST_STOP_AT     or a call by name, INTERFACE.MEMBER#N: the N-th
 *                            such call (a retry that adds other calls before
 *                            it does not move the point)
 *   QUORVEL_TEST_CALL_LOG    a file to append "N interface.member path" to
 *                            for each call counted, "stop N" before stopping,
 *                            "reply N" when a call's answer arrives, and
 *                            "error N NAME: TEXT" when that answer is an error
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

enum { kMethodCall = 1, kMethodReturn = 2, kError = 3, kNoReplyExpected = 1 };
enum { kMaxStreams = 8, kMaxPending = 64 };

/* The bytes of one direction of one bus connection that have not yet made a
 * whole message. */
typedef struct {
  unsigned char* data;
  size_t size;
  size_t capacity;
} Stream;

typedef struct {
  int fd;
  Stream out;
  Stream in;
  /* The serial of each counted call still waiting for its answer, with its
   * count, so that the log can say which answer arrived. */
  uint32_t pending_serial[kMaxPending];
  unsigned pending_count[kMaxPending];
} Connection;

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static Connection g_connections[kMaxStreams];
static unsigned g_calls;
static unsigned g_stop_after;
static char g_stop_at[256];
static unsigned g_stop_at_nth;
static unsigned g_stop_at_seen;
static int g_configured;
static int g_log = -1;

static void configure(void) {
  if (g_configured) return;
  g_configured = 1;
  const char* k = getenv("QUORVEL_TEST_STOP_AFTER");
  if (k != NULL) g_stop_after = (unsigned)strtoul(k, NULL, 10);
  const char* at = getenv("QUORVEL_TEST_STOP_AT");
  const char* hash = at != NULL ? strrchr(at, '#') : NULL;
  if (hash != NULL && (size_t)(hash - at) < sizeof g_stop_at) {
    memcpy(g_stop_at, at, (size_t)(hash - at));
    g_stop_at[hash - at] = '\0';
    g_stop_at_nth = (unsigned)strtoul(hash + 1, NULL, 10);
  }
  const char* log = getenv("QUORVEL_TEST_CALL_LOG");
  if (log != NULL) g_log = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  for (int i = 0; i < kMaxStreams; ++i) g_connections[i].fd = -1;
}

static void log_line(const char* text) {
  if (g_log < 0) return;
  size_t left = strlen(text);
  while (left > 0) {
    ssize_t n = write(g_log, text, left);
    if (n <= 0) return;
    text += n;
    left -= (size_t)n;
  }
}

/* Stopping the whole process: the harness sees it stopped in /proc. */
static void stop_here(unsigned count) {
  char line[64];
  snprintf(line, sizeof line, "stop %u\n", count);
  log_line(line);
  kill(getpid(), SIGSTOP);
}

/* A message starts a stream when its first bytes are a D-Bus header: the
 * byte order, a known type, and protocol version 1. The authentication that
 * comes before is text (and its first byte, a NUL, goes through sendmsg). */
static int looks_like_message(const unsigned char* p, size_t n) {
  return n >= 4 && (p[0] == 'l' || p[0] == 'B') && p[1] >= 1 && p[1] <= 4 && p[3] == 1;
}

static Connection* connection_for(int fd, int create) {
  for (int i = 0; i < kMaxStreams; ++i)
    if (g_connections[i].fd == fd) return &g_connections[i];
  if (!create) return NULL;
  for (int i = 0; i < kMaxStreams; ++i) {
    if (g_connections[i].fd == -1) {
      memset(&g_connections[i], 0, sizeof g_connections[i]);
      g_connections[i].fd = fd;
      return &g_connections[i];
    }
  }
  return NULL;
}

static void append(Stream* s, const unsigned char* p, size_t n) {
  if (s->size + n > s->capacity) {
    size_t capacity = s->capacity ? s->capacity : 4096;
    while (capacity < s->size + n) capacity *= 2;
    unsigned char* grown = realloc(s->data, capacity);
    if (grown == NULL) return;
    s->data = grown;
    s->capacity = capacity;
  }
  memcpy(s->data + s->size, p, n);
  s->size += n;
}

static uint32_t u32(const unsigned char* p, int big) {
  return big ? ((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3])
             : ((uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]);
}

static size_t align(size_t at, size_t to) { return (at + to - 1) / to * to; }

typedef struct {
  int type;
  int flags;
  uint32_t serial;
  uint32_t reply_serial;
  char path[256];
  char interface[128];
  char member[128];
  char error_name[128];
  char error_text[200];
} Header;

static void copy_text(char* to, size_t room, const unsigned char* from, size_t n) {
  if (n >= room) n = room - 1;
  memcpy(to, from, n);
  to[n] = '\0';
}

/* The fields this needs from a whole message's header; 0 if it is malformed. */
static int parse_header(const unsigned char* m, size_t fields_end, Header* h) {
  int big = m[0] == 'B';
  memset(h, 0, sizeof *h);
  h->type = m[1];
  h->flags = m[2];
  h->serial = u32(m + 8, big);
  size_t at = 16;
  while (at < fields_end) {
    at = align(at, 8);
    if (at + 3 > fields_end) return at >= fields_end;
    unsigned code = m[at];
    size_t sig_len = m[at + 1];
    if (sig_len != 1) return 0;
    char sig = (char)m[at + 2];
    at += 4; /* code, length, one signature character, its NUL */
    switch (sig) {
      case 'o':
      case 's': {
        at = align(at, 4);
        if (at + 4 > fields_end) return 0;
        size_t n = u32(m + at, big);
        at += 4;
        if (at + n + 1 > fields_end) return 0;
        if (code == 1) copy_text(h->path, sizeof h->path, m + at, n);
        if (code == 2) copy_text(h->interface, sizeof h->interface, m + at, n);
        if (code == 3) copy_text(h->member, sizeof h->member, m + at, n);
        if (code == 4) copy_text(h->error_name, sizeof h->error_name, m + at, n);
        at += n + 1;
        break;
      }
      case 'g': {
        if (at + 1 > fields_end) return 0;
        at += 1u + m[at] + 1u;
        break;
      }
      case 'u': {
        at = align(at, 4);
        if (at + 4 > fields_end) return 0;
        if (code == 5) h->reply_serial = u32(m + at, big);
        at += 4;
        break;
      }
      default:
        return 0;
    }
  }
  return 1;
}

static int housekeeping(const char* member) {
  return strcmp(member, "Hello") == 0 || strcmp(member, "AddMatch") == 0 ||
         strcmp(member, "RemoveMatch") == 0;
}

/* One whole message the client sent (outgoing) or received. */
static void on_message(Connection* c, const Header* h, int outgoing) {
  char line[600];
  if (outgoing && h->type == kMethodCall && !housekeeping(h->member)) {
    unsigned count = ++g_calls;
    snprintf(line, sizeof line, "%u %s.%s %s\n", count, h->interface, h->member, h->path);
    log_line(line);
    if (g_stop_at_nth != 0) {
      char name[260];
      snprintf(name, sizeof name, "%s.%s", h->interface, h->member);
      if (strcmp(name, g_stop_at) == 0 && ++g_stop_at_seen == g_stop_at_nth) g_stop_after = count;
    }
    int waits = !(h->flags & kNoReplyExpected);
    if (waits) {
      for (int i = 0; i < kMaxPending; ++i) {
        if (c->pending_count[i] == 0) {
          c->pending_serial[i] = h->serial;
          c->pending_count[i] = count;
          break;
        }
      }
    } else if (count == g_stop_after) {
      stop_here(count);
    }
    return;
  }
  if (!outgoing && (h->type == kMethodReturn || h->type == kError)) {
    for (int i = 0; i < kMaxPending; ++i) {
      if (c->pending_count[i] != 0 && c->pending_serial[i] == h->reply_serial) {
        unsigned count = c->pending_count[i];
        c->pending_count[i] = 0;
        if (h->type == kError) {
          snprintf(line, sizeof line, "error %u %s: %s\n", count, h->error_name, h->error_text);
          log_line(line);
        }
        snprintf(line, sizeof line, "reply %u\n", count);
        log_line(line);
        if (count == g_stop_after) stop_here(count);
        return;
      }
    }
  }
}

static void take(Connection* c, Stream* s, const unsigned char* p, size_t n, int outgoing) {
  append(s, p, n);
  for (;;) {
    if (s->size < 16) return;
    int big = s->data[0] == 'B';
    size_t fields_end = 16 + (size_t)u32(s->data + 12, big);
    size_t total = align(fields_end, 8) + u32(s->data + 4, big);
    if (s->size < total) return;
    Header h;
    if (parse_header(s->data, fields_end, &h)) {
      /* An error's text: the body's first string, when it has one. */
      size_t body = align(fields_end, 8);
      if (h.type == kError && body + 4 <= total) {
        size_t n = u32(s->data + body, big);
        if (body + 4 + n <= total)
          copy_text(h.error_text, sizeof h.error_text, s->data + body + 4, n);
      }
      on_message(c, &h, outgoing);
    }
    memmove(s->data, s->data + total, s->size - total);
    s->size -= total;
  }
}

/* The first `n` bytes of a message's buffers, in order. */
static void take_iov(Connection* c, Stream* s, const struct msghdr* msg, size_t n, int outgoing) {
  for (size_t i = 0; i < (size_t)msg->msg_iovlen && n > 0; ++i) {
    size_t part = msg->msg_iov[i].iov_len < n ? msg->msg_iov[i].iov_len : n;
    take(c, s, msg->msg_iov[i].iov_base, part, outgoing);
    n -= part;
  }
}

ssize_t sendmsg(int fd, const struct msghdr* msg, int flags) {
  static ssize_t (*real)(int, const struct msghdr*, int);
  if (real == NULL) *(void**)(&real) = dlsym(RTLD_NEXT, "sendmsg");
  ssize_t sent = real(fd, msg, flags);
  if (sent <= 0) return sent;
  pthread_mutex_lock(&g_lock);
  configure();
  Connection* c = connection_for(fd, 0);
  if (c == NULL && msg->msg_iovlen > 0 &&
      looks_like_message(msg->msg_iov[0].iov_base, msg->msg_iov[0].iov_len))
    c = connection_for(fd, 1);
  if (c != NULL) take_iov(c, &c->out, msg, (size_t)sent, 1);
  pthread_mutex_unlock(&g_lock);
  return sent;
}

ssize_t recvmsg(int fd, struct msghdr* msg, int flags) {
  static ssize_t (*real)(int, struct msghdr*, int);
  if (real == NULL) *(void**)(&real) = dlsym(RTLD_NEXT, "recvmsg");
  ssize_t got = real(fd, msg, flags);
  if (got <= 0 || (flags & MSG_PEEK)) return got;
  pthread_mutex_lock(&g_lock);
  configure();
  Connection* c = connection_for(fd, 0);
  if (c != NULL) take_iov(c, &c->in, msg, (size_t)got, 0);
  pthread_mutex_unlock(&g_lock);
  return got;
}

/* A descriptor number may be used again for another socket. */
int close(int fd) {
  static int (*real)(int);
  if (real == NULL) *(void**)(&real) = dlsym(RTLD_NEXT, "close");
  pthread_mutex_lock(&g_lock);
  configure();
  Connection* c = connection_for(fd, 0);
  if (c != NULL) {
    free(c->out.data);
    free(c->in.data);
    memset(c, 0, sizeof *c);
    c->fd = -1;
  }
  pthread_mutex_unlock(&g_lock);
  return real(fd);
}

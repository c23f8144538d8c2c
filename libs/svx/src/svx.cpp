#include "quorin/svx/svx.hpp"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>
#include <sys/socket.h>
#include <syslog.h>

#include <cstdio>
#include <initializer_list>

namespace {

constexpr const char* kSocket = "/var/run/redis/redis.sock";
constexpr const char* kTimeSyncStatus = "service/clockmuxd/time_sync/status";

// A server that hangs must not keep the caller from setting the clock.
constexpr timeval kReplyTimeout{3, 0};

template <typename Context>
Context* Checked(Context* context, void (*release)(Context*)) {
  if (context == nullptr) {
    syslog(LOG_ERR, "Connection error: can't allocate redis context\n");
  } else if (context->err != 0) {
    syslog(LOG_ERR, "Connection error: %s\n", context->errstr);
    release(context);
    return nullptr;
  }
  return context;
}

// On the socket itself rather than through redisSetTimeout: a timeval passed by value is read from the wrong place
// when the library was built with another size of time_t than ours, and the time-out is then lost.
void SetReplyTimeout(const redisContext* context) {
  for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    setsockopt(context->fd, SOL_SOCKET, option, &kReplyTimeout, sizeof kReplyTimeout);
  }
}

void Command(redisContext* context, const char* command, const char* name, const char* text) {
  if (void* reply = redisCommand(context, "%s %s %s", command, name, text)) freeReplyObject(reply);
}

}  // namespace

void Service_status_update(int, const char* status, bool persist) {
  redisContext* context = Redis_connect_blocking();
  if (context == nullptr) {
    syslog(LOG_ERR, "Errors while connecting svx redis! \n");
    return;
  }
  SetReplyTimeout(context);
  if (persist) Redis_set(context, kTimeSyncStatus, status);
  Redis_publish(context, kTimeSyncStatus, status);
  Redis_disconnect_blocking(context);
}

redisContext* Redis_connect_blocking() { return Checked(redisConnectUnix(kSocket), redisFree); }

redisAsyncContext* Redis_connect() { return Checked(redisAsyncConnectUnix(kSocket), redisAsyncFree); }

void Redis_disconnect_blocking(redisContext* context) { redisFree(context); }

void Redis_disconnect(redisAsyncContext* context) {
  if (context != nullptr) redisAsyncFree(context);
}

void Redis_set(redisContext* context, const char* key, const char* value) { Command(context, "SET", key, value); }

void Redis_publish(redisContext* context, const char* channel, const char* message) {
  Command(context, "PUBLISH", channel, message);
}

void Redis_subscribe(redisAsyncContext* context, const char* channel) {
  redisAsyncCommand(context, onMessage, nullptr, "%s %s", "SUBSCRIBE", channel);
}

void onMessage(redisAsyncContext*, void* reply, void*) {
  const auto* array = static_cast<const redisReply*>(reply);
  if (array == nullptr || array->type != REDIS_REPLY_ARRAY) return;
  for (unsigned i = 0; i < array->elements; ++i) {
    // The count in the answer to SUBSCRIBE has no text.
    const char* text = array->element[i]->str;
    std::printf("%u) %s\n", i, text ? text : "(null)");
  }
}

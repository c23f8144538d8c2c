#pragma once

struct redisContext;
struct redisAsyncContext;

// Publishes the status of a gateway service in the local Redis server. Failures go to syslog and are not reported.
extern "C" {

// Announces the status, and with `persist` also stores it, over a connection of its own. The time synchronisation is
// the only service, so `service` is ignored.
void Service_status_update(int service, const char* status, bool persist);

// Null on failure.
redisContext* Redis_connect_blocking();
redisAsyncContext* Redis_connect();

void Redis_disconnect_blocking(redisContext* context);
void Redis_disconnect(redisAsyncContext* context);

void Redis_set(redisContext* context, const char* key, const char* value);
void Redis_publish(redisContext* context, const char* channel, const char* message);

// The channel's messages go to onMessage, which prints them.
void Redis_subscribe(redisAsyncContext* context, const char* channel);
void onMessage(redisAsyncContext* context, void* reply, void* private_data);
}

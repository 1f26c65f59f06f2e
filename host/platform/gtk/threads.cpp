// Threads and the main loop hand-off on Linux: POSIX threads with an explicit stack size,
// and jobs queued onto GLib's default main context.
#include <pthread.h>

#include <cstring>
#include <utility>

#include <glib.h>

#include "host/platform/platform.h"

namespace tarnwick::platform {
namespace {

struct ThreadStart {
  const std::function<void()>* job;
  std::string name;
};

void* thread_main(void* argument) {
  auto* start = static_cast<ThreadStart*>(argument);
  // Linux limits thread names to 15 bytes; the kernel keeps the start of the name.
  std::string short_name = start->name.substr(0, 15);
  pthread_setname_np(pthread_self(), short_name.c_str());
  (*start->job)();
  return nullptr;
}

}  // namespace

Status run_on_new_thread_and_wait(const std::string& name, std::size_t stack_bytes, const std::function<void()>& job) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return make_error(std::strerror(error));
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  ThreadStart start{&job, name};
  if (error == 0) error = pthread_create(&thread, &attributes, thread_main, &start);
  pthread_attr_destroy(&attributes);
  if (error != 0) return make_error(std::strerror(error));
  pthread_join(thread, nullptr);
  return ok_status();
}

void post_to_main_thread(std::function<void()> job) {
  auto* boxed = new std::function<void()>(std::move(job));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tarnwick::platform

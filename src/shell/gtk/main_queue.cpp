/*
 * Pending items wait in a deque guarded by the mutex. The first push after a drain schedules one
 * idle source on the main loop. drain takes the whole deque at once, passes runs of events to the
 * sink and runs tasks between them, so posting order holds. After close(), pushes are dropped and
 * a drain already scheduled does nothing.
 */
#include "shell/gtk/main_queue.h"

#include <glib.h>

#include <utility>

namespace tarvolin::gtk {

std::shared_ptr<MainQueue> MainQueue::create(EventSink sink) {
  return std::shared_ptr<MainQueue>(new MainQueue(std::move(sink)));
}

void MainQueue::post(std::function<void()> task) { push(Item{std::move(task), {}}); }

void MainQueue::post_event(PageEvent event) { push(Item{{}, std::move(event)}); }

void MainQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  items_.clear();
}

void MainQueue::push(Item item) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    items_.push_back(std::move(item));
    // An idle source is already pending and will take this item too.
    if (scheduled_) return;
    scheduled_ = true;
  }
  // An idle source, never an immediate call: posting from the main thread inside a task must
  // not run the queue re-entrantly. The source keeps the queue alive.
  auto* keep = new std::shared_ptr<MainQueue>(shared_from_this());
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<MainQueue>*>(data))->drain();
        return G_SOURCE_REMOVE;
      },
      keep, [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
}

void MainQueue::drain() {
  std::deque<Item> items;
  {
    std::lock_guard lock(mutex_);
    // The lock is released before the items run, so tasks may post again; those items go to a
    // fresh idle source.
    items.swap(items_);
    scheduled_ = false;
    if (closed_) return;
  }
  std::vector<PageEvent> batch;
  for (Item& item : items) {
    if (!item.task) {
      batch.push_back(std::move(item.event));
      continue;
    }
    // Events before a task are flushed first: E1 E2 T E3 gives sink({E1,E2}), T, then sink({E3}).
    if (!batch.empty()) sink_(std::exchange(batch, {}));
    item.task();
  }
  if (!batch.empty()) sink_(std::move(batch));
}

}  // namespace tarvolin::gtk

#pragma once
// Hands work from any thread to the GTK main thread, in the order it was posted. Events are
// collected into batches so a burst reaches the page in one script run.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvolin::gtk {

struct PageEvent {
  std::string name;
  std::string payload;  // compact JSON
};

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  // Receives runs of consecutive events, on the main thread.
  using EventSink = std::function<void(std::vector<PageEvent>)>;

  static std::shared_ptr<MainQueue> create(EventSink sink);

  // Safe from any thread.
  void post(std::function<void()> task);
  void post_event(PageEvent event);
  // Drops everything posted from now on (the receiver is going away). Main thread.
  void close();

 private:
  explicit MainQueue(EventSink sink) : sink_(std::move(sink)) {}
  struct Item {
    std::function<void()> task;  // empty for an event
    PageEvent event;
  };
  void push(Item item);
  void drain();

  EventSink sink_;
  std::mutex mutex_;
  std::deque<Item> items_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace tarvolin::gtk

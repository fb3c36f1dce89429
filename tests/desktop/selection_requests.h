#pragma once
// Which forms any client on the display is asked for through the clipboard
// while it watches: the server's RECORD extension hands over every
// SelectionRequest it delivers, whoever owns the clipboard.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plappino::test {

class SelectionRequestsSeen {
 public:
  // Watching from when this returns `ok()`.
  SelectionRequestsSeen() : control_(XOpenDisplay(nullptr), XCloseDisplay), data_(XOpenDisplay(nullptr), XCloseDisplay) {
    if (!control_ || !data_) return;
    clipboard_ = XInternAtom(control_.get(), "CLIPBOARD", False);
    XRecordRange* range = XRecordAllocRange();
    if (!range) return;
    range->delivered_events.first = SelectionRequest;
    range->delivered_events.last = SelectionRequest;
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(control_.get(), 0, &clients, 1, &range, 1);
    XFree(range);
    if (!context_) return;
    // The context is known to the server before the other connection
    // enables it.
    XSync(control_.get(), False);
    if (!XRecordEnableContextAsync(data_.get(), context_, &SelectionRequestsSeen::seen,
                                   reinterpret_cast<XPointer>(this)))
      return;
    XFlush(data_.get());
    watching_ = true;
    thread_ = std::thread([this] {
      while (!stop_) {
        XRecordProcessReplies(data_.get());
        pollfd fd{ConnectionNumber(data_.get()), POLLIN, 0};
        ::poll(&fd, 1, 50);
      }
    });
  }

  ~SelectionRequestsSeen() {
    if (watching_) XRecordDisableContext(control_.get(), context_);
    if (control_) XSync(control_.get(), False);
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (context_) XRecordFreeContext(control_.get(), context_);
  }

  SelectionRequestsSeen(const SelectionRequestsSeen&) = delete;
  SelectionRequestsSeen& operator=(const SelectionRequestsSeen&) = delete;

  bool ok() const { return watching_; }

  // The forms asked for through the clipboard so far, by anyone, in order.
  std::vector<std::string> forms_asked() {
    std::vector<Atom> targets;
    {
      std::scoped_lock lock(mutex_);
      targets = targets_;
    }
    std::vector<std::string> names;
    for (const Atom target : targets) {
      char* name = XGetAtomName(control_.get(), target);
      names.emplace_back(name ? name : "?");
      if (name) XFree(name);
    }
    return names;
  }

 private:
  static void seen(XPointer self, XRecordInterceptData* data) {
    auto* watcher = reinterpret_cast<SelectionRequestsSeen*>(self);
    if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent)) {
      const auto* event = reinterpret_cast<const xEvent*>(data->data);
      if ((event->u.u.type & 0x7f) == SelectionRequest &&
          event->u.selectionRequest.selection == watcher->clipboard_) {
        std::scoped_lock lock(watcher->mutex_);
        watcher->targets_.push_back(event->u.selectionRequest.target);
      }
    }
    XRecordFreeData(data);
  }

  std::unique_ptr<Display, int (*)(Display*)> control_;
  std::unique_ptr<Display, int (*)(Display*)> data_;
  Atom clipboard_ = None;
  XRecordContext context_ = 0;
  bool watching_ = false;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Atom> targets_;
};

}  // namespace plappino::test

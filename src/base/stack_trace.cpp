#include "base/stack_trace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstring>
#include <string_view>

namespace plappino {

namespace {

// A bounded writer into a caller's buffer; never allocates.
class Out {
 public:
  explicit Out(std::span<char> buf) : buf_(buf) {}
  bool put(std::string_view s) {
    if (s.size() > buf_.size() - len_) {
      full_ = true;
      return false;
    }
    std::memcpy(buf_.data() + len_, s.data(), s.size());
    len_ += s.size();
    return true;
  }
  bool put_number(std::size_t n) {
    char digits[20];
    std::size_t i = sizeof digits;
    do {
      digits[--i] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    return put(std::string_view(digits + i, sizeof digits - i));
  }
  std::size_t size() const { return len_; }
  void truncate(std::size_t len) { len_ = len; }
  bool full() const { return full_; }

 private:
  std::span<char> buf_;
  std::size_t len_ = 0;
  bool full_ = false;
};

// Reads the Itanium C++ mangling far enough for scope and name.
class NameReader {
 public:
  NameReader(std::string_view in, Out& out) : in_(in), out_(out) {}

  // <encoding> after "_Z". True when at least one name part was written.
  bool encoding() {
    if (eat('Z')) return encoding();  // a local entity: keep the function holding it
    if (eat('N')) return nested();
    if (eat('L')) return unscoped_name();
    if (in_.starts_with("St")) {
      in_.remove_prefix(2);
      part("std");
      return unscoped_name();
    }
    return unscoped_name();
  }

 private:
  bool nested() {
    while (!in_.empty() && std::strchr("rVK", in_.front())) in_.remove_prefix(1);
    if (!in_.empty() && (in_.front() == 'R' || in_.front() == 'O')) in_.remove_prefix(1);
    while (!in_.empty() && in_.front() != 'E') {
      if (!component()) break;
    }
    return parts_ > 0;
  }

  bool unscoped_name() {
    eat('L');
    component();
    return parts_ > 0;
  }

  // One scope part; false where reading stops (template arguments, lambdas,
  // substitutions: what follows is not needed for the name).
  bool component() {
    if (in_.empty()) return false;
    char c = in_.front();
    if (c >= '0' && c <= '9') {
      std::string_view id;
      if (!source_name(id)) return false;
      part(id.starts_with("_GLOBAL__N") ? std::string_view("(anonymous namespace)") : id);
      while (eat('B')) {  // ABI tags such as [abi:cxx11] are not part of the name
        std::string_view tag;
        if (!source_name(tag)) return false;
      }
      return true;
    }
    if (c == 'S' && in_.size() >= 2) {
      static constexpr std::pair<char, std::string_view> kStd[] = {
          {'t', "std"},          {'a', "std::allocator"}, {'b', "std::basic_string"},
          {'s', "std::string"},  {'i', "std::istream"},   {'o', "std::ostream"},
          {'d', "std::iostream"}};
      for (auto [code, text] : kStd) {
        if (in_[1] == code) {
          in_.remove_prefix(2);
          part(text);
          return true;
        }
      }
      return false;
    }
    if (c == 'L') {
      in_.remove_prefix(1);
      return true;
    }
    if (c == 'I') return skip_template_args();
    bool structor = in_.size() >= 2 && ((c == 'C' && in_[1] >= '1' && in_[1] <= '5') ||
                                        (c == 'D' && in_[1] >= '0' && in_[1] <= '2'));
    if (structor && parts_ > 0) {
      in_.remove_prefix(2);
      // Constructors repeat the class name; destructors add "~".
      std::string_view cls = last_part_;
      if (c == 'D') return put_part_raw("~", cls);
      return put_part_raw("", cls);
    }
    if (c >= 'a' && c <= 'z' && in_.size() >= 2) {
      static constexpr std::pair<std::string_view, std::string_view> kOps[] = {
          {"cl", "operator()"}, {"ix", "operator[]"}, {"aS", "operator="},
          {"eq", "operator=="}, {"ne", "operator!="}, {"lt", "operator<"},
          {"gt", "operator>"},  {"le", "operator<="}, {"ge", "operator>="},
          {"pl", "operator+"},  {"mi", "operator-"},  {"ml", "operator*"},
          {"dv", "operator/"},  {"ls", "operator<<"}, {"rs", "operator>>"},
          {"nw", "operator new"}, {"dl", "operator delete"}};
      for (auto [code, text] : kOps) {
        if (in_.starts_with(code)) {
          in_.remove_prefix(2);
          part(text);
          return true;
        }
      }
    }
    return false;
  }

  // Template arguments are left out of the name. They are skipped by
  // counting the groups that open here and end with 'E', stepping over
  // identifiers (which may contain an 'E' themselves).
  bool skip_template_args() {
    int depth = 0;
    while (!in_.empty()) {
      char c = in_.front();
      if (c >= '0' && c <= '9') {
        std::string_view id;
        if (!source_name(id)) return false;
        continue;
      }
      in_.remove_prefix(1);
      if (c == 'U' && eat('l')) ++depth;  // a lambda's signature
      if (std::strchr("INXLFJZ", c)) ++depth;
      if (c == 'E' && --depth == 0) return true;
    }
    return false;
  }

  bool source_name(std::string_view& id) {
    std::size_t len = 0;
    std::size_t i = 0;
    while (i < in_.size() && in_[i] >= '0' && in_[i] <= '9' && len < 100000) {
      len = len * 10 + static_cast<std::size_t>(in_[i] - '0');
      ++i;
    }
    if (len == 0 || len > in_.size() - i) return false;
    id = in_.substr(i, len);
    in_.remove_prefix(i + len);
    return true;
  }

  void part(std::string_view text) { put_part_raw("", text); }

  bool put_part_raw(std::string_view prefix, std::string_view text) {
    std::size_t start = out_.size();
    if (parts_ > 0) out_.put("::");
    out_.put(prefix);
    out_.put(text);
    if (out_.full()) {
      out_.truncate(start);
      return false;
    }
    // Remember the plain name for constructors and destructors that follow.
    last_part_ = text;
    ++parts_;
    return true;
  }

  bool eat(char c) {
    if (in_.empty() || in_.front() != c) return false;
    in_.remove_prefix(1);
    return true;
  }

  std::string_view in_;
  Out& out_;
  int parts_ = 0;
  std::string_view last_part_;
};

void render_symbol(void* address, bool is_return_address, Out& out) {
  Dl_info info{};
  // A return address points after the call; step back into the caller's
  // instruction so a call at the very end of a function is named right.
  void* inside = is_return_address ? static_cast<char*>(address) - 1 : address;
  if (dladdr(inside, &info) == 0 || info.dli_sname == nullptr || info.dli_sname[0] == '\0') {
    out.put("<unknown>");
    return;
  }
  char name[512];
  std::size_t n = demangle_name(info.dli_sname, name);
  if (n > 0)
    out.put(std::string_view(name, n));
  else
    out.put(info.dli_sname);
}

}  // namespace

StackTrace StackTrace::capture() noexcept {
  StackTrace t;
  int n = backtrace(t.frames.data(), static_cast<int>(kCapacity));
  t.size = n > 0 ? static_cast<std::size_t>(n) : 0;
  return t;
}

void StackTrace::mark_interrupted(const void* pc) noexcept {
  for (std::size_t i = 0; i < size; ++i) {
    if (frames[i] == pc) {
      interrupted = i;
      return;
    }
  }
}

void prepare_stack_capture() noexcept {
  void* frame[2];
  backtrace(frame, 2);
}

std::size_t demangle_name(const char* mangled, std::span<char> out) noexcept {
  std::string_view in(mangled);
  if (!in.starts_with("_Z")) return 0;
  in.remove_prefix(2);
  Out writer(out);
  NameReader reader(in, writer);
  if (!reader.encoding()) return 0;
  return writer.size();
}

std::size_t render_backtrace(const StackTrace& trace, std::span<char> out) noexcept {
  Out writer(out);
  for (std::size_t i = 0; i < trace.size; ++i) {
    std::size_t line_start = writer.size();
    writer.put_number(i);
    writer.put(": ");
    render_symbol(trace.frames[i], i != trace.interrupted, writer);
    writer.put("\n");
    if (writer.full()) {
      writer.truncate(line_start);
      break;
    }
  }
  return writer.size();
}

std::string render_backtrace(const StackTrace& trace) {
  std::string text(StackTrace::kCapacity * 600, '\0');
  text.resize(render_backtrace(trace, text));
  return text;
}

}  // namespace plappino

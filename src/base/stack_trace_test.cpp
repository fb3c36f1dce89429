/*
 * Checks demangle_name on fixed mangled strings, and render_backtrace on stacks captured while the
 * test runs, where just the line shape and one scope name are compared because the frames depend
 * on the build.
 */
#include "base/stack_trace.h"

#include <gtest/gtest.h>

#include <string>

namespace plappino {
namespace {

TEST(DemangleName, KeepsScopesAndNameOnly) {
  struct Case {
    const char* mangled;
    const char* name;
  };
  const Case cases[] = {
      {"_ZN8plappino5store13save_settingsERKNS0_8SettingsE", "plappino::store::save_settings"},
      {"_ZN8plappino3FooC2Ev", "plappino::Foo::Foo"},
      {"_ZN8plappino3FooD1Ev", "plappino::Foo::~Foo"},
      {"_ZNK8plappino3FooclEv", "plappino::Foo::operator()"},
      {"_ZN8plappino3Foo4tmplIiEEvT_", "plappino::Foo::tmpl"},
      // A lambda is named after the function that holds it.
      {"_ZZN8plappino5outerEvENKUlvE_clEv", "plappino::outer"},
      {"_ZN12_GLOBAL__N_13fooEv", "(anonymous namespace)::foo"},
      {"_ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE4sizeEv", "std::__cxx11::basic_string::size"},
      {"_ZNSt6thread11_State_implINS_8_InvokerISt5tupleIJZN8plappino12spawn_threadENSt7__cxx1112basic_"
       "stringIcSt11char_traitsIcESaIcEEESt8functionIFvvEEEUlvE_EEEEE6_M_runEv",
       "std::thread::_State_impl::_M_run"},
      {"_Z4mainv", "main"},
  };
  for (const auto& c : cases) {
    char out[256];
    std::size_t n = demangle_name(c.mangled, out);
    // The returned length marks the end of the name: demangle_name writes no terminating zero.
    EXPECT_EQ(std::string(out, n), c.name) << c.mangled;
  }
}

TEST(DemangleName, RefusesWhatIsNotAMangledName) {
  char out[64];
  EXPECT_EQ(demangle_name("start_thread", out), 0u);
  EXPECT_EQ(demangle_name("_Z", out), 0u);
  EXPECT_EQ(demangle_name("_Z999abc", out), 0u);
  char tiny[4];
  // "plappino" needs 8 bytes and is refused; "foo" would fit in 4, but the writer stays full after
  // its first refusal, so the result is 0 and not a misleading "foo".
  EXPECT_EQ(demangle_name("_ZN8plappino3fooEv", tiny), 0u);
}

[[gnu::noinline]] StackTrace capture_here() { return StackTrace::capture(); }

TEST(StackTrace, RendersNumberedLinesWithOurFunctionNames) {
  StackTrace t = capture_here();
  ASSERT_GT(t.size, 2u);
  std::string text = render_backtrace(t);
  EXPECT_TRUE(text.starts_with("0: ")) << text;
  EXPECT_NE(text.find("\n1: "), std::string::npos) << text;
  EXPECT_NE(text.find("plappino::"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n"));
}

TEST(StackTrace, CutsAtALineEndWhenTheBufferIsSmall) {
  StackTrace t = capture_here();
  // Room for about one line: "0: plappino::StackTrace::capture" and its newline take 33 bytes, and
  // the 7 left cannot hold even "1: <unknown>", so that second line is taken back whole.
  char small[40];
  std::size_t n = render_backtrace(t, small);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(small[n - 1], '\n');
}

}  // namespace
}  // namespace plappino

#include "platform/clipboard_forms.h"

#include <gtest/gtest.h>

namespace plappino::platform {
namespace {

// Each read as its forms joined by " | ", the text marked.
std::vector<std::string> reads_of(const FormPlan& plan) {
  std::vector<std::string> out;
  for (const auto& read : plan.reads) {
    std::string joined = read.as_text ? "text: " : "";
    for (std::size_t i = 0; i < read.forms.size(); ++i) joined += (i ? " | " : "") + read.forms[i];
    out.push_back(joined);
  }
  return out;
}

TEST(ClipboardForms, EveryFormWithContentsIsReadTheTextAndAnImageOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> offered;
    std::vector<std::string> reads;
  };
  const Case cases[] = {
      {"a toolkit's text: one read, STRING last",
       {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "STRING", "TEXT", "COMPOUND_TEXT", "text/plain",
        "text/plain;charset=utf-8", "UTF8_STRING"},
       {"text: UTF8_STRING | text/plain;charset=utf-8 | STRING"}},
      {"legacy text forms alone are kept as they came", {"TARGETS", "text/plain", "COMPOUND_TEXT"},
       {"text/plain", "COMPOUND_TEXT"}},
      {"the charset's case does not matter", {"text/plain;charset=UTF-8"}, {"text: text/plain;charset=UTF-8"}},
      {"an image once, PNG first; a drawing's own form beside it",
       {"image/bmp", "image/x-icon", "image/png", "text/ico", "image/svg+xml", "image/jpeg"},
       {"image/png | image/jpeg | image/bmp | image/x-icon | text/ico", "image/svg+xml"}},
      {"rich text and an office program's forms after the text",
       {"text/html", "UTF8_STRING", "text/rtf", "application/x-office-own", "text/x-moz-url", "text/html"},
       {"text: UTF8_STRING", "text/html", "text/rtf", "application/x-office-own", "text/x-moz-url"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FormPlan plan = plan_form_reads(c.offered);
    EXPECT_EQ(reads_of(plan), c.reads);
    EXPECT_FALSE(plan.cut);
  }
}

TEST(ClipboardForms, FormsOverTheBoundOrWithNamesThatCannotBeHandedOnAreCut) {
  std::vector<std::string> many = {"UTF8_STRING", "image/png"};
  for (std::size_t i = 0; i < kMaxClipboardForms; ++i) many.push_back("application/x-" + std::to_string(i));
  const FormPlan plan = plan_form_reads(many);
  EXPECT_EQ(plan.reads.size(), kMaxClipboardForms);
  EXPECT_TRUE(plan.cut);

  for (const std::string& odd : {std::string(), std::string("a\nb"), std::string(300, 'x')}) {
    const FormPlan with_odd = plan_form_reads({"UTF8_STRING", odd});
    EXPECT_EQ(with_odd.reads.size(), 1u);
    EXPECT_TRUE(with_odd.cut);
  }
}

}  // namespace
}  // namespace plappino::platform

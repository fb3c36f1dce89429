/*
 * Flattens each plan from plan_form_reads into strings and compares them in order, so both the
 * sequence of reads and the sequence of forms inside a read are checked. A table of offers covers
 * sorting, grouping and dropping where nothing counts as cut. A second test covers what does: too
 * many reads, or a name that cannot be handed on.
 */
#include "platform/clipboard_forms.h"

#include <gtest/gtest.h>

namespace plappino::platform {
namespace {

// Each read as its forms joined by " | ".
std::vector<std::string> reads_of(const FormPlan& plan) {
  std::vector<std::string> out;
  for (const auto& read : plan.reads) {
    std::string joined;
    // The separator goes before every form but the first, so a read of one form stays its bare
    // name.
    for (std::size_t i = 0; i < read.forms.size(); ++i) joined += (i ? " | " : "") + read.forms[i];
    out.push_back(joined);
  }
  return out;
}

TEST(ClipboardForms, EveryTextFormIsReadAsItCameAndAPictureOnceInItsBestForm) {
  struct Case {
    const char* name;
    std::vector<std::string> offered;
    std::vector<std::string> reads;
  };
  // Forms without a rank of their own share the last one and keep the order offered, because the
  // sort is stable: image/x-icon, text/ico, application/ico and image/x-ico follow image/jpeg. The
  // RIFF form is appended to the picture before that sort and so ends up last.
  const Case cases[] = {
      {"a toolkit's text: every form, Unicode first",
       {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "STRING", "TEXT", "COMPOUND_TEXT", "text/plain",
        "text/plain;charset=utf-8", "UTF8_STRING"},
       {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain", "TEXT", "COMPOUND_TEXT"}},
      {"the charset's case does not matter", {"text/plain;charset=UTF-8", "TEXT"},
       {"text/plain;charset=UTF-8", "TEXT"}},
      {"a GTK picture: PNG, the lossless ones, then the rest; the RIFF form is the picture once more",
       {"image/bmp", "image/x-icon", "audio/x-riff", "image/png", "text/ico", "image/jpeg", "image/webp",
        "image/x-bmp", "image/tiff", "application/ico", "image/x-ico"},
       {"image/png | image/tiff | image/bmp | image/x-bmp | image/webp | image/jpeg | image/x-icon | text/ico | "
        "application/ico | image/x-ico | audio/x-riff"}},
      {"a Qt picture after the text",
       {"application/x-qt-image", "image/png", "image/x-MS-bmp", "UTF8_STRING"},
       {"UTF8_STRING", "image/png | image/x-MS-bmp | application/x-qt-image"}},
      {"drawings are forms of their own, beside the picture",
       {"image/png", "image/svg+xml", "image/x-emf", "image/x-wmf", "image/emf"},
       {"image/png", "image/svg+xml", "image/x-emf", "image/x-wmf", "image/emf"}},
      {"a RIFF form without a picture is a sound", {"audio/x-riff", "audio/x-wav"}, {"audio/x-riff", "audio/x-wav"}},
      {"rich text and an office program's forms after the text",
       {"text/html", "UTF8_STRING", "text/rtf", "application/x-office-own", "text/x-moz-url", "text/html"},
       {"UTF8_STRING", "text/html", "text/rtf", "application/x-office-own", "text/x-moz-url"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FormPlan plan = plan_form_reads(c.offered);
    EXPECT_EQ(reads_of(plan), c.reads);
    // Protocol targets and a name offered twice, as text/html is above, are left out without
    // counting as cut.
    EXPECT_FALSE(plan.cut);
  }
}

TEST(ClipboardForms, FormsOverTheBoundOrWithNamesThatCannotBeHandedOnAreCut) {
  // The text and the picture make two reads and the 64 names added below one each: 66 in all, of
  // which the last two are dropped.
  std::vector<std::string> many = {"UTF8_STRING", "image/png"};
  for (std::size_t i = 0; i < kMaxClipboardForms; ++i) many.push_back("application/x-" + std::to_string(i));
  const FormPlan plan = plan_form_reads(many);
  EXPECT_EQ(plan.reads.size(), kMaxClipboardForms);
  EXPECT_TRUE(plan.cut);

  // The three ways a name fails: empty, holding a line break, or 300 characters long where 255 are
  // allowed. The name gets no read, but the plan says it was cut.
  for (const std::string& odd : {std::string(), std::string("a\nb"), std::string(300, 'x')}) {
    const FormPlan with_odd = plan_form_reads({"UTF8_STRING", odd});
    EXPECT_EQ(with_odd.reads.size(), 1u);
    EXPECT_TRUE(with_odd.cut);
  }
}

}  // namespace
}  // namespace plappino::platform

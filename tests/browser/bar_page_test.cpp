// The recording bar's page in chromium against the running program: each
// kind the program puts on the bar, and a dictation from a shortcut press.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/bar.h"
#include "app/dictation.h"
#include "app/notices.h"
#include "app/slots.h"
#include "browser/hostile_text.h"
#include "browser/program_pages.h"
#include "shell/shortcut.h"

namespace plappino::test {
namespace {

using namespace std::chrono_literals;

struct KindCase {
  std::string name;
  app::BarState state;  // a notice when `notice` is set
  bool notice = false;
  std::string clock;    // empty: no clock
  std::vector<std::string> buttons;
};

std::vector<KindCase> kind_cases(std::uint64_t now) {
  const std::string long_title =
      "Möchtest du den Call „Quartalsplanung mit dem ganzen Vertriebsteam aus Nord, Süd, Ost und West sowie "
      "allen Partnern aus der Schweiz und Österreich“ aufnehmen?";
  const std::string hostile = long_hostile_text();
  auto state = [](std::string kind, std::string label, const std::function<void(app::BarState&)>& more = {}) {
    app::BarState s;
    s.kind = std::move(kind);
    s.label = std::move(label);
    if (more) more(s);
    return s;
  };
  auto recording = [&](std::string kind, std::string label, std::uint64_t started_at, std::string id,
                       const std::function<void(app::BarState&)>& more = {}) {
    return state(std::move(kind), std::move(label), [&](app::BarState& s) {
      s.started_at = started_at;
      s.controls = true;
      s.id = id;
      if (more) more(s);
    });
  };
  const std::vector<std::string> controls = {"pause", "finish", "discard"};
  const std::vector<std::string> with_formulate = {"formulate", "pause", "finish", "discard"};
  return {
      {"rec", recording("rec", "Hört zu · Mail", now - 754'000, "d1", [](auto& s) { s.formulate = false; }), false,
       "12:34", with_formulate},
      {"rec-formulate", recording("rec", "Hört zu", now - 5'000, "d1", [](auto& s) { s.formulate = true; }), false,
       "0:05", with_formulate},
      {"rec-paused",
       recording("rec", "Pausiert · weiter mit Alt+Leertaste", now - 3'599'000, "d1", [](auto& s) { s.paused = true; }),
       false, "59:59", controls},
      {"meeting", recording("meeting", "Ton vom Computer fehlt", now - 3'723'000, "m1", [](auto& s) { s.allow = true; }),
       false, "1:02:03", {"allow", "pause", "finish", "discard"}},
      {"meeting-future", recording("meeting", "Meeting läuft", now + 60'000, "m1"), false, "0:00", controls},
      {"meeting-notice", recording("meeting", "Hinweis kopiert. Einfügen und vorlesen oder schicken.", now - 1'000, "m1"),
       false, "0:01", controls},
      {"meeting-paused", recording("meeting", "Pausiert", now - 2'000, "m1", [](auto& s) { s.paused = true; }), false,
       "0:02", controls},
      {"work", state("work", "Schreibt …"), false, "", {}},
      {"info", state("info", "Text liegt in der Zwischenablage."), true, "", {}},
      {"error", state("error", "Keine Verbindung zum Server."), true, "", {}},
      {"rewrite", state("rewrite", "Ausformuliert", [](auto& s) { s.action = "Original  Alt+Umschalt+Leertaste"; }), false, "",
       {"original"}},
      {"offer", state("offer", long_title, [](auto& s) { s.offer = true; }), false, "",
       {"offerStart", "offerNotice", "offerNo"}},
      {"hostile", state("info", hostile), true, "", {}},
  };
}

class BarPage : public ProgramPagesTest {
 protected:
  void put_on_bar(const KindCase& c) {
    ASSERT_TRUE(shell_.run_on_main_wait(
        [&] {
          if (c.notice)
            app::show_notice(app, c.state.kind, c.state.label, 0);
          else
            app::update_bar(app, c.state);
        },
        10s));
  }
};

TEST_F(BarPage, EachKindAndADictationFromTheShortcut) {
  start();
  const auto cases = kind_cases(kNow);
  Json kinds = Json::array();
  for (const auto& c : cases) kinds.push_back({{"name", c.name}, {"label", c.state.label}});
  auto run = drive_async("drive_bar.js", {{"kinds", kinds}});

  std::map<std::string, Json> reported_rects;
  for (const auto& c : cases) {
    at_step("kind-" + c.name, [&] { put_on_bar(c); });
    at_step("rects-" + c.name, [&](const Json& shown) {
      // The page reports exactly its visible buttons, also when there are
      // none, and they alone take the bar's clicks; its pill is what is drawn.
      const auto reported = [&] {
        const auto bar = shell_.headless_window("overlay")->state();
        Json rects = Json::array();
        for (const auto& r : bar.input_region.value_or(std::vector<shell::LogicalRect>{}))
          rects.push_back({r.x, r.y, r.width, r.height});
        Json pill;
        if (bar.drawn_shape) {
          const auto& r = bar.drawn_shape->rect;
          pill = {r.x, r.y, r.width, r.height};
        }
        return Json{{"rects", rects}, {"pill", pill}};
      };
      EXPECT_TRUE(test_support::eventually([&] { return reported() == shown; }))
          << c.name << ": " << reported().dump() << " vs " << shown.dump();
    });
  }

  auto meeting = [&](std::string label, std::string id) {
    KindCase c{"", {}, false, "", {}};
    c.state.kind = "meeting";
    c.state.label = std::move(label);
    c.state.started_at = kNow - 60'000;
    c.state.controls = true;
    c.state.id = std::move(id);
    return c;
  };
  auto confirm = [&] { ASSERT_TRUE(shell_.emit_to(shell::kOverlayWindow, "overlay-confirm")); };
  at_step("q-meeting", [&] { put_on_bar(meeting("Meeting läuft", "m1")); });
  at_step("q-same-id", [&] { put_on_bar(meeting("Meeting läuft · Planung", "m1")); });
  at_step("q-confirm-again", confirm);
  at_step("q-other-id", [&] { put_on_bar(meeting("Anderes Meeting", "m2")); });
  at_step("q-notice", [&] {
    KindCase notice{"", {}, true, "", {}};
    notice.state.kind = "info";
    notice.state.label = "Hinweis kommt dazwischen.";
    put_on_bar(notice);
  });
  at_step("q-confirm-on-notice", confirm);

  const auto hotkey = *shell::parse_shortcut("Alt+Space");
  std::string dictation_id;
  at_step("press", [&] {
    ASSERT_TRUE(shell_.press_shortcut(hotkey));
    ASSERT_TRUE(shell_.release_shortcut(hotkey));
    drain_jobs();
    const auto state = core_->state.lock();
    ASSERT_EQ(state->phase, app::DictationPhase::recording);
    ASSERT_TRUE(state->dictation);
  });
  at_step("tray-discard", [&] {
    shell_.choose_menu_item("rec_discard");
    ASSERT_TRUE(shell_.run_on_main_wait([] {}, 10s));
  });
  at_step("discarded", [&] {
    EXPECT_TRUE(test_support::eventually([&] { return core_->state.lock()->phase == app::DictationPhase::idle; }));
    // The bar is hidden after the phase changed.
    EXPECT_TRUE(test_support::eventually(
        [&] {
          bool visible = true;
          if (!shell_.run_on_main_wait([&] { visible = shell_.headless_window("overlay")->state().visible; }, 10s))
            return false;
          return !visible;
        }));
  });
  const Json found = run.get();
  SCOPED_TRACE(found.dump(2));
  ASSERT_TRUE(found.is_object());

  // Before the first state: "Hört zu" without clock or buttons.
  EXPECT_EQ(found["initial"]["label"], "Hört zu");
  EXPECT_EQ(found["initial"]["clock"], nullptr);
  EXPECT_EQ(found["initial"]["buttons"], Json::array());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json& shown = found["kinds"][c.name];
    EXPECT_EQ(shown["label"], c.state.label);
    EXPECT_EQ(shown["clock"], c.clock.empty() ? Json(nullptr) : Json(c.clock));
    EXPECT_EQ(shown["buttons"], Json(c.buttons));
    EXPECT_EQ(shown["buttonsInside"], true);
  }
  EXPECT_EQ(found["kinds"]["rec"]["formulate"], (Json{{"text", "Ausformulieren"}, {"pressed", "false"}}));
  EXPECT_EQ(found["kinds"]["rec-formulate"]["formulate"], (Json{{"text", "✓ Ausformulieren"}, {"pressed", "true"}}));
  EXPECT_EQ(found["kinds"]["rec-paused"]["formulate"], nullptr);
  EXPECT_EQ(found["kinds"]["rec-paused"]["pauseName"], "Fortsetzen");
  EXPECT_EQ(found["kinds"]["rec-paused"]["playIcon"], true);
  EXPECT_EQ(found["kinds"]["rec"]["pauseName"], "Pausieren");
  EXPECT_EQ(found["kinds"]["rewrite"]["original"], "Original  Alt+Umschalt+Leertaste");
  EXPECT_LE(found["kinds"]["offer"]["labelLines"].get<int>(), 2);
  // A meeting's buttons keep their place across the bar whatever its label
  // says: a notice in its place, shortened to two lines, or the pause. (A
  // taller pill lowers them within the page, and the window, which keeps
  // its middle on the screen, raises them back.)
  const auto across = [&](const std::string& kind) {
    Json spans = Json::array();
    for (const auto& rect : found["kinds"][kind]["rects"]) spans.push_back({rect[0], rect[2]});
    return Json{{"buttons", spans}, {"pillWidth", found["kinds"][kind]["pillBox"][2]}};
  };
  for (const char* meeting : {"meeting-notice", "meeting-paused"}) {
    SCOPED_TRACE(meeting);
    EXPECT_EQ(across(meeting), across("meeting-future"));
  }
  EXPECT_EQ(found["kinds"]["meeting-notice"]["labelLines"], 2);

  // The question keeps its timer through a state of the same recording and
  // ends at once with another recording or a notice; a second request
  // restarts its time; on a notice nothing is asked.
  EXPECT_EQ(found["question"], (Json{{"sameIdKeeps", true},
                                     {"sameIdTimerKept", true},
                                     {"endsAfter5s", true},
                                     {"restartedStillAsking", true},
                                     {"restartedEnds", true},
                                     {"otherIdEnds", "Anderes Meeting"},
                                     {"noticeEnds", "Hinweis kommt dazwischen."},
                                     {"confirmOnNotice", found["question"]["confirmOnNotice"]}}));
  EXPECT_EQ(found["question"]["confirmOnNotice"]["label"], "Hinweis kommt dazwischen.");
  EXPECT_EQ(found["question"]["confirmOnNotice"]["buttons"], Json::array());

  // The question keeps the size of the recording's pill: the window need
  // not change, nor "Ja, löschen" move once it shows.
  for (const char* recording : {"meeting", "dictation"}) {
    SCOPED_TRACE(recording);
    const Json& sizes = found["questionSizes"][recording];
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[1], sizes[0]);
  }

  const Json& dictation = found["dictation"];
  EXPECT_EQ(dictation["start"]["buttons"], Json::array({"formulate", "pause", "finish", "discard"}));
  const std::string start_clock = dictation["start"]["clock"];
  EXPECT_EQ(dictation["after5s"], start_clock == "0:00" ? "0:05" : dictation["after5s"]) << start_clock;
  EXPECT_NE(dictation["after5s"], start_clock);
  EXPECT_EQ(dictation["paused"]["pauseName"], "Fortsetzen");
  EXPECT_EQ(dictation["pausedLater"], dictation["paused"]["clock"]) << "a paused clock stands still";
  EXPECT_EQ(dictation["question"]["buttons"], Json::array({"yes", "no"}));
  EXPECT_EQ(dictation["question"]["clock"], nullptr);
  EXPECT_NE(dictation["afterTimeout"]["label"], "Wirklich löschen?");
  EXPECT_EQ(dictation["afterTimeout"]["buttons"], Json::array({"formulate", "pause", "finish", "discard"}));
  EXPECT_NE(dictation["afterNo"], "Wirklich löschen?");
  EXPECT_TRUE(server_.requests_to("POST", "/v1/dictate").empty()) << "a discarded dictation is not sent";

  // The buttons the page reports stay where they were while the window
  // takes the pill's size: a click in between meets what is drawn there.
  const Json& pill_in = found["pillIn"];
  for (const char* window : {"fitted", "small"}) {
    SCOPED_TRACE(window);
    EXPECT_EQ(pill_in[window]["box"], pill_in["wide"]["box"]);
    EXPECT_EQ(pill_in[window]["buttons"], pill_in["wide"]["buttons"]);
  }
  EXPECT_FALSE(pill_in["wide"]["buttons"].empty());
  for (const double rim : pill_in["fitted"]["rim"]) {
    EXPECT_GE(rim, 4.0);
    EXPECT_LT(rim, 5.0);
  }
}

}  // namespace
}  // namespace plappino::test

#include "app/bar.h"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/bar_place.h"
#include "app/notices.h"
#include "app/slots.h"
#include "app/use_original.h"
#include "audio/capture.h"
#include "platform/screen_capture.h"

namespace plappino::app {
namespace {

using namespace std::chrono_literals;

audio::CaptureStatus status(std::optional<std::string> warning = {}, bool slept = false, bool system_missing = false,
                            double seconds = 0) {
  audio::CaptureStatus s;
  s.warning = std::move(warning);
  s.slept = slept;
  s.system_missing = system_missing;
  s.seconds = seconds;
  return s;
}

class BarTest : public AppTest {
 protected:
  ~BarTest() override {
    platform::screen_capture_sim::reset();
    offer_shown_at().store(0);
    call_offer().set({});
  }
  void start_meeting(audio::CaptureStatus status, bool paused = false) {
    core_->state.lock()->meeting = RunningMeeting{"/tmp/rec/1700000000000-0000abcd", fake_capture(status, paused), 1};
  }
};

TEST_F(BarTest, PayloadsAreExactPerKind) {
  BarState rec{"rec", "Hört zu · Mail", 1699999990000, std::nullopt, false, true, true, false, false, "r1"};
  update_bar(app, rec);
  EXPECT_EQ(last_overlay(),
            R"({"kind":"rec","label":"Hört zu · Mail","startedAt":1699999990000,"action":null,"formulate":false,)"
            R"("controls":true,"paused":true,"allow":false,"offer":false,"id":"r1"})");

  show_bar_text(app, "work", "Schreibt …");
  EXPECT_EQ(last_overlay(),
            R"({"kind":"work","label":"Schreibt …","startedAt":0,"action":null,"formulate":null,)"
            R"("controls":false,"paused":false,"allow":false,"offer":false,"id":""})");

  show_bar_text(app, "rewrite", "Umgeschrieben");
  EXPECT_EQ(last_overlay(),
            R"({"kind":"rewrite","label":"Umgeschrieben","startedAt":0,"action":"Original","formulate":null,)"
            R"("controls":false,"paused":false,"allow":false,"offer":false,"id":""})");

  core_->state.lock()->registered_shortcut = shell::parse_shortcut("Alt+Space");
  show_bar_text(app, "rewrite", "Ausformuliert");
  EXPECT_EQ(last_overlay(),
            R"({"kind":"rewrite","label":"Ausformuliert","startedAt":0,"action":"Original  Alt+Umschalt+Leertaste",)"
            R"("formulate":null,"controls":false,"paused":false,"allow":false,"offer":false,"id":""})");

  call_offer().set({"Zoom", std::nullopt});
  update_bar(app, meeting_offer_text(false));
  EXPECT_EQ(last_overlay(),
            R"({"kind":"offer","label":"Call in Zoom erkannt. Aufnehmen? Sag vorher Bescheid.","startedAt":0,)"
            R"("action":null,"formulate":null,"controls":false,"paused":false,"allow":false,"offer":true,"id":""})");

  start_meeting(status({}, false, false, 12.5));
  show_meeting_bar(app);
  EXPECT_EQ(last_overlay(), R"({"kind":"meeting","label":"Meeting läuft","startedAt":1699999987500,)"
                            R"("action":null,"formulate":null,"controls":true,"paused":false,"allow":false,)"
                            R"("offer":false,"id":"1700000000000-0000abcd"})");
}

TEST_F(BarTest, TheOfferTextNamesTheEventOrThePlace) {
  struct Case {
    CallOffer offer;
    std::string_view label;
  };
  const Case cases[] = {
      {{"Browser", std::nullopt}, "Call im Browser erkannt. Aufnehmen? Sag vorher Bescheid."},
      {{"Zoom", "   "}, "Call in Zoom erkannt. Aufnehmen? Sag vorher Bescheid."},
      {{"Zoom", " Weekly "}, "„ Weekly “ läuft. Aufnehmen? Sag vorher Bescheid."},
      {{"Browser (Safari)", std::nullopt}, "Call in Browser (Safari) erkannt. Aufnehmen? Sag vorher Bescheid."},
  };
  for (const auto& c : cases) {
    call_offer().set(c.offer);
    EXPECT_EQ(meeting_offer_text(false).label, c.label);
  }
  EXPECT_EQ(meeting_offer_text(true).label, "Kopiert. In den Chat einfügen, dann aufnehmen.");
}

TEST_F(BarTest, TheMeetingBarSaysWhatMattersMost) {
  platform::screen_capture_sim::set_allowed(false);
  struct Case {
    audio::CaptureStatus status;
    bool paused;
    bool call_over;
    std::string_view label;
    bool allow;
  };
  const Case cases[] = {
      {status({}, true, true), true, false, "Pausiert, der Computer hat geschlafen", false},
      {status({}, false, true), true, true, "Pausiert", false},
      {status("Wenig Speicherplatz", false, true), false, true, "Wenig Speicherplatz", true},
      {status("Wenig Speicherplatz"), false, false, "Wenig Speicherplatz", false},
      {status({}, false, true), false, true, "Call vorbei? Dann hier beenden", true},
      {status(), false, true, "Call vorbei? Dann hier beenden", false},
      {status({}, false, true), false, false, "Ton vom Computer fehlt", true},
      {status(), false, false, "Meeting läuft", false},
  };
  for (const auto& c : cases) {
    start_meeting(c.status, c.paused);
    core_->state.lock()->call_over = c.call_over;
    const auto bar = meeting_bar_state(app);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->label, c.label);
    EXPECT_EQ(bar->allow, c.allow) << c.label;
    EXPECT_EQ(bar->paused, c.paused);
  }
  platform::screen_capture_sim::set_allowed(true);
  start_meeting(status({}, false, true));
  EXPECT_FALSE(meeting_bar_state(app)->allow) << "the permission is there, the sound is missing for another reason";
  core_->state.lock()->meeting.reset();
  EXPECT_EQ(meeting_bar_state(app), std::nullopt);
}

TEST(StartedAtTest, TheClockStartNeverGoesBelowZero) {
  EXPECT_EQ(started_at_for(1'700'000'010'000, 10.0), 1'700'000'000'000u);
  EXPECT_EQ(started_at_for(1'000, 5.0), 0u) << "a clock set back";
  EXPECT_EQ(started_at_for(1'000, std::numeric_limits<double>::infinity()), 0u);
  EXPECT_EQ(started_at_for(1'000, std::numeric_limits<double>::quiet_NaN()), 1'000u);
}

TEST(BarPositionTest, OfferTopRightOthersBottomCentreInWholePixels) {
  shell::Monitor second;
  second.work_area_position = {2880, 0};
  second.work_area_size = {3840, 2110};
  second.scale_factor = 2;
  shell::Monitor fractional = second;
  fractional.scale_factor = 1.25;
  shell::Monitor narrow = second;
  narrow.work_area_position = {-1001, -40};
  narrow.work_area_size = {999, 600};
  narrow.scale_factor = 1;
  struct Case {
    shell::Monitor monitor;
    bool offer;
    shell::PhysicalPosition at;
  };
  const shell::PhysicalSize window{1520, 160};
  const Case cases[] = {
      {second, true, {2880 + 3840 - 32 - 1520, 104 - 80}},
      {second, false, {2880 + (3840 - 1520) / 2, 2110 - 144 - 80}},
      {fractional, true, {2880 + 3840 - 20 - 1520, 65 - 80}},
      {fractional, false, {2880 + 1160, 2110 - 90 - 80}},
      {narrow, false, {-1001 - 260, -40 + 600 - 72 - 80}},  // (999 - 1520) / 2 truncates toward zero
  };
  for (const auto& c : cases) EXPECT_EQ(bar_position(c.monitor, window, c.offer), c.at);
}

class TwoMonitorBarTest : public AppTest {
 protected:
  static shell::HeadlessOptions two_monitors() {
    shell::HeadlessOptions options;
    shell::Monitor right = shell::HeadlessOptions::default_monitor();
    right.name = "Rechts";
    right.position = {2880, 0};
    right.size = {3840, 2160};
    right.work_area_position = {2880, 0};
    right.work_area_size = {3840, 2110};
    options.monitors.push_back(right);
    return options;
  }
  TwoMonitorBarTest() : AppTest(two_monitors()) {}
};

TEST_F(TwoMonitorBarTest, TheBarGoesToTheMonitorUnderThePointerAndComesToTheFront) {
  const auto size = *shell_.headless_window("overlay")->outer_size();
  shell_.set_cursor_position(shell::CursorPosition{4000, 500});
  show_bar_text(app, "info", "Zu kurz");
  runtime.advance(1s);
  settle_main();
  EXPECT_EQ(bar_window().position, (shell::PhysicalPosition{2880 + (3840 - std::int32_t(size.width)) / 2,
                                                            2110 - 144 - std::int32_t(size.height) / 2}));
  EXPECT_TRUE(bar_window().visible);
  EXPECT_EQ(bar_window().front_orders, 1u);

  update_bar(app, meeting_offer_text(true));
  settle_main();
  EXPECT_EQ(bar_window().position,
            (shell::PhysicalPosition{2880 + 3840 - 32 - std::int32_t(size.width), 104 - std::int32_t(size.height) / 2}));

  shell_.set_cursor_position(std::nullopt);
  show_bar_text(app, "info", "Zu kurz");
  EXPECT_EQ(bar_window().position.y, 50 + 1750 - 144 - std::int32_t(size.height) / 2) << "no pointer: the primary monitor";
}

// The window covers the pill and its rim alone, and the pill stays where it
// was drawn: the window keeps its middle (the offer its right edge) where
// the bar belongs, on the simulated screen of scale 2. A font DPI the page
// engine zooms the page by (120 and 48 of 96) zooms the pill and its rim.
TEST_F(BarTest, TheWindowTakesThePillsSizeAndKeepsThePillInPlace) {
  struct Case {
    const char* what;
    bool offer;
    double zoom;
    shell::LogicalRect pill;
    shell::LogicalSize size;
    shell::PhysicalPosition at;
  };
  const Case cases[] = {
      {"a dictation at a larger font", false, 1.25, {4, 4, 400, 46}, {510, 68}, {(2880 - 1020) / 2, 50 + 1750 - 144 - 68}},
      {"a dictation at a smaller font", false, 0.5, {4, 4, 400, 46}, {204, 27}, {(2880 - 408) / 2, 50 + 1750 - 144 - 27}},
      {"a notice", false, 1, {229.25, 17, 301.5, 46}, {310, 54}, {(2880 - 620) / 2, 50 + 1750 - 144 - 54}},
      {"a meeting of two lines", false, 1, {4, 4, 744, 66}, {752, 74}, {(2880 - 1504) / 2, 50 + 1750 - 144 - 74}},
      {"the offer", true, 1, {4.5, 4, 499.5, 62}, {508, 70}, {2880 - 32 - 1016, 50 + 104 - 70}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shell_.headless_window("overlay")->set_page_zoom(c.zoom);
    if (c.offer)
      update_bar(app, meeting_offer_text(false));
    else
      show_bar_text(app, "info", "Zu kurz");
    take_bar_layout(app, last_bar_state(), {}, {c.pill, 23});
    EXPECT_EQ(bar_window().size, c.size);
    EXPECT_EQ(bar_window().position, c.at);
  }

  // A page that has not laid its pill out yet leaves the window as it is.
  take_bar_layout(app, last_bar_state(), {}, {{0, 0, 0, 0}, 0});
  EXPECT_EQ(bar_window().size, std::end(cases)[-1].size);
  // The next state comes to its place at the size the window has until
  // its page has drawn it.
  show_bar_text(app, "info", "Zu kurz");
  EXPECT_EQ(bar_window().position, (shell::PhysicalPosition{(2880 - 1016) / 2, 50 + 1750 - 144 - 70}));
}

TEST_F(BarTest, OfferShownAtAndTheInputRegionFollowTheState) {
  const std::vector<shell::LogicalRect> buttons = {{1, 2, 3, 4}};
  const shell::RoundedRect pill{{8, 17, 744, 46}, 23};
  offer_shown_at().store(77);
  update_bar(app, meeting_offer_text(false));
  take_bar_layout(app, last_bar_state(), buttons, pill);
  EXPECT_EQ(offer_shown_at().load(), 77u);
  EXPECT_EQ(bar_window().input_region, buttons) << "the offer has buttons: the page reports them once drawn";

  // A state without buttons lets every click through at once, not only
  // once its page has drawn it.
  show_bar_text(app, "info", "Zu kurz");
  EXPECT_EQ(offer_shown_at().load(), 0u);
  EXPECT_EQ(bar_window().input_region, std::vector<shell::LogicalRect>{});
  EXPECT_EQ(bar_window().drawn_shape, pill);

  take_bar_layout(app, last_bar_state(), buttons, pill);
  offer_shown_at().store(78);
  hide_bar(app);
  EXPECT_FALSE(bar_window().visible);
  EXPECT_EQ(offer_shown_at().load(), 0u);
  EXPECT_EQ(runtime.active_timers(), 0u) << "nothing watches the pointer";
}

// The page measures in its own pixels; its buttons take the clicks and its
// pill is drawn where the page engine's zoom puts them in the window.
TEST_F(BarTest, TheButtonsAndThePillFollowThePagesZoom) {
  shell_.headless_window("overlay")->set_page_zoom(1.25);
  show_bar_text(app, "info", "Zu kurz");
  take_bar_layout(app, last_bar_state(), {{300, 12, 30, 30}, {336, 12, 30, 30}}, {{4, 4, 400, 46}, 23});
  EXPECT_EQ(bar_window().input_region,
            (std::vector<shell::LogicalRect>{{375, 15, 37.5, 37.5}, {420, 15, 37.5, 37.5}}));
  EXPECT_EQ(bar_window().drawn_shape, (shell::RoundedRect{{5, 5, 500, 57.5}, 28.75}));
}

// A hidden bar shows at the size of the state its page has drawn, or a
// second later when the page does not report; hidden meanwhile, it stays so.
TEST_F(BarTest, AHiddenBarShowsOnceItsPageHasMeasuredTheState) {
  show_bar_text(app, "info", "Zu kurz");
  settle_main();
  EXPECT_FALSE(bar_window().visible) << "not at the last state's size";
  take_bar_layout(app, last_bar_state(), {}, {{4, 4, 300, 46}, 23});
  settle_main();
  EXPECT_TRUE(bar_window().visible);
  EXPECT_EQ(bar_window().size, (shell::LogicalSize{308, 54}));
  EXPECT_EQ(bar_window().front_orders, 1u);
  EXPECT_EQ(runtime.active_timers(), 0u) << "the fallback went with the report";

  hide_bar(app);
  show_bar_text(app, "info", "Zu kurz");
  runtime.advance(999ms);
  settle_main();
  EXPECT_FALSE(bar_window().visible);
  runtime.advance(1ms);
  settle_main();
  EXPECT_TRUE(bar_window().visible) << "a page that does not report";

  hide_bar(app);
  show_bar_text(app, "info", "Zu kurz");
  hide_bar(app);
  take_bar_layout(app, last_bar_state(), {}, {{4, 4, 300, 46}, 23});
  runtime.advance(1s);
  settle_main();
  EXPECT_FALSE(bar_window().visible) << "hidden while it waited";
}

// A bar shown without its page's report, at the size of the state before,
// shows anew at the measured size once the page has measured the state a
// second time; a page slow again leaves it shown at that size.
TEST_F(BarTest, ABarShownWithoutItsReportShowsAnewAtTheMeasuredSize) {
  show_bar_text(app, "rec", "Hört zu");
  runtime.advance(1s);
  settle_main();
  ASSERT_TRUE(bar_window().visible);
  const std::uint64_t first = last_bar_state();
  take_bar_layout(app, first, {{300, 12, 30, 30}}, {{4, 4, 400, 46}, 23});
  settle_main();
  EXPECT_FALSE(bar_window().visible) << "shown on at the earlier size";
  EXPECT_EQ(bar_window().size, (shell::LogicalSize{408, 54}));
  ASSERT_NE(last_bar_state(), first) << "the state is not measured again";
  EXPECT_EQ(Json::parse(last_overlay())["label"], "Hört zu");

  runtime.advance(1s);
  settle_main();
  ASSERT_TRUE(bar_window().visible);
  take_bar_layout(app, last_bar_state(), {{300, 12, 30, 30}}, {{4, 4, 400, 46}, 23});
  settle_main();
  EXPECT_TRUE(bar_window().visible) << "hidden again for a page slow again";
  EXPECT_EQ(bar_window().input_region, (std::vector<shell::LogicalRect>{{300, 12, 30, 30}}));
}

// A running meeting's bar, shown without its report after a notice, takes
// clicks on all it can show of its pill until its page reports (the
// meeting's pill, wider than the notice's, is drawn up to the window's
// right edge, and the button cut off there takes its click), and shows anew
// at the measured size once a report of this showing comes, even one of a
// state the meeting has sent again since (it does so each second, faster
// than a busy page may report); a bar hidden meanwhile stays hidden.
TEST_F(BarTest, StatesSentWhileShownWithoutItsReportStillShowItAnew) {
  show_bar_text(app, "info", "Meeting gespeichert");
  bar_page_reports();
  start_meeting(status());
  show_meeting_bar(app);
  runtime.advance(1s);
  settle_main();
  ASSERT_TRUE(bar_window().visible);
  EXPECT_EQ(bar_window().size, (shell::LogicalSize{208, 54}));
  EXPECT_EQ(bar_window().input_region, (std::vector<shell::LogicalRect>{{4, 4, 204, 50}}))
      << "the notice's buttons, none, or its pill would let clicks on the meeting's through";
  const std::uint64_t replaced = last_bar_state();
  show_meeting_bar(app);
  settle_main();
  take_bar_layout(app, replaced, {{300, 12, 30, 30}}, {{4, 4, 460, 46}, 23});
  settle_main();
  EXPECT_FALSE(bar_window().visible) << "shown on at the notice's size";
  EXPECT_EQ(bar_window().size, (shell::LogicalSize{468, 54}));
  take_bar_layout(app, last_bar_state(), {{300, 12, 30, 30}}, {{4, 4, 460, 46}, 23});
  settle_main();
  EXPECT_TRUE(bar_window().visible);
  EXPECT_EQ(bar_window().input_region, (std::vector<shell::LogicalRect>{{300, 12, 30, 30}}));

  core_->state.lock()->meeting.reset();
  show_bar_text(app, "info", "Zu kurz");
  runtime.advance(1s);
  settle_main();
  ASSERT_TRUE(bar_window().visible);
  EXPECT_EQ(bar_window().input_region, std::vector<shell::LogicalRect>{}) << "a notice takes no clicks";
  hide_bar(app);
  take_bar_layout(app, last_bar_state(), {}, {{4, 4, 300, 46}, 23});
  settle_main();
  EXPECT_FALSE(bar_window().visible) << "a hidden bar shown by a late report";
}

// A hidden bar sent states faster than its page reports them still shows:
// a second after the first, or at the size of a report of an earlier state
// of the same showing.
TEST_F(BarTest, AHiddenBarSentStatesFasterThanItsPageReportsStillShows) {
  start_meeting(status());
  show_meeting_bar(app);
  for (int second = 0; second < 3; ++second) {
    runtime.advance(400ms);
    show_meeting_bar(app);
  }
  settle_main();
  EXPECT_TRUE(bar_window().visible) << "each state sent put its showing off";

  core_->state.lock()->meeting.reset();
  hide_bar(app);
  show_bar_text(app, "rec", "Hört zu");
  const std::uint64_t first = last_bar_state();
  show_bar_text(app, "rec", "Hört zu · Mail");
  take_bar_layout(app, first, {{300, 12, 30, 30}}, {{4, 4, 400, 46}, 23});
  settle_main();
  EXPECT_TRUE(bar_window().visible) << "the report of the showing's first state left aside";
  EXPECT_EQ(bar_window().size, (shell::LogicalSize{408, 54}));
  EXPECT_EQ(bar_window().input_region, (std::vector<shell::LogicalRect>{{300, 12, 30, 30}}));
}

// The page may report a state it drew before the program sent the next one
// (a question it answered, the old state drawn again once a command
// settled): such a report neither shows the bar that waits for the next
// state nor gives the window its buttons or size.
TEST_F(BarTest, AReportOfAnEarlierStateIsLeftAside) {
  const std::vector<shell::LogicalRect> buttons = {{300, 12, 30, 30}};
  show_bar_text(app, "rec", "Hört zu");
  const std::uint64_t earlier = last_bar_state();
  take_bar_layout(app, earlier, buttons, {{4, 4, 400, 46}, 23});
  hide_bar(app);

  show_bar_text(app, "info", "Zu kurz");
  take_bar_layout(app, earlier, buttons, {{4, 4, 400, 46}, 23});
  settle_main();
  EXPECT_FALSE(bar_window().visible) << "shown by the report of the state before";
  EXPECT_EQ(bar_window().input_region, std::vector<shell::LogicalRect>{});

  take_bar_layout(app, last_bar_state(), {}, {{4, 4, 300, 46}, 23});
  settle_main();
  EXPECT_TRUE(bar_window().visible);
  EXPECT_EQ(bar_window().size, (shell::LogicalSize{308, 54}));
}

// A shown bar that takes another kind of state shows anew once its page
// has measured it, at the new size: a compositor may go on handing its
// clicks out within the size it showed with. A state of the same kind
// leaves it shown.
TEST_F(BarTest, HidingWhileAMeetingRunsShowsTheMeetingBarAnewAtItsSize) {
  start_meeting(status());
  show_bar_text(app, "info", "Meeting verworfen");
  bar_page_reports();
  ASSERT_TRUE(bar_window().visible);
  hide_bar(app);
  EXPECT_NE(last_overlay().find(R"("kind":"meeting")"), std::string::npos);
  settle_main();
  EXPECT_FALSE(bar_window().visible) << "shown at the notice's size";
  take_bar_layout(app, last_bar_state(), {{300, 12, 30, 30}}, {{4, 4, 460, 46}, 23});
  settle_main();
  EXPECT_TRUE(bar_window().visible);
  EXPECT_EQ(bar_window().size, (shell::LogicalSize{468, 54}));

  show_meeting_bar(app);
  settle_main();
  EXPECT_TRUE(bar_window().visible) << "hidden for a state of the same kind";
}

class NoticeTest : public BarTest {};

TEST_F(NoticeTest, ANoticeHidesAfterItsTimeUnlessSomethingNewerTookTheBar) {
  show_notice(app, "info", "Zu kurz", 0);
  runtime.advance(2599ms);
  settle_main();
  EXPECT_TRUE(bar_window().visible);
  runtime.advance(1ms);
  EXPECT_FALSE(bar_window().visible);

  // A newer notice: the older timer leaves it alone.
  show_notice(app, "error", "Erster", 0);
  runtime.advance(2000ms);
  show_notice(app, "info", "Zweiter", 0);
  bar_page_reports();
  runtime.advance(600ms);
  EXPECT_TRUE(bar_window().visible);
  runtime.advance(2000ms);
  EXPECT_FALSE(bar_window().visible);

  // A dictation started meanwhile.
  show_notice(app, "info", "Zu kurz", 0);
  core_->state.lock()->dictation_counter += 1;
  runtime.advance(2600ms);
  settle_main();
  EXPECT_TRUE(bar_window().visible);

  // A dictation runs under the same number.
  hide_bar(app);
  show_notice(app, "info", "Hinweis", 0);
  core_->state.lock()->phase = DictationPhase::finishing;
  runtime.advance(2600ms);
  settle_main();
  EXPECT_TRUE(bar_window().visible);
  core_->state.lock()->phase = DictationPhase::idle;

  // A call offer came after the notice.
  show_notice(app, "info", "Zu kurz", 0);
  update_bar(app, meeting_offer_text(false));
  offer_shown_at().store(1);
  runtime.advance(2600ms);
  settle_main();
  EXPECT_TRUE(bar_window().visible);
}

// While a meeting records, a notice takes the meeting bar's label and
// leaves its clock and buttons; the bar says the meeting's own again after.
TEST_F(NoticeTest, WhileAMeetingRunsANoticeKeepsItsButtons) {
  start_meeting(status(), true);
  show_notice(app, "info", "Während des Meetings geht kein Diktat", 0);
  const auto shown = Json::parse(last_overlay());
  EXPECT_EQ(shown["kind"], "meeting");
  EXPECT_EQ(shown["label"], "Während des Meetings geht kein Diktat");
  EXPECT_EQ(shown["controls"], true);
  EXPECT_EQ(shown["paused"], true);
  EXPECT_EQ(shown["id"], "1700000000000-0000abcd");
  runtime.advance(2600ms);
  settle_main();
  EXPECT_TRUE(bar_window().visible);
  EXPECT_EQ(Json::parse(last_overlay())["label"], "Pausiert");
}

TEST_F(NoticeTest, TheRewriteNoticeLastsEightSecondsAndThenDropsItsWording) {
  core_->state.lock()->dictation_counter = 4;
  offer_original(app, 4, "wie gesagt");
  show_notice(app, "rewrite", "Umgeschrieben", 4);
  runtime.advance(7999ms);
  settle_main();
  EXPECT_TRUE(bar_window().visible);
  EXPECT_TRUE(core_->state.lock()->original);
  runtime.advance(1ms);
  EXPECT_FALSE(bar_window().visible);
  EXPECT_FALSE(core_->state.lock()->original);
}

}  // namespace
}  // namespace plappino::app

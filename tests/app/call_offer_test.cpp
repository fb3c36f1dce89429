// The call offer on the headless shell, with a call application on the
// simulated machine and the calendar of the fake server.
#include "app/call_offer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/calendar_commands.h"
#include "app/slots.h"
#include "meetings/calendar_cache.h"
#include "platform/sound_machine.h"
#include "store/calendar_link.h"
#include "support/fake_calendar.h"
#include "support/fake_server.h"

namespace plappino::app {
namespace {

using namespace std::chrono_literals;
namespace sm = platform::sound_machine;

// The fake clock stands at this time: offers are stamped with it, and the cached event is placed
// around it.
constexpr std::uint64_t kNow = 1'700'000'000'000;

// Adds whole pieces, so a letter of several bytes such as "ä" is never split.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(OfferedTitle, TrimsAndCutsToForty) {
  struct Case {
    std::string title;
    std::optional<std::string> offered;
  };
  const std::string forty(40, 'x');
  // The limit counts characters, not bytes: 40 stay as they are, and 41 become 39 and the
  // ellipsis. Spaces before the cut go too, so 37 letters, two spaces and more text end as 37
  // letters and the ellipsis. A blank title gives none.
  const Case cases[] = {
      {"  Planung  ", "Planung"},
      {forty, forty},
      {forty + "y", std::string(39, 'x') + "…"},
      {std::string(37, 'x') + "  abcdef", std::string(37, 'x') + "…"},
      {repeat("ä", 39) + "öü", repeat("ä", 39) + "…"},
      {" \t ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(offered_title(c.title), c.offered) << c.title;
}

// Listed before AppTest among the bases, because AppTest's constructor needs the address of a
// running server.
struct WithServer {
  test::FakeServer server;
};

// The sound machine, the calendar cache, the time of the last offer and the offer itself are
// shared by the whole process, so the fixture resets them to keep one test from affecting the
// next.
class CallOfferTest : public WithServer, public AppTest {
 protected:
  CallOfferTest() : AppTest({}, server.base()), calendar(server) {
    meetings::set_calendar_api_base(calendar.api_base());
    meetings::clear_calendar_cache();
    offer_shown_at().store(0);
    sm::clear();
  }
  ~CallOfferTest() override {
    sm::reset();
    meetings::clear_calendar_cache();
    offer_shown_at().store(0);
    call_offer().set({});
  }

  static void call_in(std::u16string bundle) { sm::add_process({501, std::move(bundle), true, std::nullopt}); }

  // A fresh list holding one event running now with a video link.
  static void cache_event(std::string title) {
    meetings::calendar_cache().with([&](meetings::CalendarCache& cache) {
      cache.events = {{.title = std::move(title), .start = kNow - 60'000, .end = kNow + 3'600'000, .has_video = true}};
      // A success at the current time makes the list fresh, so the offer uses this event without
      // asking the server.
      cache.last_success = kNow;
    });
  }

  // Returns "-" when no overlay was sent. The main thread is settled first, so that an offer still
  // on its way is seen.
  std::string offer_label() {
    settle_main();
    const auto payload = last_overlay();
    if (payload.empty()) return "-";
    const Json bar = Json::parse(payload);
    EXPECT_EQ(bar["kind"], "offer");
    EXPECT_EQ(bar["offer"], true);
    return bar["label"].get<std::string>();
  }

  test::FakeCalendar calendar;
};

TEST_F(CallOfferTest, NamesTheCallAfterTheEventOrTheApplication) {
  struct Case {
    std::string name;
    std::u16string bundle;
    std::string app;
    std::optional<std::string> event;
    std::string label;
  };
  const std::string title41 = "Quartalsplanung mit dem ganzen Vertrieb X";
  // One character over the limit, so the label shows the first 39, up to "Vertrieb", and the
  // ellipsis.
  ASSERT_EQ(title41.size(), 41u);
  // An event title comes before the application's name, but a blank one falls back to it. The
  // browser has its own wording, "im Browser".
  const std::vector<Case> cases = {
      {"event title", u"us.zoom.xos", "Zoom", title41,
       "„Quartalsplanung mit dem ganzen Vertrieb…“ läuft. Aufnehmen? Sag vorher Bescheid."},
      {"blank title", u"us.zoom.xos", "Zoom", "   ", "Call in Zoom erkannt. Aufnehmen? Sag vorher Bescheid."},
      {"no event", u"com.microsoft.teams2", "Teams", std::nullopt,
       "Call in Teams erkannt. Aufnehmen? Sag vorher Bescheid."},
      {"browser", u"com.google.Chrome.helper", "Browser", std::nullopt,
       "Call im Browser erkannt. Aufnehmen? Sag vorher Bescheid."},
  };
  for (const auto& c : cases) {
    sm::clear();
    call_in(c.bundle);
    meetings::clear_calendar_cache();
    if (c.event) cache_event(*c.event);
    // Set back for each case, so the time checked below comes from this case's offer.
    offer_shown_at().store(0);
    offer_call_recording(app, c.app, 100ms);
    EXPECT_EQ(offer_label(), c.label) << c.name;
    EXPECT_EQ(offer_shown_at().load(), kNow) << c.name;
    EXPECT_EQ(server.count("GET", test::kEventsPath), 0u) << c.name << ": nothing connected, nothing asked";
  }
}

TEST_F(CallOfferTest, NoOfferWhenTheMomentPassedDuringTheRefresh) {
  // The link is stored without an access token in the cache, so each offer first asks for one.
  // That request is the moment at which the handler below changes the situation.
  ASSERT_TRUE(store::save_calendar_link(core_->store, {"google", "anna@firma.de", "rt-0", false}));
  struct Case {
    std::string name;
    std::function<void()> meanwhile;
  };
  // Each case alone must be enough to stop the offer: the situation is checked again after the
  // refresh, not just before it.
  const std::vector<Case> cases = {
      {"a dictation started", [&] { core_->state.lock()->phase = DictationPhase::recording; }},
      {"an original wording is on offer", [&] { core_->state.lock()->original = OriginalWording{1, "Original", std::nullopt}; }},
      {"a meeting started", [&] { core_->state.lock()->meeting = RunningMeeting{{}, nullptr, kNow}; }},
      {"the call ended", [] { sm::clear(); }},
  };
  for (const auto& c : cases) {
    {
      // The lock is released at the end of this block. The handler takes it again while the offer
      // is being made, so holding it longer would block both.
      auto state = core_->state.lock();
      state->phase = DictationPhase::idle;
      state->original.reset();
      state->meeting.reset();
    }
    sm::clear();
    call_in(u"us.zoom.xos");
    meetings::clear_calendar_cache();
    server.handle("POST", "/v1/calendar/google/token", [&](const test::RecordedRequest&) {
      c.meanwhile();
      // A 503 leaves the link unbroken, so the next case asks for a token again. With a refusal
      // the later cases would never reach their handler.
      return test::json_answer(503, "{}");
    });
    offer_call_recording(app, "Zoom", 5s);
    EXPECT_EQ(offer_label(), "-") << c.name;
    EXPECT_EQ(offer_shown_at().load(), 0u) << c.name;
  }
  EXPECT_EQ(server.count("POST", "/v1/calendar/google/token"), cases.size()) << "each offer refreshed first";
}

}  // namespace
}  // namespace plappino::app

#include "local_server/stand_in_texts.h"

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/unicode.h"

namespace plappino::local_server {
namespace {

// The sentences of one paragraph, each ending at ". ", "! " or "? ".
void add_sentences(std::string_view paragraph, std::vector<std::string>& out) {
  std::size_t begin = 0;
  // Written as i + 1 < size because size() - 1 would wrap around for an empty paragraph.
  for (std::size_t i = 0; i + 1 < paragraph.size(); ++i) {
    const char c = paragraph[i];
    // The space is required, so "4.2" stays whole, while an abbreviation such as "z. B." is split.
    if ((c == '.' || c == '!' || c == '?') && paragraph[i + 1] == ' ') {
      out.push_back(trim_unicode(paragraph.substr(begin, i + 1 - begin)));
      begin = i + 2;
    }
  }
  // The last sentence has no space after its mark and is taken here; a blank remainder adds no
  // point.
  if (std::string rest = trim_unicode(paragraph.substr(std::min(begin, paragraph.size()))); !rest.empty())
    out.push_back(std::move(rest));
}

}  // namespace

std::string seconds_text(double seconds) {
  // NaN needs the isfinite test, as it compares false with 0.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Rounding to whole tenths before splitting carries over: 9.96 becomes 100 tenths and "10,0",
  // not "9,10".
  const long long tenths = std::llround(seconds * 10);
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

std::string dictation_sentence(double seconds) { return "Probediktat von " + seconds_text(seconds) + " Sekunden."; }

std::string batch_sentence(std::uint32_t batch, double seconds) {
  return "Probeteil " + std::to_string(batch) + " von " + seconds_text(seconds) + " Sekunden.";
}

std::string account_page(double used_seconds, double limit_seconds) {
  const auto minutes = [](double seconds) {
    // Rounds to the nearest minute: 600 seconds give "10", 29 give "0" and 30 give "1".
    return std::to_string(std::isfinite(seconds) && seconds > 0 ? std::llround(seconds / 60) : 0);
  };
  return "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Konto</title></head><body>"
         "<h1>Konto</h1><p>Plan „Probe“: " +
         minutes(used_seconds) + " von " + minutes(limit_seconds) +
         " Minuten diesen Monat genutzt.</p>"
         "<p>Das ist der lokale Stand-in des Servers. Konten, Geräte und Teams verwaltet er nicht.</p>"
         "</body></html>";
}

std::string minutes_from_transcript(std::string_view transcript, const std::string& template_name) {
  std::vector<std::string> points;
  std::size_t begin = 0;
  // With <= an empty transcript still makes one pass, which adds nothing. After the last paragraph
  // `begin` is size + 2, which ends the loop.
  while (begin <= transcript.size()) {
    std::size_t end = transcript.find("\n\n", begin);
    if (end == std::string_view::npos) end = transcript.size();
    // A paragraph's first point keeps its speaker's name.
    add_sentences(transcript.substr(begin, end - begin), points);
    begin = end + 2;
  }
  Json sections = Json::array();
  // Without points the list stays an empty array, not a section without items.
  if (!points.empty()) sections.push_back({{"title", "Aus der Mitschrift"}, {"items", points}});
  const std::string summary = points.empty() ? std::string("Die Mitschrift ist leer.")
                                             : "Probeprotokoll aus " + std::to_string(points.size()) +
                                                   (points.size() == 1 ? " Satz" : " Sätzen") + " der Mitschrift.";
  const Json minutes = {{"title", "Probebesprechung"}, {"summary", summary},         {"decisions", Json::array()},
                        {"todos", Json::array()},      {"questions", Json::array()}, {"names", Json::array()},
                        {"template", template_name},   {"sections", sections}};
  return minutes.dump();
}

}  // namespace plappino::local_server

#pragma once
// What the local stand-in server says instead of recognising speech: a fixed
// German sentence naming the length of the audio it received, one such line
// per meeting batch, and minutes made from a meeting's transcript.
#include <cstdint>
#include <string>
#include <string_view>

namespace plappino::local_server {

// Seconds with one decimal and a decimal comma: 4.16 -> "4,2".
std::string seconds_text(double seconds);

// "Probediktat von 4,2 Sekunden."
std::string dictation_sentence(double seconds);

// "Probeteil 3 von 4,2 Sekunden."
std::string batch_sentence(std::uint32_t batch, double seconds);

// The page the program opens as the account page in the browser: the
// stand-in has no accounts to manage, only the month's minutes to show.
std::string account_page(double used_seconds, double limit_seconds);

// The minutes answer (JSON text) of a transcript as the program sends it:
// paragraphs "Sprecher 1: ..." separated by blank lines. Each sentence of
// the transcript becomes one point; `template_name` is echoed.
std::string minutes_from_transcript(std::string_view transcript, const std::string& template_name);

}  // namespace plappino::local_server

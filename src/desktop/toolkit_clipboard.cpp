#include "desktop/toolkit_clipboard.h"

#include <gdk/gdkx.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clipboard_forms.h"
#include "platform/x_selection_rules.h"

namespace plappino::desktop {

namespace {

struct FreeSelectionData {
  void operator()(GtkSelectionData* data) const { gtk_selection_data_free(data); }
};
using SelectionData = std::unique_ptr<GtkSelectionData, FreeSelectionData>;

// A question to the toolkit. Where the answer does not come while it is
// asked, it outlives the question and goes with the answer.
struct Question {
  bool answered = false;
  bool given_up = false;
  SelectionData answer;
};

// The board's answer in `target` (refused: its length is negative), given
// while it is asked, as the toolkit answers for a window of its own. None
// where it was not: the board went to another program meanwhile, whose
// answer is not waited for.
std::optional<SelectionData> answer_at_once(GtkClipboard* board, GdkAtom target) {
  auto* question = new Question;
  gtk_clipboard_request_contents(
      board, target,
      +[](GtkClipboard*, GtkSelectionData* answer, gpointer data) {
        auto* asked = static_cast<Question*>(data);
        if (asked->given_up) {
          delete asked;
          return;
        }
        asked->answered = true;
        if (answer) asked->answer.reset(gtk_selection_data_copy(answer));
      },
      question);
  if (!question->answered) {
    question->given_up = true;
    return std::nullopt;
  }
  SelectionData answer = std::move(question->answer);
  delete question;
  return answer;
}

std::string name_of(GdkAtom atom) {
  gchar* name = gdk_atom_name(atom);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

// The answer's items as X11 sends them: the toolkit hands 32-bit items over
// as longs, and atoms as its own.
std::string wire_bytes(const GtkSelectionData* answer, const std::string& type, GdkDisplay* display) {
  const guchar* data = gtk_selection_data_get_data(answer);
  const auto length = static_cast<std::size_t>(gtk_selection_data_get_length(answer));
  if (!data || length == 0) return {};
  if (gtk_selection_data_get_format(answer) != 32) return std::string(reinterpret_cast<const char*>(data), length);
  std::vector<long> items(length / sizeof(long));
  std::memcpy(items.data(), data, items.size() * sizeof(long));
  if (type == "ATOM" || type == "ATOM_PAIR")
    for (long& item : items)
      item = static_cast<long>(
          gdk_x11_atom_to_xatom_for_display(display, reinterpret_cast<GdkAtom>(static_cast<std::intptr_t>(item))));
  return platform::wire_items(reinterpret_cast<const unsigned char*>(items.data()), 32, items.size(), items.size() * 4);
}

}  // namespace

std::optional<platform::KeptClipboard> toolkit_clipboard(GtkClipboard* board) {
  GdkDisplay* display = gtk_clipboard_get_display(board);
  if (!gdk_selection_owner_get_for_display(display, gtk_clipboard_get_selection(board))) return std::nullopt;
  auto offered = answer_at_once(board, gdk_atom_intern_static_string("TARGETS"));
  if (!offered) return std::nullopt;
  platform::KeptClipboard kept;
  GdkAtom* atoms = nullptr;
  gint count = 0;
  if (!*offered || !gtk_selection_data_get_targets(offered->get(), &atoms, &count)) {
    kept.whole = false;
    return kept;
  }
  std::vector<std::string> names;
  for (gint i = 0; i < count; ++i) names.push_back(name_of(atoms[i]));
  g_free(atoms);
  const platform::FormPlan plan = platform::plan_form_reads(names);
  kept.whole = !plan.cut;
  std::size_t bytes = 0;
  for (const platform::FormRead& read : plan.reads) {
    // The first form of the read the toolkit answers; one refused gives way
    // to the next.
    for (const std::string& form : read.forms) {
      auto answer = answer_at_once(board, gdk_atom_intern(form.c_str(), FALSE));
      if (!answer) {
        // Taken by another program midway: what was read is the toolkit's.
        kept.whole = false;
        return kept;
      }
      if (!*answer || gtk_selection_data_get_length(answer->get()) < 0) continue;
      const GdkAtom type_atom = gtk_selection_data_get_data_type(answer->get());
      // A form is served under the type it came with; with none, under its own name.
      std::string type = type_atom == GDK_NONE ? form : name_of(type_atom);
      std::string wire = wire_bytes(answer->get(), type, display);
      if (!platform::can_be_handed_on(type) || wire.size() > platform::kMaxClipboardBytes - bytes) {
        kept.whole = false;
        break;
      }
      bytes += wire.size();
      kept.forms.push_back({form, std::move(wire), std::move(type), gtk_selection_data_get_format(answer->get())});
      break;
    }
  }
  return kept;
}

}  // namespace plappino::desktop

// Script of the main window. One file in clear sections: the shared helpers
// and the frame first, then one section per tab or card, each between its
// own "=====" markers, then the start. The frame calls each section's hooks
// (render*, load*, start*); a section fills in its own hooks and nothing else.
"use strict";

// ===== Shared helpers =====

// A brand variant of the page marks its root element with a non-empty
// data-brand; its removed blocks then answer lookups with a detached element.
const WHITE_LABEL = (document.documentElement.getAttribute("data-brand") || "") !== "";
const detachedElements = new Map();

function $(id) {
  const found = document.getElementById(id);
  if (found || !WHITE_LABEL) return found;
  if (!detachedElements.has(id)) detachedElements.set(id, document.createElement("div"));
  return detachedElements.get(id);
}

// An element with plain text; never markup.
function el(tag, text, cls) {
  const node = document.createElement(tag);
  if (text !== undefined && text !== null) node.textContent = String(text);
  if (cls) node.className = cls;
  return node;
}

// The text of a refused command, unchanged; `fallback` only for an empty one.
function errorText(error, fallback = "") {
  const text = error === undefined || error === null ? "" : String(error);
  return text === "" ? fallback : text;
}

let toastTimer = null;

function toast(text) {
  const box = $("toast");
  box.textContent = String(text);
  box.classList.add("show");
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => box.classList.remove("show"), Math.max(1800, 60 * box.textContent.length));
}

// Shows a refused command's text in the toast.
function toastError(error, fallback) {
  toast(errorText(error, fallback));
}

let answerOpenQuestion = null;

// Asks before something that cannot be undone; true only for the confirming
// button. A new question answers an open one with false.
function ask(question, confirmLabel = "Löschen") {
  if (answerOpenQuestion) answerOpenQuestion(false);
  const dialog = $("ask");
  const yes = $("askYes");
  const no = $("askNo");
  $("askText").textContent = String(question);
  yes.textContent = confirmLabel;
  return new Promise((resolve) => {
    const finish = (answer) => {
      answerOpenQuestion = null;
      yes.removeEventListener("click", onYes);
      no.removeEventListener("click", onNo);
      dialog.removeEventListener("cancel", onCancel);
      if (dialog.open) dialog.close();
      resolve(answer);
    };
    const onYes = () => finish(true);
    const onNo = () => finish(false);
    const onCancel = (event) => {
      event.preventDefault();
      finish(false);
    };
    yes.addEventListener("click", onYes);
    no.addEventListener("click", onNo);
    dialog.addEventListener("cancel", onCancel);
    answerOpenQuestion = finish;
    dialog.showModal();
    no.focus();
  });
}

// "heute, 09:05" on today's local date, else "3.2.2026, 09:05".
function when(ms) {
  const moment = new Date(ms);
  const time = moment.toLocaleTimeString("de-DE", { hour: "2-digit", minute: "2-digit" });
  return sameDay(moment, new Date()) ? `heute, ${time}` : `${moment.toLocaleDateString("de-DE")}, ${time}`;
}

function sameDay(a, b) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// Whole minutes, halves up; "unter 1 Min." below half a minute.
function duration(seconds) {
  const minutes = Math.floor((Number(seconds) || 0) / 60 + 0.5);
  return minutes <= 0 ? "unter 1 Min." : `${minutes} Min.`;
}

// The comparison key of a snippet cue, the same as the native side's: letters
// and numbers only, lower-cased character by character, "ß" as "ss".
function cueKey(text) {
  let key = "";
  for (const char of String(text)) {
    for (const lower of char.toLowerCase()) {
      if (/[\p{Alphabetic}\p{N}]/u.test(lower)) key += lower === "ß" ? "ss" : lower;
    }
  }
  return key;
}

// ===== end Shared helpers =====

// ===== Frame =====

let state = null;
let lastTab = "einstellungen";
let askedForHotkey = false;
let permissionPoll = null;
let newsAsked = false;
let saveQueue = Promise.resolve();
let lastLoadError = "";

const TABS = ["einstellungen", "meetings", "verlauf", "konto", "hilfe"];

// Reads the window state and draws the whole page. Resolves true when drawn;
// a failed read keeps what the page shows.
async function load() {
  let answer;
  try {
    answer = await invoke("get_state");
  } catch (error) {
    lastLoadError = errorText(error);
    return false;
  }
  state = answer;
  renderShortcut();
  renderHowto();
  renderDictation();
  renderOwnWords();
  renderTemplate();
  renderSnippets();
  $("permission").hidden = state.mayPaste === true;
  renderComputer();
  renderTrust();
  renderFailed(state.pending || []);
  renderMeetingButton();
  $("version").textContent = `Version ${state.version}`;
  renderQuota();
  renderHistory(state.history || []);
  renderFirstSteps();
  renderReview();
  loadSuggestions();
  return true;
}

// Saves changed settings over the stored ones. Saves run one after another,
// each on what the one before left, so two quick changes are both kept.
function save(patch) {
  const run = saveQueue.then(() => saveNow(patch));
  saveQueue = run.catch(() => false);
  return run;
}

async function saveNow(patch) {
  // Without a state the other settings are unknown: a one-key record would reset them.
  if (!state && !(await load())) {
    toastError(lastLoadError, "Einstellungen gerade nicht lesbar.");
    return false;
  }
  const settings = { ...state.settings, ...patch };
  try {
    await invoke("save_settings", { settings });
  } catch (error) {
    toastError(error);
    await load();
    return false;
  }
  state.settings = settings;
  return true;
}

function renderHowto() {
  $("howto").textContent = state.hotkeyProblem
    ? "Wähl unten ein neues Tastenkürzel."
    : `${state.hotkeyLabel} drücken, sprechen, fertig.`;
  for (const node of document.querySelectorAll(".hotkeyLabel")) node.textContent = state.hotkeyLabel;
}

function renderQuota() {
  $("quotaLine").textContent = state.quotaLine || "Minuten gerade nicht abrufbar. Diktieren geht trotzdem.";
  const quota = state.quota;
  const limit = quota ? quota.limitSeconds : null;
  // Only a numeric limit above 0 has a meter; an unlimited plan has none.
  const metered = typeof limit === "number" && limit > 0;
  $("quotaMeter").hidden = !metered;
  if (metered) {
    const left = Math.max(0, 1 - (Number(quota.usedSeconds) || 0) / limit);
    $("quotaFill").style.width = `${Math.round(left * 100)}%`;
  }
}

// Exactly one of the two trust lines shows.
function renderTrust() {
  const swiss = state.swiss || {};
  const inSwitzerland = swiss.only === true
    || (swiss.region === true && swiss.available === true && state.settings.swiss === true);
  $("trustCh").hidden = !inSwitzerland;
  $("trustDe").hidden = inSwitzerland;
}

function showTab(name) {
  if (!TABS.includes(name)) return;
  for (const button of document.querySelectorAll("[data-tab]")) {
    button.setAttribute("aria-selected", button.dataset.tab === name ? "true" : "false");
  }
  for (const panel of document.querySelectorAll("[data-panel]")) panel.hidden = panel.dataset.panel !== name;
  if (name === "konto" || name === "meetings") loadAccount();
  if (name === "hilfe") {
    prepareHelp();
  } else {
    lastTab = name;
  }
  if (name === "meetings") {
    loadMeetings();
    loadArchive();
  }
}

function meetingsVisible() {
  const panel = document.querySelector('[data-panel="meetings"]');
  return panel !== null && !panel.hidden;
}

async function allowPaste() {
  try {
    await invoke("ask_paste_permission");
  } catch (error) {
    toastError(error);
  }
  if (permissionPoll) return;
  permissionPoll = setInterval(async () => {
    await load();
    if (state && state.mayPaste === true && permissionPoll) {
      clearInterval(permissionPoll);
      permissionPoll = null;
      toast("Erlaubt. Plappino tippt jetzt für dich.");
    }
  }, 2000);
}

// The news of a new version, asked once per page life. Until the news feed
// answers, a refused call shows nothing.
async function askForNews() {
  if (newsAsked) return;
  newsAsked = true;
  let news;
  try {
    news = await invoke("whats_new");
  } catch (error) {
    return;
  }
  if (!news) return;
  $("newsTitle").textContent = `Neu in Version ${news.version}`;
  $("newsText").textContent = news.title;
  $("newsHint").hidden = false;
}

async function callAndToastFailure(command) {
  try {
    await invoke(command);
  } catch (error) {
    toastError(error);
  }
}

async function onFocus() {
  askForNews();
  await load();
  try {
    await invoke("refresh_quota");
  } catch (error) {
    return;
  }
  await load();
}

// "Nochmal versuchen" and "Datei behalten" of a refused recording.
function failedActions(id, after) {
  const retry = el("button", "Nochmal versuchen", "quiet");
  retry.type = "button";
  retry.addEventListener("click", async () => {
    try {
      await invoke("retry_recording", { id });
    } catch (error) {
      toastError(error);
      return;
    }
    toast("Wird versucht …");
    if (after) after();
  });
  const keep = el("button", "Datei behalten", "quiet");
  keep.type = "button";
  keep.addEventListener("click", async () => {
    let file;
    try {
      file = await invoke("keep_audio", { id });
    } catch (error) {
      toastError(error);
      return;
    }
    toast(`Gesichert: ${file}`);
  });
  return [retry, keep];
}

// Every "Jetzt erneut versuchen" ([data-retry]): waiting recordings due now.
async function retryNow() {
  try {
    await invoke("retry_now");
  } catch (error) {
    toastError(error);
    return;
  }
  toast("Wird versucht …");
}

function startFrame() {
  for (const button of document.querySelectorAll("[data-tab]")) {
    button.addEventListener("click", () => showTab(button.dataset.tab));
  }
  document.addEventListener("click", (event) => {
    const retry = event.target.closest("[data-retry]");
    if (retry) retryNow();
  });
  $("allow").addEventListener("click", allowPaste);
  $("newsOpen").addEventListener("click", () => {
    $("newsHint").hidden = true;
    callAndToastFailure("open_neuigkeiten");
  });
  $("newsClose").addEventListener("click", () => {
    $("newsHint").hidden = true;
  });
  $("checkUpdates").addEventListener("click", () => callAndToastFailure("check_updates"));
  $("whatsNew").addEventListener("click", () => callAndToastFailure("open_neuigkeiten"));
  listen("changed", async () => {
    await load();
    if (meetingsVisible()) loadMeetings();
  });
  listen("tab", (event) => showTab(event.payload));
  window.addEventListener("focus", onFocus);
}

// ===== end Frame =====

// ===== Settings tab =====

const FIRST_STEPS_KEY = "voxhafen.firstStepsDone";
const MODIFIERS = [["ctrlKey", "Control"], ["altKey", "Alt"], ["shiftKey", "Shift"], ["metaKey", "Super"]];
const MODIFIER_CODES = ["Shift", "Control", "Alt", "Meta", "OS"];

let listening = false;
let micHintText = null;
let micsAsked = 0;
// The key whose press ended listening: its release must not click the
// focused shortcut button again.
let capturedKey = null;

function firstStepsDismissed() {
  try {
    return localStorage.getItem(FIRST_STEPS_KEY) === "1";
  } catch {
    return false;  // unreadable storage counts as not dismissed
  }
}

function renderFirstSteps() {
  const dictated = (state.history || []).length > 0 || (state.quota != null && state.quota.usedSeconds > 0);
  $("firstSteps").hidden = firstStepsDismissed() || dictated;
}

function hotkeyButtonText() {
  if (!state) return "…";
  return state.hotkeyProblem ? "Kürzel wählen" : state.hotkeyLabel;
}

// The shortcut button and its problem line; with a problem, listening for a
// new shortcut starts at once, once per page life.
function renderShortcut() {
  const problem = $("hotkeyProblem");
  problem.textContent = state.hotkeyProblem || "";
  problem.hidden = !state.hotkeyProblem;
  if (!listening) $("hotkey").textContent = hotkeyButtonText();
  if (state.hotkeyProblem && !askedForHotkey) {
    askedForHotkey = true;
    if (!listening) startListening();
  }
}

// The dictation card from the settings.
function renderDictation() {
  const s = state.settings;
  const language = $("language");
  const languages = [...language.options].map((o) => o.value);
  language.value = languages.includes(s.language) ? s.language : languages[0];
  $("languageRow").hidden = languages.length < 2;
  $("swissHint").hidden = language.value !== "de-CH";
  $("smooth").checked = s.smooth;
  $("toneRow").hidden = !s.smooth;
  $("tone").value = ["auto", "casual", "formal"].includes(s.tone) ? s.tone : "auto";
  $("sounds").checked = s.sounds;
  $("duckMusic").checked = s.duckMusic;
  renderMics(s.mic);
}

// The formulate row, this computer's card and the Swiss row.
function renderComputer() {
  const s = state.settings;
  $("formulateRow").hidden = state.isMac !== true;
  // A stored number that is none of the choices selects no entry.
  $("archiveDays").value = String(s.archiveDays);
  $("autostart").checked = state.autostart === true;
  $("swissRow").hidden = !(state.swiss && state.swiss.shown);
  $("swiss").checked = s.swiss;
  renderSwiss();
}

// The Swiss hint under the switch, then the trust line.
function renderSwiss() {
  $("swissOn").hidden = !($("swiss").checked && state.swiss && state.swiss.available === true);
  renderTrust();
}

async function renderMics(chosen) {
  const asked = ++micsAsked;
  let mics;
  try {
    mics = await invoke("list_mics");
  } catch {
    return;  // the select keeps its entries
  }
  if (asked !== micsAsked) return;  // a later call draws
  const select = $("mic");
  const option = (value, label) => {
    const o = el("option", label);
    o.value = value;
    return o;
  };
  const options = [option("", mics.auto ? `Automatisch (${mics.auto})` : "Automatisch")];
  for (const [name, bluetooth] of mics.list) options.push(option(name, bluetooth ? `${name} (Bluetooth)` : name));
  const listed = mics.list.find(([name]) => name === chosen);
  if (chosen && !listed) options.push(option(chosen, `${chosen} (nicht verbunden)`));
  select.replaceChildren(...options);
  select.value = chosen;
  if (micHintText === null) micHintText = $("micHint").textContent;
  $("micHint").textContent = listed && listed[1]
    ? "Bluetooth-Mikrofon: Solange es aufnimmt, klingt Musik in diesen Kopfhörern blechern. „Automatisch“ vermeidet das."
    : micHintText;
}

async function startListening() {
  listening = true;
  await invoke("pause_hotkey", { pause: true }).catch(() => {});
  if (!listening) return;  // ended while the shortcut was being paused
  const button = $("hotkey");
  button.classList.add("listening");
  button.textContent = "Jetzt drücken …";
  button.focus();
}

function endListening() {
  listening = false;
  const button = $("hotkey");
  button.classList.remove("listening");
  button.textContent = hotkeyButtonText();
  return invoke("pause_hotkey", { pause: false }).catch(() => {});
}

async function onShortcutKey(event) {
  if (!listening) return;
  event.preventDefault();
  event.stopPropagation();
  capturedKey = event.code;
  if (event.code === "Escape" || event.key === "Escape") {
    endListening();
    return;
  }
  if (MODIFIER_CODES.some((m) => event.code.startsWith(m))) return;
  const held = MODIFIERS.filter(([flag]) => event[flag]).map(([, name]) => name);
  if (held.length === 0 && !/^F\d+$/.test(event.code)) {
    $("hotkey").textContent = state.isMac ? "Bitte mit ⌥, ⌃, ⇧ oder ⌘" : "Bitte mit Strg, Alt oder Umschalt";
    return;
  }
  await endListening();
  if (await save({ hotkey: [...held, event.code].join("+") })) {
    await load();
    toast("Tastenkürzel gespeichert");
  }
}

function startSettings() {
  $("firstStepsDone").addEventListener("click", () => {
    try {
      localStorage.setItem(FIRST_STEPS_KEY, "1");
    } catch {
      // a storage that cannot be written is ignored
    }
    $("firstSteps").hidden = true;
  });

  const hotkey = $("hotkey");
  hotkey.addEventListener("click", () => (listening ? endListening() : startListening()));
  hotkey.addEventListener("blur", () => { if (listening) endListening(); });
  window.addEventListener("keydown", onShortcutKey, true);
  window.addEventListener("keyup", (event) => {
    if (!listening && event.code !== capturedKey) return;
    event.preventDefault();
    if (event.code === capturedKey) capturedKey = null;
  }, true);

  $("language").addEventListener("change", (e) => {
    $("swissHint").hidden = e.target.value !== "de-CH";
    save({ language: e.target.value });
  });
  $("smooth").addEventListener("change", (e) => {
    $("toneRow").hidden = !e.target.checked;
    save({ smooth: e.target.checked });
  });
  $("tone").addEventListener("change", (e) => save({ tone: e.target.value }));
  $("sounds").addEventListener("change", (e) => save({ sounds: e.target.checked }));
  $("duckMusic").addEventListener("change", (e) => save({ duckMusic: e.target.checked }));
  $("archiveDays").addEventListener("change", (e) => save({ archiveDays: Number(e.target.value) }));
  $("swiss").addEventListener("change", async (e) => {
    if (await save({ swiss: e.target.checked })) renderSwiss();
  });
  // Redrawn with the new choice only once it is stored: a failed save
  // reloads the page, which draws the stored one.
  $("mic").addEventListener("change", async (e) => {
    const chosen = e.target.value;
    if (await save({ mic: chosen })) renderMics(chosen);
  });
  $("autostart").addEventListener("change", async (e) => {
    const box = e.target;
    const wanted = box.checked;
    try {
      box.checked = await invoke("set_autostart", { on: wanted });
    } catch (error) {
      toastError(error);
      box.checked = !wanted;
    }
  });
  $("openArchive").addEventListener("click", () => invoke("open_archive").catch(toastError));
}

// ===== end Settings tab =====

// ===== Own words, subject areas, snippets =====

const DOMAINS = [
  ["finanzen", "Finanzen & Trading"],
  ["recht", "Recht"],
  ["steuer", "Steuern & Buchhaltung"],
  ["medizin", "Medizin & Pflege"],
  ["it", "IT & Software"],
  ["immobilien", "Immobilien"],
  ["handwerk", "Handwerk & Bau"],
  ["marketing", "Marketing & Vertrieb"],
];
const MAX_SNIPPETS = 100;

let snippetAt = -1;
let suggestionsAsked = 0;
let settingsTurn = Promise.resolve();

// Runs read-change-save steps one after another, so that each one starts
// from the settings the step before it left: two quick clicks both count.
function inTurn(step) {
  const run = settingsTurn.then(step);
  settingsTurn = run.catch(() => {});
  return run;
}

// The own-words text, one entry per line: a plain word, a correction
// "<wrong> => <right>", or a line with "=>" and nothing before it, which
// does nothing in dictation and is kept exactly as the person wrote it.
function parseFixups(text) {
  const entries = [];
  for (const line of (text || "").split("\n")) {
    const arrow = line.indexOf("=>");
    if (arrow < 0) {
      const right = line.trim();
      if (right) entries.push({ wrong: "", right });
      continue;
    }
    const wrong = line.slice(0, arrow).trim();
    entries.push(wrong ? { wrong, right: line.slice(arrow + 2).trim() } : { kept: line });
  }
  return entries;
}

function writeFixups(entries) {
  return entries.map((e) => {
    if (e.kept !== undefined) return e.kept;
    if (!e.wrong) return e.right;
    return e.right ? `${e.wrong} => ${e.right}` : `${e.wrong} =>`;
  }).join("\n");
}

const sameEntry = (a, b) => a.kept === b.kept && a.wrong === b.wrong && a.right === b.right;
const folded = (text) => text.toLowerCase();

// Own words and subject areas.
function renderOwnWords() {
  renderWords();
  renderDomains();
}

function renderWords() {
  const entries = parseFixups(state.settings.fixups);
  const chips = [];
  entries.forEach((entry, at) => {
    if (entry.kept !== undefined) return;
    const chip = el("span", "", "word");
    const text = el("span", "", "text");
    if (entry.wrong) text.append(el("span", `${entry.wrong} →`, "was"), " ");
    text.append(entry.right || "(weg)");
    const label = text.textContent;
    chip.title = label;
    const remove = el("button", "×", "remove");
    remove.type = "button";
    remove.title = "Entfernen";
    remove.setAttribute("aria-label", `${label} entfernen`);
    remove.addEventListener("click", () => removeWord(at, entry));
    chip.append(text, remove);
    chips.push(chip);
  });
  $("wordList").replaceChildren(...(chips.length ? chips : [el("span", "Noch keine eigenen Wörter.", "hint")]));
  $("suggestOff").hidden = state.settings.history;
}

function removeWord(at, entry) {
  return inTurn(async () => {
    const entries = parseFixups(state.settings.fixups);
    // By position in the full list; when the list changed meanwhile, the
    // same entry wherever it is now.
    const index = entries[at] && sameEntry(entries[at], entry) ? at : entries.findIndex((e) => sameEntry(e, entry));
    if (index < 0) return;
    entries.splice(index, 1);
    if (await save({ fixups: writeFixups(entries) })) {
      renderWords();
      loadSuggestions();
    }
  });
}

function addWord(right, wrong = "") {
  return inTurn(async () => {
    right = right.trim();
    wrong = wrong.trim();
    if (!right) return false;
    const entries = parseFixups(state.settings.fixups);
    const known = entries.some((e) => e.kept === undefined && folded(e.right) === folded(right)
      && (!wrong || folded(e.wrong) === folded(wrong)));
    if (known) {
      toast("Steht schon drin");
      return false;
    }
    entries.push({ wrong, right });
    if (!(await save({ fixups: writeFixups(entries) }))) return false;
    renderWords();
    loadSuggestions();
    return true;
  });
}

async function addTypedWord() {
  const input = $("wordInput");
  const word = input.value.trim();
  if (!word) {
    input.focus();
    toast("Erst ein Wort eintippen");
    return;
  }
  const wrong = $("wrongRow").hidden ? "" : $("wordWrong").value;
  if (await addWord(word, wrong)) {
    toast(`„${word}“ gemerkt`);
    input.value = "";
    $("wordWrong").value = "";
    input.focus();
  }
}

function toggleWrongRow() {
  const row = $("wrongRow");
  row.hidden = !row.hidden;
  $("wrongToggle").textContent = row.hidden ? "Schreibt Plappino ein Wort immer wieder falsch?" : "Doch nicht";
  if (row.hidden) {
    $("wordWrong").value = "";
    $("wordInput").focus();
  } else {
    $("wordWrong").focus();
  }
}

const counted = (n, one, many) => `${n} ${n === 1 ? one : many}`;

function dragonSummary(found) {
  const n = found.words.length;
  const sentences = [n ? counted(n, "Wort aus Dragon übernommen.", "Wörter aus Dragon übernommen.") : "Nichts Neues in der Liste."];
  if (found.known > 0) sentences.push(counted(found.known, "Wort schreibt Plappino ohnehin richtig.", "Wörter schreibt Plappino ohnehin richtig."));
  if (found.already > 0) sentences.push(counted(found.already, "Wort hattest du schon.", "Wörter hattest du schon."));
  if (found.left_out > 0) {
    sentences.push(counted(found.left_out, "Wort hatte keinen Platz mehr: Plappino nimmt bis zu 100 eigene Wörter mit.",
      "Wörter hatten keinen Platz mehr: Plappino nimmt bis zu 100 eigene Wörter mit."));
  }
  return sentences.join(" ");
}

async function importDragonWords() {
  $("dragonHow").hidden = false;
  let found;
  try {
    found = await invoke("import_dragon_words");
  } catch (error) {
    toastError(error);
    return;
  }
  if (found == null) return;
  if (found.words.length) {
    const saved = await inTurn(async () => {
      const entries = parseFixups(state.settings.fixups);
      for (const word of found.words) entries.push({ wrong: "", right: word });
      return save({ fixups: writeFixups(entries) });
    });
    if (!saved) return;
    renderWords();
    loadSuggestions();
  }
  const result = $("dragonResult");
  result.textContent = dragonSummary(found);
  result.hidden = false;
  toast(found.words.length ? `${found.words.length} aus Dragon übernommen` : "Nichts Neues in der Liste");
}

async function loadSuggestions() {
  const asked = ++suggestionsAsked;
  let words = [];
  if (state.settings.history) {
    try {
      words = await invoke("word_suggestions");
    } catch {
      words = [];
    }
  }
  if (asked !== suggestionsAsked) return;  // a later call draws
  const chips = words.map((word) => {
    const chip = el("span", "", "word suggested");
    const take = el("button", `+ ${word}`, "take");
    take.type = "button";
    take.title = `„${word}“ übernehmen`;
    take.addEventListener("click", async () => {
      if (await addWord(word)) toast(`„${word}“ gemerkt`);
    });
    const ignore = el("button", "×", "remove");
    ignore.type = "button";
    ignore.title = "Nicht mehr vorschlagen";
    ignore.setAttribute("aria-label", `${word} nicht mehr vorschlagen`);
    ignore.addEventListener("click", () => inTurn(async () => {
      if (await save({ ignoredWords: [...state.settings.ignoredWords, word] })) loadSuggestions();
    }));
    chip.append(take, ignore);
    return chip;
  });
  $("suggestList").replaceChildren(...chips);
  $("suggestBox").hidden = chips.length === 0;
}

function renderDomains() {
  const chosen = new Set(state.settings.domains);
  $("domainList").replaceChildren(...DOMAINS.map(([id, label]) => {
    const chip = el("button", label, "chip");
    chip.type = "button";
    chip.setAttribute("aria-pressed", String(chosen.has(id)));
    chip.addEventListener("click", () => toggleDomain(id));
    return chip;
  }));
}

function toggleDomain(id) {
  return inTurn(async () => {
    const chosen = new Set(state.settings.domains);
    if (chosen.has(id)) chosen.delete(id); else chosen.add(id);
    const domains = DOMAINS.map(([known]) => known).filter((known) => chosen.has(known));
    if (await save({ domains })) renderDomains();
  });
}

function snippetRow(snippet, actions) {
  const row = el("div", "", "row");
  const label = el("div", "", "label");
  const lines = snippet.text.split("\n");
  label.append(el("span", snippet.cue, "title"), el("span", lines.length > 1 ? `${lines[0]} …` : lines[0], "hint"));
  row.append(label);
  if (actions) row.append(actions);
  return row;
}

function renderSnippets() {
  const own = state.settings.snippets;
  $("snippetList").replaceChildren(...own.map((snippet, at) => {
    const change = el("button", "Ändern", "quiet");
    change.type = "button";
    change.addEventListener("click", () => openSnippetForm(at));
    const remove = el("button", "Löschen", "quiet");
    remove.type = "button";
    remove.setAttribute("aria-label", `${snippet.cue} löschen`);
    remove.addEventListener("click", () => deleteSnippet(at, snippet));
    const actions = el("div", "", "buttons");
    actions.append(change, remove);
    return snippetRow(snippet, actions);
  }));
  $("snippetList").hidden = own.length === 0;
  $("snippetEmpty").hidden = own.length > 0;
  const team = state.teamSnippets || [];
  $("teamSnippetList").replaceChildren(...team.map((snippet) => snippetRow(snippet, null)));
  $("teamSnippets").hidden = team.length === 0;
}

function openSnippetForm(at) {
  const snippet = state.settings.snippets[at];
  snippetAt = at;
  $("snippetCue").value = snippet ? snippet.cue : "";
  $("snippetText").value = snippet ? snippet.text : "";
  $("snippetForm").hidden = false;
  $("snippetAdd").hidden = true;
  $("snippetCue").focus();
}

function closeSnippetForm() {
  snippetAt = -1;
  $("snippetForm").hidden = true;
  $("snippetAdd").hidden = false;
}

function addSnippet() {
  const count = state.settings.snippets.length;
  if (count >= MAX_SNIPPETS) {
    toast("Mehr als 100 Bausteine gehen nicht");
    return;
  }
  openSnippetForm(count);
}

function saveSnippet() {
  return inTurn(async () => {
    const cue = $("snippetCue").value.replace(/\s+/g, " ").trim();
    const text = $("snippetText").value.replace(/\r\n?/g, "\n").trim();
    const key = cueKey(cue);
    if (!key) {
      $("snippetCue").focus();
      toast("Erst ein Stichwort eintippen");
      return;
    }
    if (!text) {
      $("snippetText").focus();
      toast("Erst den Text eintippen");
      return;
    }
    const snippets = [...state.settings.snippets];
    if (snippets.some((s, at) => at !== snippetAt && cueKey(s.cue) === key)) {
      toast("Dieses Stichwort gibt es schon");
      return;
    }
    const at = Math.min(snippetAt, snippets.length);
    if (at === snippets.length && snippets.length >= MAX_SNIPPETS) {
      toast("Mehr als 100 Bausteine gehen nicht");
      return;
    }
    snippets[at] = { cue, text };
    if (await save({ snippets })) {
      closeSnippetForm();
      renderSnippets();
      toast(`„${cue}“ gemerkt`);
    }
  });
}

function deleteSnippet(at, snippet) {
  return inTurn(async () => {
    const snippets = [...state.settings.snippets];
    const same = (s) => s.cue === snippet.cue && s.text === snippet.text;
    const index = snippets[at] && same(snippets[at]) ? at : snippets.findIndex(same);
    if (index < 0) return;
    snippets.splice(index, 1);
    if (await save({ snippets })) {
      closeSnippetForm();
      renderSnippets();
      toast(`„${snippet.cue}“ gelöscht`);
    }
  });
}

function startOwnWords() {
  $("wordAdd").addEventListener("click", addTypedWord);
  for (const id of ["wordInput", "wordWrong"]) {
    $(id).addEventListener("keydown", (e) => { if (e.key === "Enter") { e.preventDefault(); addTypedWord(); } });
  }
  $("wrongToggle").addEventListener("click", toggleWrongRow);
  $("dragonImport").addEventListener("click", importDragonWords);
  $("snippetAdd").addEventListener("click", addSnippet);
  $("snippetCancel").addEventListener("click", closeSnippetForm);
  $("snippetSave").addEventListener("click", saveSnippet);
  $("snippetCue").addEventListener("keydown", (e) => { if (e.key === "Enter") { e.preventDefault(); $("snippetText").focus(); } });
}

// ===== end Own words, subject areas, snippets =====

// ===== Meetings tab =====

function renderTemplate() {}
function renderMeetingButton() {}
function loadMeetings() {}
function startMeetings() {}

// ===== end Meetings tab =====

// ===== Meeting detail =====

function startMeetingDetail() {}

// ===== end Meeting detail =====

// ===== History tab =====

// The waiting banner and the card of refused dictations.
function renderFailed(pending) {
  const waiting = pending.filter((item) => item.failed !== true);
  const refused = pending.filter((item) => item.failed === true);
  $("pendingBox").hidden = waiting.length === 0;
  if (waiting.length > 0) {
    const count = waiting.length === 1 ? "Ein Diktat wartet" : `${waiting.length} Diktate warten`;
    const error = typeof waiting[0].error === "string" ? waiting[0].error : "";
    $("pendingText").textContent = `${count} auf den Server. Die Aufnahme ist gespeichert. ${error}`;
  }
  $("failedBox").hidden = refused.length === 0;
  const rows = refused.map((item) => {
    const row = el("li");
    const meta = el("div", null, "meta");
    meta.append(el("span", `${when(item.createdAt)} · ${duration(item.seconds)}`));
    const actions = el("span", null, "actions");
    actions.append(...failedActions(item.id, load));
    meta.append(actions);
    row.append(meta);
    if (typeof item.error === "string" && item.error !== "") row.append(el("div", item.error, "hint error"));
    return row;
  });
  $("failedList").replaceChildren(...rows);
}

function hasOriginal(entry) {
  return typeof entry.original === "string" && entry.original !== "";
}

async function copyText(text, done) {
  try {
    await invoke("copy_text", { text });
  } catch (error) {
    toastError(error);
    return;
  }
  toast(done);
}

function copyButton(label, text, done) {
  const button = el("button", label, "quiet");
  button.type = "button";
  button.addEventListener("click", () => copyText(text, done));
  return button;
}

// The dictations, newest first.
function renderHistory(list) {
  const keeping = state.settings.history === true;
  $("history").checked = keeping;
  $("clearHistoryRow").hidden = list.length === 0;
  if (list.length === 0) {
    $("historyList").replaceChildren(el("li", keeping
      ? "Noch nichts diktiert. Was du diktierst, steht danach hier, damit nichts verloren geht."
      : "Der Verlauf ist aus. Neue Diktate erscheinen hier nicht.", "empty"));
    return;
  }
  const rows = list.map((entry) => {
    const row = el("li");
    const meta = el("div", null, "meta");
    meta.append(el("span", when(entry.at)));
    const actions = el("span", null, "actions");
    actions.append(copyButton("Kopieren", entry.text, "Kopiert"));
    if (hasOriginal(entry)) actions.append(copyButton("Original kopieren", entry.original, "Original kopiert"));
    meta.append(actions);
    row.append(meta, el("div", entry.text, "entry-text"));
    if (hasOriginal(entry)) row.append(el("div", `Gesagt: ${entry.original}`, "entry-text said"));
    return row;
  });
  $("historyList").replaceChildren(...rows);
}

async function clearHistory() {
  if (!(await ask("Den ganzen Verlauf auf diesem Computer löschen?", "Löschen"))) return;
  try {
    await invoke("clear_history");
  } catch (error) {
    toastError(error);
    return;
  }
  await load();
  toast("Verlauf gelöscht");
}

function startHistory() {
  $("history").addEventListener("change", async (event) => {
    if (await save({ history: event.target.checked })) await load();
  });
  $("clearHistory").addEventListener("click", clearHistory);
}

// ===== end History tab =====

// ===== Account tab =====

function loadAccount() {}
function startAccount() {}

// ===== end Account tab =====

// ===== Help tab and review card =====

function prepareHelp() {}
function renderReview() {}
function startHelp() {}

// ===== end Help tab and review card =====

// ===== Archive card =====

function loadArchive() {}
function startArchive() {}

// ===== end Archive card =====

// ===== Start =====

startFrame();
startSettings();
startOwnWords();
startMeetings();
startMeetingDetail();
startHistory();
startAccount();
startHelp();
startArchive();
load().then(() => {
  if (document.hasFocus()) askForNews();
});

// ===== end Start =====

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

// Why a recording waits, under a banner headed "Wird nachgeholt": the queue
// ends the text of a passing failure with the same words, said once is enough.
function waitingReason(error) {
  const later = " Wird nachgeholt.";
  if (typeof error !== "string") return "";
  return error.endsWith(later) ? error.slice(0, -later.length) : error;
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
  renderDesktopNotices();
  renderSettingsProblem();
  loadSuggestions();
  return true;
}

// While the settings file cannot be read, the page shows stand-ins and
// nothing it changes is kept: one banner above every tab says so.
function renderSettingsProblem() {
  const problem = typeof state.settingsProblem === "string" ? state.settingsProblem : "";
  $("settingsProblem").hidden = problem === "";
  $("settingsProblemText").textContent = problem;
}

// What this desktop cannot do for Plappino (no tray area, a Wayland session),
// one banner each; a closed one stays closed while its limit holds. A limit
// can pass (a panel for the tray icon came after all), and should it come
// back, its banner shows again.
const closedDesktopNotices = new Set();

function renderDesktopNotices() {
  const listed = state.desktopNotices || [];
  for (const id of closedDesktopNotices)
    if (!listed.some((notice) => notice.id === id)) closedDesktopNotices.delete(id);
  const open = listed.filter((notice) => !closedDesktopNotices.has(notice.id));
  $("desktopNotices").replaceChildren(...open.map((notice) => {
    const label = el("div", null, "label");
    label.append(el("span", notice.title, "title"), el("span", notice.text, "hint"));
    const close = el("button", "Schließen", "quiet");
    close.type = "button";
    close.addEventListener("click", () => {
      closedDesktopNotices.add(notice.id);
      renderDesktopNotices();
    });
    const actions = el("div", null, "actions");
    actions.append(close);
    const banner = el("section", null, "banner");
    banner.append(label, actions);
    return banner;
  }));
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
  $("howto").textContent = state.hotkeyImpossible
    ? "Tastenkürzel gehen in dieser Sitzung nicht."
    : state.hotkeyProblem
      ? "Wähl unten ein neues Tastenkürzel."
      : `${state.hotkeyLabel} drücken, sprechen, fertig.`;
  for (const node of document.querySelectorAll(".hotkeyLabel")) node.textContent = state.hotkeyLabel;
  // A shortcut the desktop keeps for itself is not one to press.
  $("firstStepsPress").hidden = Boolean(state.hotkeyProblem);
  $("firstStepsChoose").hidden = !state.hotkeyProblem;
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

// The poll starts with the click, not with the answer: a second click whose
// answer comes after the first poll ended would otherwise start another.
async function allowPaste() {
  if (!permissionPoll) {
    permissionPoll = setInterval(async () => {
      await load();
      if (state && state.mayPaste === true && permissionPoll) {
        clearInterval(permissionPoll);
        permissionPoll = null;
        toast("Erlaubt. Plappino tippt jetzt für dich.");
      }
    }, 2000);
  }
  try {
    await invoke("ask_paste_permission");
  } catch (error) {
    toastError(error);
  }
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
  // A tab the program opens (the tray's entries) opens at its start, with
  // the newest dictation in view, wherever the page was last scrolled.
  listen("tab", (event) => {
    showTab(event.payload);
    window.scrollTo(0, 0);
    if (event.payload === "verlauf") $("historyList").firstElementChild?.scrollIntoView({ block: "nearest" });
  });
  window.addEventListener("focus", onFocus);
}

// ===== end Frame =====

// ===== Settings tab =====

const FIRST_STEPS_KEY = "voxhafen.firstStepsDone";
const MODIFIERS = [["ctrlKey", "Control"], ["altKey", "Alt"], ["shiftKey", "Shift"], ["metaKey", "Super"]];
const MODIFIER_CODES = ["Shift", "Control", "Alt", "Meta", "OS"];
const MODIFIER_KEYS = ["Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "Super", "Hyper"];
// Modifiers a shortcut of the desktop cannot hold, with their names.
const UNUSABLE_MODIFIERS = { AltGraph: "Alt Gr", Hyper: "Hyper" };
const MODIFIER_REQUEST = "Bitte mit Strg, Alt, Umschalt oder Super";

let listening = false;
// The modifier keys held while listening, by code, with their `key`.
// WebKitGTK reports Super (and Alt Gr) only as keys of their own, not as a
// flag on the keys that follow.
const heldModifierKeys = new Map();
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
  if (state.hotkeyImpossible) return "Geht hier nicht";
  return state.hotkeyProblem ? "Kürzel wählen" : state.hotkeyLabel;
}

// The shortcut button and its problem line; with a problem, listening for a
// new shortcut starts at once, once per page life. Where the desktop has no
// shortcuts at all no combination would do: the line says why and the
// button takes no new one.
function renderShortcut() {
  const problem = $("hotkeyProblem");
  problem.textContent = state.hotkeyProblem || "";
  problem.hidden = !state.hotkeyProblem;
  const button = $("hotkey");
  button.disabled = Boolean(state.hotkeyImpossible);
  if (state.hotkeyImpossible && listening) endListening();
  if (!listening) button.textContent = hotkeyButtonText();
  if (state.hotkeyProblem && !state.hotkeyImpossible && !askedForHotkey) {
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

// This computer's card and the Swiss row.
function renderComputer() {
  const s = state.settings;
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
  heldModifierKeys.clear();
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

function isModifierKey(event) {
  return MODIFIER_CODES.some((m) => event.code.startsWith(m)) || MODIFIER_KEYS.includes(event.key);
}

// A Meta key beside the space bar is Super; a "Meta" on the Alt key (X11's
// Meta_L) is flagged as Alt on the keys that follow.
function isSuperKey(code, key) {
  return /^(OS|Meta)/.test(code) || key === "Super" || key === "OS";
}

// The modifiers of a shortcut key, in their fixed order.
function heldModifiers(event) {
  const superHeld = [...heldModifierKeys].some(([code, key]) => isSuperKey(code, key));
  return MODIFIERS.filter(([flag, name]) => event[flag] || (name === "Super" && superHeld)).map(([, name]) => name);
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
  if (isModifierKey(event)) {
    heldModifierKeys.set(event.code, event.key);
    return;
  }
  const unusable = [...heldModifierKeys.values()].find((key) => key in UNUSABLE_MODIFIERS);
  if (unusable) {
    $("hotkey").textContent = `${UNUSABLE_MODIFIERS[unusable]} geht nicht. ${MODIFIER_REQUEST}`;
    return;
  }
  if (event.code === "" || event.code === "Unidentified") {
    $("hotkey").textContent = "Diese Taste geht nicht. Bitte eine andere";
    return;
  }
  const held = heldModifiers(event);
  if (held.length === 0 && !/^F\d+$/.test(event.code)) {
    $("hotkey").textContent = MODIFIER_REQUEST;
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
    heldModifierKeys.delete(event.code);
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

// The server's minutes templates in its order; the first is the default.
const TEMPLATES = [
  { id: "allgemein", label: "Allgemein", hint: "Zusammenfassung, Entscheidungen, To-dos und offene Fragen." },
  { id: "teamrunde", label: "Teamrunde / Jour fixe", hint: "Nach Themen: je Thema Stand und Ergebnis, dazu Aufgaben mit Wer und Bis wann." },
  { id: "kunde", label: "Kundentermin", hint: "Bedarf des Kunden, besprochenes Angebot, Einwände und nächste Schritte." },
  { id: "mandant", label: "Mandantengespräch", hint: "Für Kanzlei, Steuerberatung und Treuhand: Hinweise, Vereinbarungen, Unterlagen und Fristen." },
  { id: "baustelle", label: "Baustelle", hint: "Begehung oder Bautagebuch: Eckdaten, Fortschritt, Mängel mit Zuständigkeit und Frist." },
  { id: "mitarbeiter", label: "Mitarbeitergespräch", hint: "Rückblick, Rückmeldungen, Ziele und Entwicklung." },
];

function templateOf(id) {
  return TEMPLATES.find((row) => row.id === id) || TEMPLATES[0];
}

const STATUS = {
  running: "läuft",
  working: "wird geschrieben …",
  waiting: "wird nachgeholt",
  failed: "nicht angenommen",
  done: "Ansehen ›",
};

let calendarBusy = false;
let calendarRun = 0;
// Every answer carries the number of its request: an older answer that
// arrives after a newer one was asked for is dropped.
let meetingsAsked = 0;
let calendarAsked = 0;

function meetingClock(ms) {
  return new Date(ms).toLocaleTimeString("de-DE", { hour: "2-digit", minute: "2-digit" });
}

// The command's answer as { value }, or null after its refusal was toasted.
async function meetingCall(name, args) {
  try {
    return { value: await invoke(name, args) };
  } catch (error) {
    toastError(error);
    return null;
  }
}

function renderMeetingButton() {
  const started = state && state.meetingStarted;
  $("meetingTitle").textContent = started ? "Meeting läuft" : "Meeting aufnehmen";
  $("meetingHint").textContent = started
    ? `Läuft seit ${meetingClock(started)} Uhr. Ist der Call vorbei, klick auf „Beenden“. Danach kommen Transkript und Protokoll.`
    : "Nimmt dein Mikrofon und den Ton deines Computers auf, also auch die anderen im Call. Danach gibt es Transkript und Protokoll. Beides bleibt auf diesem Computer.";
  const button = $("meetingToggle");
  button.textContent = started ? "Beenden" : "Starten";
  button.classList.toggle("primary", !started);
  $("detectMeetings").checked = Boolean(state && state.settings && state.settings.detectMeetings);
}

// The team's template while signed in, else none.
function teamTemplate() {
  const account = typeof lastAccount === "undefined" ? null : lastAccount;
  return account && account.email && account.team && account.team.meetingTemplate ? account.team.meetingTemplate : "";
}

function renderTemplate() {
  const select = $("meetingTemplate");
  if (!select.options.length) {
    for (const row of TEMPLATES) {
      const option = el("option", row.label);
      option.value = row.id;
      select.append(option);
    }
  }
  const own = (state && state.settings && state.settings.meetingTemplate) || "";
  const team = teamTemplate();
  const row = templateOf(own || team || TEMPLATES[0].id);
  select.value = row.id;
  $("templateHint").textContent = row.hint + (!own && team ? " So hat es dein Team eingestellt." : "");
}

function renderMeetingWaiting(list) {
  const first = list.find((meeting) => meeting.status === "waiting");
  $("meetingWaiting").hidden = !first;
  if (first) {
    const reason = waitingReason(first.error);
    $("meetingWaitingText").textContent = reason ? `Die Aufnahme ist gespeichert. ${reason}` : "Die Aufnahme ist gespeichert.";
  }
}

function meetingRow(meeting) {
  const row = el("li", null, "meeting-row");
  row.tabIndex = 0;
  row.setAttribute("role", "button");
  const meta = el("div", null, "meta");
  meta.append(
    el("span", `${when(meeting.createdAt)} · ${duration(meeting.seconds)}${meeting.stopped ? " · vorzeitig gestoppt" : ""}`),
    el("span", STATUS[meeting.status] || "", `status ${meeting.status}`),
  );
  row.append(meta, el("div", meeting.title, "meeting-title"));
  row.addEventListener("click", () => showMeeting(meeting.id));
  row.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      showMeeting(meeting.id);
    }
  });
  return row;
}

async function loadMeetings() {
  const asked = ++meetingsAsked;
  if (!calendarBusy) refreshCalendar();
  let list;
  try {
    list = await invoke("list_meetings");
  } catch {
    return;
  }
  if (asked !== meetingsAsked) return;
  renderMeetingWaiting(list);
  const box = $("meetingsList");
  box.replaceChildren();
  if (!list.length) {
    box.append(el("li", "Noch keine Meetings. Klick oben auf „Starten“, wenn dein nächster Call beginnt.", "empty"));
  } else {
    for (const meeting of list) box.append(meetingRow(meeting));
  }
  if (openMeeting) showMeeting(openMeeting, true);
}

async function showNotice() {
  try {
    const text = await invoke("meeting_notice");
    $("noticeText").textContent = `„${text}“`;
  } catch {
    // The row keeps the text it had.
  }
}

function drawCalendar(calendar) {
  calendarAsked++;
  renderCalendar(calendar);
}

function renderCalendar(calendar) {
  const connected = calendar.connected && !calendarBusy;
  const connect = $("calendarConnect");
  connect.hidden = connected && !calendar.broken;
  connect.textContent = calendarBusy
    ? "Nochmal im Browser öffnen"
    : calendar.broken
      ? "Neu verbinden"
      : "Mit Google verbinden";
  $("calendarDisconnect").hidden = !connected;
  $("calendarHint").textContent = calendarBusy
    ? "Melde dich im Browser bei Google an und erlaube den Kalender."
    : calendar.broken
      ? `Die Verbindung mit ${calendar.email} ist abgelaufen. Bitte neu verbinden.`
      : connected
        ? `Verbunden mit ${calendar.email}. Meetings bekommen Titel und Teilnehmer aus deinem Kalender.`
        : "Meetings bekommen Titel und Teilnehmer aus deinem Kalender. Das bleibt auf diesem Computer.";
}

// The stored calendar state, drawn unless a connection started or ended
// since it was asked for.
async function refreshCalendar() {
  const asked = ++calendarAsked;
  const run = calendarRun;
  try {
    const calendar = await invoke("calendar_state");
    if (asked === calendarAsked && run === calendarRun && !calendarBusy) renderCalendar(calendar);
  } catch {
    // The row keeps what it shows.
  }
}

async function connectCalendar() {
  const run = ++calendarRun;
  calendarBusy = true;
  drawCalendar({ connected: false, email: "", broken: false });
  try {
    const calendar = await invoke("calendar_connect");
    // Any success ends every run still waiting.
    calendarRun++;
    calendarBusy = false;
    drawCalendar(calendar);
    toast("Kalender verbunden");
  } catch (error) {
    if (run !== calendarRun) return;
    calendarBusy = false;
    refreshCalendar();
    toastError(error);
  }
}

async function disconnectCalendar() {
  try {
    drawCalendar(await invoke("calendar_disconnect"));
    toast("Kalender getrennt");
  } catch (error) {
    toastError(error, "Trennen hat nicht geklappt. Bitte gleich nochmal.");
  }
}

function startMeetings() {
  $("meetingToggle").addEventListener("click", async (event) => {
    // One call at a time: a double click must not start and end at once.
    const button = event.currentTarget;
    button.disabled = true;
    await meetingCall("toggle_meeting");
    button.disabled = false;
    await load();
    loadMeetings();
  });
  $("meetingTemplate").addEventListener("change", async () => {
    const id = $("meetingTemplate").value;
    // The team's own choice is stored as none, so a later change by the team applies here too.
    if (await save({ meetingTemplate: id === teamTemplate() ? "" : id })) renderTemplate();
  });
  $("detectMeetings").addEventListener("change", (event) => save({ detectMeetings: event.currentTarget.checked }));
  $("noticeCopy").addEventListener("click", async () => {
    const notice = await meetingCall("meeting_notice");
    if (!notice) return;
    $("noticeText").textContent = `„${notice.value}“`;
    if (await meetingCall("copy_text", { text: notice.value })) toast("Hinweis kopiert");
  });
  $("calendarConnect").addEventListener("click", connectCalendar);
  $("calendarDisconnect").addEventListener("click", disconnectCalendar);
  showNotice();
}

// ===== end Meetings tab =====

// ===== Meeting detail =====

let openMeeting = null;
let meetingsShown = 0;
// The last answer drawn, for redrawing the sharing box alone.
let shownMeeting = null;
// The meeting whose sharing form is open, or null.
let shareFormFor = null;
// The rename in progress: meeting id, label and the typed text.
let renaming = null;
// Meeting id -> template id while its minutes are being rewritten.
const rewriting = new Map();

function closeMeeting() {
  meetingsShown++;
  openMeeting = null;
  shownMeeting = null;
  shareFormFor = null;
  renaming = null;
  $("meetingDetail").hidden = true;
}

// "<m>:<ss>" of a transcript line's start; minutes are not capped at 60.
function lineTime(start) {
  const whole = Number.isFinite(start) && start > 0 ? Math.floor(start) : 0;
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

async function showMeeting(id, quiet) {
  const asked = ++meetingsShown;
  let meeting;
  try {
    meeting = await invoke("get_meeting", { id });
  } catch {
    if (asked === meetingsShown) closeMeeting();
    return;
  }
  if (asked !== meetingsShown) return;
  if (openMeeting !== id) {
    shareFormFor = null;
    renaming = null;
  }
  openMeeting = id;
  shownMeeting = { id, share: meeting.share };
  drawMeeting(id, meeting);
  if (!quiet) $("meetingDetail").scrollIntoView({ behavior: "smooth", block: "start" });
}

function drawMeeting(id, meeting) {
  const view = meeting.view;
  $("meetingDetail").hidden = false;
  $("mdTitle").textContent = view.title;
  $("mdMeta").textContent = `${when(view.createdAt)} · ${duration(view.seconds)}${view.audioDeleted ? " · Audio gelöscht" : ""}`;

  const lines = meeting.lines || [];
  const select = $("mdTemplate");
  if (!select.options.length) {
    for (const row of TEMPLATES) {
      const option = el("option", row.label);
      option.value = row.id;
      select.append(option);
    }
  }
  $("mdTemplateRow").hidden = !(view.status === "done" && lines.length > 0);
  const pending = rewriting.get(id);
  select.value = pending || templateOf(meeting.summary && meeting.summary.template).id;
  select.disabled = Boolean(pending);

  const body = $("mdBody");
  body.replaceChildren();
  if (view.status === "failed" && view.error) body.append(el("p", view.error, "hint error"));
  if (view.stopped) body.append(el("p", view.stopped, "hint"));
  drawMinutes(body, meeting.summary, view.status);
  if (meeting.speakers && meeting.speakers.length) drawSpeakers(body, id, meeting.speakers, meeting.attendees || []);
  if (lines.length) drawTranscript(body, lines);

  drawMeetingActions(id, meeting);
  renderShare(id, meeting.share);
}

function drawMinutes(body, summary, status) {
  if (!summary) {
    if (status !== "done" && status !== "failed") {
      body.append(el("p", status === "running" ? "Läuft noch. Das Protokoll kommt nach dem Ende." : "Das Protokoll wird geschrieben …", "hint"));
    }
    return;
  }
  if (summary.summary) body.append(el("p", summary.summary));
  const parts = summary.sections && summary.sections.length
    ? summary.sections.map((section) => [section.title, section.items])
    : [["Entscheidungen", summary.decisions], ["To-dos", summary.todos], ["Offene Fragen", summary.questions]];
  for (const [title, items] of parts) {
    if (!items || !items.length) continue;
    const list = el("ul");
    for (const item of items) list.append(el("li", item));
    body.append(el("h3", title), list);
  }
}

function drawTranscript(body, lines) {
  body.append(el("h3", "Transkript"));
  let group = null;
  let speaker = null;
  for (const line of lines) {
    if (!group || line.speaker !== speaker) {
      speaker = line.speaker;
      const head = el("div", speaker, "speaker");
      head.append("  ", el("span", lineTime(line.start), "time"));
      group = el("p", line.text, "entry-text");
      body.append(head, group);
    } else {
      group.textContent += ` ${line.text}`;
    }
  }
}

function drawSpeakers(body, id, speakers, attendees) {
  body.append(el("h3", "Wer spricht"));
  const total = speakers.reduce((sum, speaker) => sum + (speaker.seconds || 0), 0) || 1;
  const rows = el("div", null, "speaker-rows");
  for (const speaker of speakers) {
    const share = `${Math.max(1, Math.round((speaker.seconds / total) * 100))} %`;
    const row = el("div", null, "row");
    const label = el("div", null, "label");
    const under = speaker.me && !speaker.named
      ? `${share} · du, am Mikrofon`
      : speaker.named ? `${share} · ${speaker.label}` : share;
    label.append(el("span", speaker.name, "title"), el("span", under, "hint"));
    const buttons = el("div", null, "buttons");
    row.append(label, buttons);
    if (renaming && renaming.id === id && renaming.label === speaker.label) {
      buttons.append(nameInput(id, speaker, attendees));
    } else {
      if (speaker.suggestion) {
        const take = el("button", `${speaker.suggestion}?`, "quiet");
        take.title = `„${speaker.suggestion}“ übernehmen (${speaker.fromCalendar ? "aus dem Kalender" : "im Gespräch gefallen"})`;
        take.addEventListener("click", () => renameSpeaker(id, speaker.label, speaker.suggestion));
        buttons.append(take);
      }
      const edit = el("button", speaker.named ? "Ändern" : "Benennen");
      edit.addEventListener("click", () => {
        renaming = { id, label: speaker.label, text: speaker.named ? speaker.name : "" };
        buttons.replaceChildren(nameInput(id, speaker, attendees));
      });
      buttons.append(edit);
    }
    rows.append(row);
  }
  body.append(rows);
}

// The name field of a speaker row. It keeps what was typed across quiet
// redraws; Enter or leaving it keeps the name, Escape drops it, and only
// the first of these counts.
function nameInput(id, speaker, attendees) {
  const input = el("input", null, "speaker-name");
  input.type = "text";
  input.maxLength = 40;
  input.placeholder = speaker.me ? "Dein Name" : "Name";
  input.value = renaming.text;
  const names = $("mdAttendees");
  names.replaceChildren();
  for (const name of attendees) {
    const option = el("option");
    option.value = name;
    names.append(option);
  }
  input.setAttribute("list", "mdAttendees");
  const current = speaker.named ? speaker.name : "";
  let finished = false;
  const finish = (keep) => {
    if (finished || !input.isConnected) return;
    finished = true;
    renaming = null;
    if (keep && input.value.trim() !== current) renameSpeaker(id, speaker.label, input.value);
    else if (openMeeting === id) showMeeting(id, true);
  };
  input.addEventListener("input", () => {
    if (renaming) renaming.text = input.value;
  });
  input.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      finish(true);
    } else if (event.key === "Escape") {
      event.preventDefault();
      finish(false);
    }
  });
  input.addEventListener("blur", () => finish(true));
  queueMicrotask(() => input.focus());
  return input;
}

async function renameSpeaker(id, label, name) {
  await meetingCall("rename_speaker", { id, label, name });
  if (openMeeting === id) showMeeting(id, true);
}

async function rewriteMinutes() {
  const id = openMeeting;
  const row = templateOf($("mdTemplate").value);
  rewriting.set(id, row.id);
  $("mdTemplate").disabled = true;
  toast(`Protokoll wird als „${row.label}“ geschrieben …`);
  const done = await meetingCall("rewrite_protocol", { id, template: row.id });
  rewriting.delete(id);
  if (done) toast("Protokoll neu geschrieben");
  if (openMeeting === id) showMeeting(id, true);
  else $("mdTemplate").disabled = false;
}

function drawMeetingActions(id, meeting) {
  const view = meeting.view;
  const actions = $("mdActions");
  actions.replaceChildren();
  const copy = el("button", "Als Text kopieren");
  copy.addEventListener("click", async () => {
    if (await meetingCall("copy_text", { text: meeting.markdown })) toast("Kopiert");
  });
  const save = el("button", "In Downloads sichern");
  save.addEventListener("click", async () => {
    const saved = await meetingCall("export_meeting", { id });
    if (saved) toast(`Gesichert: ${saved.value}`);
  });
  actions.append(copy, save);
  if (view.status === "failed") {
    const [retry, keep] = failedActions(id, loadMeetings);
    actions.append(retry);
    if (!view.audioDeleted) actions.append(keep);
  }
  const remove = el("button", "Löschen", "quiet");
  remove.addEventListener("click", async () => {
    if (!(await ask("Dieses Meeting mit Aufnahme, Transkript und Protokoll löschen?"))) return;
    if (!(await meetingCall("delete_recording", { id }))) return;
    if (openMeeting === id) closeMeeting();
    loadMeetings();
    toast("Gelöscht");
  });
  actions.append(remove);
}

// The sharing status with its placeholders filled: the time of `due` and
// the date of `expiresAt`, each once.
function shareText(share) {
  const time = meetingClock(share.due);
  const date = share.expiresAt == null ? "" : new Date(share.expiresAt).toLocaleDateString("de-DE");
  return (share.text || "").replace("{zeit}", () => time).replace("{datum}", () => date);
}

function renderShare(id, share = {}) {
  const box = $("mdShare");
  const text = shareText(share);
  box.hidden = !text && !share.canSend;
  $("mdShareText").textContent = text;
  $("mdShareText").hidden = !text;
  // An open form stays open with what was typed while it can still send.
  if (shareFormFor !== id || !share.canSend) shareFormFor = null;
  const formOpen = shareFormFor === id;
  $("mdShareForm").hidden = !formOpen;
  const buttons = $("mdShareButtons");
  buttons.replaceChildren();
  buttons.hidden = formOpen;
  if (share.waiting) {
    const now = el("button", "Jetzt schicken", "primary");
    now.addEventListener("click", () => changePlan(id, "share_protocol_now", "Wird geschickt"));
    const stop = el("button", "Nicht schicken");
    stop.addEventListener("click", () => changePlan(id, "share_protocol_stop", "Wird nicht geschickt"));
    buttons.append(now, stop);
  } else if (share.canSend && !formOpen) {
    const open = el("button", share.sent ? "An weitere schicken" : "An Teilnehmer schicken");
    open.addEventListener("click", () => {
      shareFormFor = id;
      $("mdShareTo").value = (share.suggestions || []).join(", ");
      renderShare(id, share);
      $("mdShareTo").focus();
    });
    buttons.append(open);
  }
}

async function changePlan(id, command, said) {
  if (await meetingCall(command, { id })) toast(said);
  if (openMeeting === id) showMeeting(id, true);
}

async function sendMinutesTo() {
  const id = openMeeting;
  const button = $("mdShareSend");
  button.disabled = true;
  const answer = await meetingCall("share_protocol_to", { id, addresses: $("mdShareTo").value });
  button.disabled = false;
  if (!answer) return;
  if (shareFormFor === id) shareFormFor = null;
  toast(answer.value);
  if (openMeeting === id) showMeeting(id, true);
}

function startMeetingDetail() {
  $("mdClose").addEventListener("click", closeMeeting);
  $("mdTemplate").addEventListener("change", rewriteMinutes);
  $("mdShareSend").addEventListener("click", sendMinutesTo);
  $("mdShareCancel").addEventListener("click", () => {
    shareFormFor = null;
    if (shownMeeting) renderShare(shownMeeting.id, shownMeeting.share);
  });
}

// ===== end Meeting detail =====

// ===== History tab =====

// The waiting banner and the card of refused dictations.
function renderFailed(pending) {
  const waiting = pending.filter((item) => item.failed !== true);
  const refused = pending.filter((item) => item.failed === true);
  $("pendingBox").hidden = waiting.length === 0;
  if (waiting.length > 0) {
    const count = waiting.length === 1 ? "Ein Diktat wartet" : `${waiting.length} Diktate warten`;
    $("pendingText").textContent = `${count} auf den Server. Die Aufnahme ist gespeichert. ${waitingReason(waiting[0].error)}`;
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
  $("clearHistoryRow").hidden = list.length === 0 && !state.historyProblem;
  if (state.historyProblem) {
    // The file is there but cannot be read: it stays untouched, and what is
    // dictated meanwhile is added once it can be read again.
    $("historyList").replaceChildren(el("li", keeping
      ? `${state.historyProblem} Was du jetzt diktierst, kommt hinzu, sobald er wieder lesbar ist.`
      : state.historyProblem, "empty hint error"));
    return;
  }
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
  let refused = false;
  let failure;
  try {
    await invoke("clear_history");
  } catch (error) {
    refused = true;
    failure = error;
  }
  // A clear that says what comes back has emptied the list all the same.
  await load();
  if (refused) toastError(failure);
  else toast("Verlauf gelöscht");
}

function startHistory() {
  $("history").addEventListener("change", async (event) => {
    if (await save({ history: event.target.checked })) await load();
  });
  $("clearHistory").addEventListener("click", clearHistory);
}

// ===== end History tab =====

// ===== Account tab =====
const EMAIL_PATTERN = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

let lastAccount = null;
let loginRequest = null;
let providerRun = 0;
let accountDraw = 0;

const signedIn = () => Boolean(lastAccount && lastAccount.email);

// Answers may come back in another order than they were asked; only the
// latest is drawn, so an answer from before a sign-out never draws the
// person signed in again.
async function loadAccount() {
  const draw = ++accountDraw;
  let answer;
  try {
    answer = await invoke("account_state");
  } catch (error) {
    if (draw !== accountDraw) return;
    for (const id of ["loggedOut", "loggedIn", "teamCard", "danger"]) $(id).hidden = true;
    $("accountOfflineText").textContent = errorText(error, "Gerade keine Verbindung zum Server.");
    $("accountOffline").hidden = false;
    return;
  }
  if (draw !== accountDraw) return;
  $("accountOffline").hidden = true;
  lastAccount = answer;
  renderTemplate();
  const inside = signedIn();
  $("loggedOut").hidden = !(answer.available && !inside);
  $("loggedIn").hidden = !inside;
  $("accountEmail").textContent = inside ? answer.email : "";
  const relogin = !inside && answer.relogin ? answer.relogin : null;
  $("reloginBox").hidden = !relogin;
  if (relogin) {
    $("reloginText").textContent = `Der Server kannte diesen Computer nicht mehr. Melde dich wieder mit ${relogin} an, dann gilt dein Abo weiter. Deine Aufnahmen warten so lange.`;
    if ($("email").value === "") $("email").value = relogin;
  }
  $("danger").hidden = !inside;
  renderTeam(inside ? answer.team : null);
  $("loginGoogle").hidden = !answer.google;
  $("loginMicrosoft").hidden = !answer.microsoft;
  renderLoginStep();
}

// The texts the account answer leaves to us: owner, admin, invited, heading.
function renderTeam(team) {
  $("teamCard").hidden = !team;
  if (!team) return;
  $("teamName").textContent = `Team „${team.name ?? ""}“`;
  const member = team.role === "member";
  let text;
  if (team.invited) text = "Du bist in dieses Team eingeladen. Annehmen kannst du die Einladung im Browser.";
  else if (member) text = "Du bist Mitglied. Die Verwaltung deines Teams sieht nur, wie viele Minuten du nutzt, nie was du sagst.";
  else if (team.role === "owner") text = "Das Team gehört dir. Mitglieder, Plan und Minuten verwaltest du im Browser.";
  else text = "Du verwaltest das Team mit. Mitglieder und Minuten findest du im Browser.";
  $("teamText").textContent = text;
  const button = $("teamOpen");
  button.textContent = member || team.invited ? "Ansehen" : "Team verwalten";
  button.classList.toggle("primary", !member || team.invited);
}

function renderLoginStep() {
  const codeSent = !$("codeRow").hidden;
  const login = $("login");
  login.textContent = codeSent ? "Neuen Code schicken" : "Code schicken";
  login.classList.toggle("primary", !codeSent);
  const offered = Boolean(lastAccount && (lastAccount.google || lastAccount.microsoft));
  $("providerRow").hidden = codeSent || !offered;
}

function showLoginState(text) {
  $("loginState").textContent = text;
  $("loginState").hidden = false;
}

async function signedInNow() {
  $("loginState").hidden = true;
  await loadAccount();
  await load();
  toast("Angemeldet");
}

async function sendCode() {
  const address = $("email").value.trim();
  if (!EMAIL_PATTERN.test(address)) {
    toast("Bitte eine E-Mail-Adresse eingeben");
    return;
  }
  const button = $("login");
  button.disabled = true;
  showLoginState("Code wird geschickt …");
  try {
    loginRequest = await invoke("account_login", { email: address });
    showLoginState(`Der Code ist unterwegs an ${address}. Schau in dein Postfach (auch im Spam) und gib ihn hier ein.`);
    $("codeRow").hidden = false;
    renderLoginStep();
    $("code").value = "";
    $("code").focus();
  } catch (error) {
    showLoginState(errorText(error));
  } finally {
    button.disabled = false;
  }
}

async function checkCode() {
  const code = $("code").value.replace(/\s/g, "");
  if (!/^[0-9]{6}$/.test(code)) {
    toast("Der Code hat sechs Ziffern");
    return;
  }
  if (!loginRequest) {
    toast("Bitte zuerst einen Code schicken lassen");
    return;
  }
  const button = $("verify");
  button.disabled = true;
  try {
    await invoke("account_verify", { requestId: loginRequest, code });
    loginRequest = null;
    $("codeRow").hidden = true;
    renderLoginStep();
    await signedInNow();
  } catch (error) {
    showLoginState(errorText(error));
  } finally {
    button.disabled = false;
  }
}

// Every run that signs in counts, also one overtaken by a later click: the
// person is signed in then. Only the latest click reports a failure.
async function providerSignIn(command, provider) {
  const run = ++providerRun;
  showLoginState(`Dein Browser ist offen: Melde dich dort bei ${provider} an. Danach geht es hier von selbst weiter.`);
  try {
    await invoke(command);
  } catch (error) {
    if (run === providerRun) showLoginState(errorText(error));
    return;
  }
  await signedInNow();
}

async function logout() {
  try {
    await invoke("account_logout");
  } catch (error) {
    toastError(error, "Abmelden hat nicht geklappt. Bitte gleich nochmal.");
    return;
  }
  await loadAccount();
  await load();
}

async function deleteAccount() {
  const address = lastAccount && lastAccount.email ? lastAccount.email : "";
  const yes = await ask(
    `Konto ${address} wirklich löschen? Deine E-Mail-Adresse und das Konto werden auf unserem Server gelöscht, deine Geräte sind danach abgemeldet. Das lässt sich nicht rückgängig machen.`,
    "Konto löschen");
  if (!yes) return;
  try {
    await invoke("account_delete");
  } catch (error) {
    toastError(error);
    return;
  }
  await loadAccount();
  await load();
  toast("Konto gelöscht");
}

async function openKonto() {
  try {
    await invoke("open_konto");
  } catch (error) {
    toastError(error);
  }
}

function startAccount() {
  $("accountRetry").addEventListener("click", () => {
    toast("Wird versucht …");
    loadAccount();
  });
  $("skipRelogin").addEventListener("click", async () => {
    try {
      await invoke("account_skip_relogin");
    } catch (error) {
      toastError(error);
    }
    await loadAccount();
    await load();
  });
  $("login").addEventListener("click", sendCode);
  $("email").addEventListener("keydown", (e) => { if (e.key === "Enter") sendCode(); });
  $("verify").addEventListener("click", checkCode);
  $("code").addEventListener("keydown", (e) => { if (e.key === "Enter") checkCode(); });
  $("loginGoogle").addEventListener("click", () => providerSignIn("account_google", "Google"));
  $("loginMicrosoft").addEventListener("click", () => providerSignIn("account_microsoft", "Microsoft"));
  $("logout").addEventListener("click", logout);
  $("openKonto").addEventListener("click", openKonto);
  $("teamOpen").addEventListener("click", openKonto);
  $("deleteAccount").addEventListener("click", deleteAccount);
}
// ===== end Account tab =====

// ===== Help tab and review card =====

// The maker's addresses, the same as the native side's (a test compares them).
const MAKER = Object.freeze({
  site: "https://plappino.de",
  archivePath: "/app/",
  supportMail: "hilfe@plappino.de",
  slackWebhookPrefix: "https://hooks.slack.com/services/",
});
const SUPPORT_FAILED = `Senden hat nicht geklappt. Bitte später nochmal oder schreib an ${MAKER.supportMail}.`;

let reviewStars = 0;
let reviewOpen = false;
let reviewSending = false;
let reviewEmailTouched = false;
let supportCategory = "";
let supportSending = false;
let supportEmailTouched = false;

const nonBlank = (text) => text.replace(/\s/g, "").length;

function reviewOffer() {
  return state && state.quota ? state.quota.review : null;
}

function showReviewStep(step) {
  for (const id of ["reviewAsk", "reviewNext", "reviewDone"]) $(id).hidden = id !== step;
}

function renderReview() {
  if (reviewOpen || !state) return;
  const due = ReviewAsk.due(state.review, ReviewAsk.recall(localStorage), reviewOffer(), Date.now());
  $("reviewCard").hidden = !due;
  if (due) {
    markStars(0);
    showReviewStep("reviewAsk");
  }
}

function markStars(stars) {
  for (const button of $("reviewStarRow").querySelectorAll("button")) {
    const n = Number(button.dataset.stars);
    button.setAttribute("aria-checked", String(n === stars));
    button.classList.toggle("chosen", n <= stars);
  }
}

// Fills an empty, untouched address field with the signed-in address.
async function prefillEmail(input, touched) {
  if (touched() || input.value !== "") return;
  let account;
  try {
    account = await invoke("account_state");
  } catch {
    return;
  }
  if (!touched() && input.value === "" && account && account.email) input.value = account.email;
}

const reviewPublishing = () => ReviewAsk.happy(reviewStars) && $("reviewPublish").checked;

function checkReviewSend() {
  const publishing = reviewPublishing();
  $("reviewSign").hidden = !publishing;
  $("reviewSend").disabled =
    reviewSending || nonBlank($("reviewText").value) < 3 || (publishing && $("reviewName").value.trim() === "");
}

function chooseStars(stars) {
  reviewStars = stars;
  ReviewAsk.remember(localStorage, { done: true });
  reviewOpen = true;
  markStars(stars);
  const offer = reviewOffer();
  const page = Boolean(offer && offer.url);
  const said = ReviewAsk.words(stars, page);
  $("reviewThanks").textContent = said.thanks;
  $("reviewLead").textContent = said.lead;
  const happy = ReviewAsk.happy(stars);
  const pub = $("reviewPublic");
  pub.hidden = !page;
  pub.textContent = happy ? "Öffentlich bewerten" : "Lieber öffentlich bewerten";
  pub.classList.toggle("primary", happy);
  $("reviewPublishRow").hidden = !happy;
  $("reviewPublish").checked = false;
  $("reviewWrite").hidden = false;
  $("reviewForm").hidden = true;
  $("reviewError").hidden = true;
  showReviewStep("reviewNext");
  if (!happy) openReviewForm();
  checkReviewSend();
}

function openReviewForm() {
  $("reviewWrite").hidden = true;
  $("reviewForm").hidden = false;
  checkReviewSend();
  prefillEmail($("reviewEmail"), () => reviewEmailTouched);
  $("reviewText").focus();
}

function closeReview() {
  reviewOpen = false;
  $("reviewCard").hidden = true;
}

async function sendReview() {
  reviewSending = true;
  checkReviewSend();
  $("reviewError").hidden = true;
  const publish = reviewPublishing();
  try {
    const ticket = await invoke("send_review", {
      rating: reviewStars,
      text: $("reviewText").value,
      publish,
      name: publish ? $("reviewName").value : "",
      role: publish ? $("reviewRole").value : "",
      city: publish ? $("reviewCity").value : "",
      email: $("reviewEmail").value.trim(),
    });
    $("reviewDoneText").textContent = publish
      ? `Deine Nachricht ${ticket} ist angekommen. Zurücknehmen geht jederzeit mit einer Mail an ${MAKER.supportMail}.`
      : `Deine Nachricht ${ticket} ist angekommen. Wir lesen sie, veröffentlichen sie aber nicht.`;
    showReviewStep("reviewDone");
  } catch (error) {
    $("reviewError").textContent = errorText(error, SUPPORT_FAILED);
    $("reviewError").hidden = false;
  } finally {
    reviewSending = false;
    checkReviewSend();
  }
}

async function openReviewPage() {
  try {
    await invoke("open_review_page");
  } catch (error) {
    toastError(error);
    return;
  }
  $("reviewDoneText").textContent = "Die Seite für Bewertungen ist im Browser offen. Danke, dass du dir die Zeit nimmst.";
  showReviewStep("reviewDone");
}

function checkSupportSend() {
  const ready = supportCategory !== "" && nonBlank($("supportText").value) >= 3;
  $("supportSend").disabled = !ready || supportSending;
  $("supportNeed").hidden = ready || supportSending;
}

function chooseCategory(category) {
  supportCategory = category;
  for (const chip of $("supportCategories").querySelectorAll("button")) {
    const chosen = chip.dataset.category === category;
    chip.setAttribute("aria-checked", String(chosen));
    chip.classList.toggle("chosen", chosen);
  }
  checkSupportSend();
}

// The address stays: the person would type it again anyway.
function resetSupport() {
  chooseCategory("");
  $("supportText").value = "";
  $("supportError").hidden = true;
  $("supportForm").hidden = false;
  $("supportDone").hidden = true;
  checkSupportSend();
}

function prepareHelp() {
  if (!$("supportDone").hidden) resetSupport();
  prefillEmail($("supportEmail"), () => supportEmailTouched);
}

async function sendSupport() {
  supportSending = true;
  checkSupportSend();
  $("supportError").hidden = true;
  const email = $("supportEmail").value.trim();
  try {
    const ticket = await invoke("send_support", { category: supportCategory, text: $("supportText").value, email });
    $("supportThanks").textContent = `Danke, dein Anliegen ${ticket} ist angekommen.`;
    $("supportMailHint").hidden = email === "";
    $("supportForm").hidden = true;
    $("supportDone").hidden = false;
  } catch (error) {
    $("supportError").textContent = errorText(error, SUPPORT_FAILED);
    $("supportError").hidden = false;
  } finally {
    supportSending = false;
    checkSupportSend();
  }
}

function startHelp() {
  $("reviewPublishText").textContent =
    `Ihr dürft meinen Text mit Vornamen, Beruf und Ort auf ${MAKER.site.replace(/^https:\/\//, "")} und in Werbung für Plappino zeigen. Zurücknehmen kann ich das jederzeit mit einer Mail an ${MAKER.supportMail}.`;
  for (const button of $("reviewStarRow").querySelectorAll("button"))
    button.addEventListener("click", () => chooseStars(Number(button.dataset.stars)));
  $("reviewLater").addEventListener("click", () => {
    ReviewAsk.remember(localStorage, ReviewAsk.later(Date.now()));
    $("reviewCard").hidden = true;
  });
  $("reviewNever").addEventListener("click", () => {
    ReviewAsk.remember(localStorage, { done: true });
    $("reviewCard").hidden = true;
  });
  $("reviewPublic").addEventListener("click", openReviewPage);
  $("reviewWrite").addEventListener("click", openReviewForm);
  for (const id of ["reviewText", "reviewName"]) $(id).addEventListener("input", checkReviewSend);
  $("reviewPublish").addEventListener("change", checkReviewSend);
  $("reviewEmail").addEventListener("input", () => { reviewEmailTouched = true; });
  $("reviewSend").addEventListener("click", sendReview);
  $("reviewNextDone").addEventListener("click", closeReview);
  $("reviewDoneClose").addEventListener("click", closeReview);

  $("openHelp").addEventListener("click", async () => {
    try {
      await invoke("open_help");
    } catch (error) {
      toastError(error);
    }
  });
  for (const chip of $("supportCategories").querySelectorAll("button"))
    chip.addEventListener("click", () => chooseCategory(chip.dataset.category));
  $("supportText").addEventListener("input", checkSupportSend);
  $("supportEmail").addEventListener("input", () => { supportEmailTouched = true; });
  $("supportSend").addEventListener("click", sendSupport);
  $("supportDoneClose").addEventListener("click", () => {
    resetSupport();
    showTab(lastTab);
  });
  checkSupportSend();
}
// ===== end Help tab and review card =====

// ===== Archive card =====
// The shown recovery key or pairing code lives only here, never in storage.
let archiveSecret = null;

function showArchiveSecret(title, value, hint) {
  archiveSecret = value;
  $("taSecretTitle").textContent = title;
  $("taSecretValue").textContent = value;
  $("taSecretHint").textContent = hint;
  $("taSecret").hidden = false;
}

function hideArchiveSecret() {
  archiveSecret = null;
  $("taSecretValue").textContent = "";
  $("taSecret").hidden = true;
}

// Draws the card from `team_archive_state`; a failed read leaves it as it
// was. The meetings tab's recording notice depends on the archive, so it is
// fetched again either way.
async function loadArchive() {
  let view = null;
  try {
    view = await invoke("team_archive_state");
  } catch {
    // the card stays as it was
  }
  if (view) drawArchive(view);
  showNotice();
}

function drawArchive(view) {
  const server = view.server;
  const card = $("teamArchive");
  if (!server || typeof server !== "object" || !server.team) {
    card.hidden = true;
    return;
  }
  card.hidden = false;
  const manager = server.role === "owner" || server.role === "admin";
  const on = server.enabled === true;
  const joined = view.joined === true;
  const team = String(server.team.name ?? "");
  // A membership that cannot be read is not offered to be made anew over it.
  const unreadable = typeof view.unreadable === "string" ? view.unreadable : "";
  $("taOff").hidden = unreadable !== "" || !(!on && manager);
  $("taJoin").hidden = unreadable !== "" || !(on && !joined);
  $("taOn").hidden = !(on && joined);
  let text;
  if (unreadable) {
    text = `${unreadable} Plappino ändert nichts daran, bis sie wieder lesbar ist.`;
  } else if (!on) {
    text = manager
      ? `Meetings von „${team}“ verschlüsselt ablegen und später im Browser lesen. Nur ihr könnt sie lesen, auch wir nicht.`
      : "Die Verwaltung deines Teams kann das Archiv einschalten.";
  } else {
    text = joined
      ? `Neue Meetings landen verschlüsselt im Archiv von „${team}“.`
      : "Dieser Computer braucht den Schlüssel: Code von einem gekoppelten Gerät oder den Wiederherstellungsschlüssel eingeben.";
  }
  $("taText").textContent = text;
  $("taShare").checked = view.shareMeetings === true;
  $("taDictations").checked = view.dictations === true;
  $("taMail").checked = server.mail === true;
  // The stored addresses are never shown, only whether there is one.
  const emptySlack = `${MAKER.slackWebhookPrefix}…`;
  $("taSlack").placeholder = view.slack ? "Eingetragen. Neue Adresse oder leer zum Abschalten." : emptySlack;
  $("taTeamSlack").placeholder = emptySlack;
  $("taTeamSlackRow").hidden = !manager;
  $("taTeamSlackState").textContent = server.slack ? "Ist eingetragen." : "";
}

// Runs an archive command; a failure is toasted and, where asked, the card
// is drawn again so that the switches show what holds.
async function archiveCall(command, args, redrawOnFailure) {
  try {
    return { ok: true, value: await invoke(command, args) };
  } catch (error) {
    toastError(error);
    if (redrawOnFailure) await loadArchive();
    return { ok: false };
  }
}

function archiveSwitches(slackUrl) {
  return { shareMeetings: $("taShare").checked, dictations: $("taDictations").checked, slackUrl };
}

async function enableArchive() {
  const yes = await ask(
    "Archiv einschalten? Du bekommst gleich einen Wiederherstellungsschlüssel. Ohne ihn und ohne gekoppeltes Gerät ist das Archiv nicht mehr lesbar, auch für uns nicht.",
    "Einschalten");
  if (!yes) return;
  const done = await archiveCall("team_archive_enable", undefined, false);
  if (!done.ok) return;
  showArchiveSecret("Wiederherstellungsschlüssel", done.value,
    "Jetzt sicher aufbewahren, zum Beispiel im Passwort-Manager. Er wird nur dieses eine Mal gezeigt.");
  await loadArchive();
}

async function joinArchive() {
  const done = await archiveCall("team_archive_join", { code: $("taCode").value }, false);
  if (!done.ok) return;
  $("taCode").value = "";
  toast("Gekoppelt");
  await loadArchive();
}

async function pairBrowser() {
  const done = await archiveCall("team_archive_pair", undefined, false);
  if (!done.ok) return;
  showArchiveSecret("Code zum Koppeln", done.value,
    `Im Browser unter ${MAKER.site}${MAKER.archivePath} eingeben. Gilt 10 Minuten und nur einmal.`);
}

async function saveOwnSlack() {
  const typed = $("taSlack").value;
  const done = await archiveCall("team_archive_settings", archiveSwitches(typed), true);
  if (!done.ok) return;
  toast(typed.trim() !== "" ? "Slack ist eingetragen" : "Slack ist aus");
  $("taSlack").value = "";
  await loadArchive();
}

async function saveTeamSlack() {
  const done = await archiveCall("team_archive_team_slack", { url: $("taTeamSlack").value }, false);
  if (!done.ok) return;
  $("taTeamSlack").value = "";
  toast("Gesichert");
  await loadArchive();
}

async function forgetArchive() {
  const yes = await ask("Den Archiv-Schlüssel auf diesem Computer vergessen? Danach musst du ihn neu koppeln.", "Vergessen");
  if (!yes) return;
  await archiveCall("team_archive_forget", undefined, false);
  hideArchiveSecret();
  await loadArchive();
}

function startArchive() {
  $("taEnable").addEventListener("click", enableArchive);
  $("taJoinButton").addEventListener("click", joinArchive);
  $("taCode").addEventListener("keydown", (e) => { if (e.key === "Enter") joinArchive(); });
  $("taCopy").addEventListener("click", async () => {
    if (archiveSecret === null) return;
    if ((await archiveCall("copy_text", { text: archiveSecret }, false)).ok) toast("Kopiert");
  });
  for (const id of ["taShare", "taDictations"])
    $(id).addEventListener("change", () => archiveCall("team_archive_settings", archiveSwitches(null), true));
  $("taMail").addEventListener("change", () => archiveCall("team_archive_mail", { on: $("taMail").checked }, true));
  $("taPair").addEventListener("click", pairBrowser);
  $("taWeb").addEventListener("click", () => archiveCall("team_archive_open_web", undefined, false));
  $("taSlackSave").addEventListener("click", saveOwnSlack);
  $("taTeamSlackSave").addEventListener("click", saveTeamSlack);
  $("taForget").addEventListener("click", forgetArchive);
}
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

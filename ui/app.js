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

// The shortcut button and its problem line; starts listening for a new
// shortcut once per page life when the saved one has a problem (askedForHotkey).
function renderShortcut() {}
// The dictation card from settings and autostart.
function renderDictation() {}
// Formulate row, this computer's card and the Swiss row.
function renderComputer() {}
function renderFirstSteps() {}
function startSettings() {}

// ===== end Settings tab =====

// ===== Own words, subject areas, snippets =====

// Own words and subject areas.
function renderOwnWords() {}
function renderSnippets() {}
// The word suggestions, filled in when their command answers.
function loadSuggestions() {}
function startOwnWords() {}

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
